#pragma once

/// \file
/// The classes `Expression` and `Listed`, for the builder's headers that need them before
/// `SelectPart` is complete. `Expression::Element`, which can hold a SELECT part, is defined with
/// `SelectPart`; include SqlExpression.h (or any other builder header), which completes both.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The builder's value types declare their copy and move members, so that an assignment may take
// from inside its target. From C++20 on such a type is no aggregate, so there each one takes its
// fields in order through a constructor instead, and brace initialisation reads as in C++17.
#if __cplusplus > 201703L
#define QUORSQL_BUILDER_FIELD_CONSTRUCTORS 1
#endif

namespace quor::db::sql::query {

struct SelectPart;

/// A fragment of SQL: an ordered list of text, nested Expression and sub-query elements.
/// A text element is a piece of SQL text, a nested Expression is part of the fragment, and a
/// `SelectPart` element is a whole SELECT statement (a sub-query). It renders as the concatenation
/// of its elements with nothing added between them: spacing, operators and parentheses belong in
/// the text elements. Texts are SQL by contract and are inserted unchanged. Any list of
/// elements, including none, is valid. An Expression owns its elements by value, and each
/// element owns what it holds; rendering, comparing, copying and destroying work at any depth of
/// nesting, in time linear in the size of the tree, without recursion (destroying falls back to
/// it only when no memory is left for its work list). Threads: see the README's thread rule.
struct Expression {
    /// One element: `value` holds text (index 0), a nested Expression (1) or a SELECT part (2);
    /// it is valueless only after a failed replacement of its alternative.
    struct Element;

    /// No elements.
    Expression();
    /// One text element holding `text`.
    explicit Expression(std::string text);
    /// The given elements, in order: `Expression{"a > ", nested, " AND b"}`, or one element such
    /// as a sub-query. Braces around a single Expression copy it; a lone nested Expression is
    /// written `Expression{Expression::Element(nested)}`.
    template <typename First, typename... Rest,
              typename = std::enable_if_t<(sizeof...(Rest) > 0) ||
                                          !std::is_same_v<std::decay_t<First>, Expression>>>
    explicit Expression(First&& first, Rest&&... rest);
    /// Copies the elements, with everything they own.
    QUORSQL_API Expression(const Expression& other);
    /// Moves the elements over; each keeps its kind.
    Expression(Expression&& other) noexcept;
    /// Replaces the elements by copies of `other`'s; on an exception nothing has changed. `other`
    /// may lie inside this expression: it is copied before the old elements go.
    QUORSQL_API Expression& operator=(const Expression& other);
    /// Replaces the elements by `other`'s, moved over; `other` may lie inside this expression,
    /// and `e = std::move(e)` leaves `e` unchanged.
    Expression& operator=(Expression&& other) noexcept;
    /// Destroys the elements, with everything they own.
    QUORSQL_API ~Expression();

    /// The SQL text: the renderings of the elements concatenated (text unchanged, a nested
    /// Expression's statement, a SELECT part's statement, nothing for a valueless element). Only
    /// out-of-memory exceptions can leave it.
    QUORSQL_API std::string statement() const;

    /// Structural equality: the same number of elements and, position by position, the same
    /// kind with equal content (texts byte for byte; two valueless elements are equal).
    /// Expressions that render the same text from differently split elements are unequal.
    QUORSQL_API bool operator==(const Expression& other) const;
    /// The negation of `operator==`.
    bool operator!=(const Expression& other) const { return !(*this == other); }

    std::vector<Element> elements;  ///< The parts of the fragment, in rendering order.
};

/// An entry of a braced list as the builder's list constructors take it: it refers to the
/// caller's `Term`, which lives until the end of the statement that builds the part, so that a
/// temporary is moved in, not copied, and parts nested in braces are built in time linear in
/// their size. Only for the braces of those constructors.
template <typename Term>
class Listed {
public:
    /// The temporary `term`, to be moved.
    Listed(Term&& term) : temporary(&term) {}
    /// `term`, to be copied.
    Listed(const Term& term) : original(&term) {}

    /// Calls `use` with the term: the temporary as an rvalue, to be moved from, or the original
    /// as a const lvalue, to be copied.
    template <typename Use>
    void handTo(Use&& use) const {
        if (temporary) {
            use(std::move(*temporary));
        } else {
            use(*original);
        }
    }

private:
    Term* temporary = nullptr;
    const Term* original = nullptr;
};

}  // namespace quor::db::sql::query

#endif  // QUOR_CXX17
