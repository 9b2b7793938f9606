#pragma once

/// \file
/// `SelectPart`, a whole SELECT statement of the statement builder.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../../../Utils/Assert.h"
#include "SqlExpressionType.h"
#include "SqlFromPart.h"
#include "SqlWherePart.h"

namespace quor::db::sql::query {

/// One SELECT statement: quantifier, result columns, FROM clause and WHERE clause.
/// It renders as "SELECT ", the quantifier, the result columns, then " " and the FROM clause and
/// " " and the WHERE clause when those are present (also when they are empty). Column texts are
/// SQL by contract and are inserted unchanged. The text can be run as it is, or the part can be
/// an element of an Expression (a sub-query). It owns all its members by value. Threads: see the
/// README's thread rule.
struct SelectPart {
    /// The word after SELECT. A value outside the enumeration writes nothing.
    enum class Quantifier : std::int32_t {
        Distinct,  ///< Writes "DISTINCT ".
        All        ///< Writes "ALL ".
    };

    /// The whole statement, for example `SELECT DISTINCT name FROM people WHERE x > 1`.
    /// Faults in the FROM and WHERE parts are reported by those parts while it renders, and
    /// their fallback texts become part of the statement.
    QUORSQL_API std::string statement() const;
    /// The report of an empty column list. Its line is the report's fixed number, not a line of
    /// this file.
    static constexpr assert::AssertInfo missingColumnsReport{
        0, "SQL Syntax error: Missing entries in 'SELECT' statement",
        "quor::db::sql::query::SelectPart::getColumns", "Source/Format/Sql/Query/SqlSelectPart.h",
        135};
    /// The columns joined by "," without spaces.
    /// An empty list renders as empty text and, when `Assert::isEnabled`, is reported as
    /// `missingColumnsReport`; a statement with a FROM part then has two spaces before FROM.
    QUORSQL_API std::string getColumns() const;
    /// Member by member: the same quantifier or both absent, the same columns in the same order,
    /// equal FROM parts or both absent, WHERE parts with equal conditions or both absent.
    QUORSQL_API bool operator==(const SelectPart& other) const;
    /// The negation of `operator==`.
    bool operator!=(const SelectPart& other) const { return !(*this == other); }

#if QUORSQL_BUILDER_FIELD_CONSTRUCTORS
    SelectPart(std::optional<Quantifier> quantifier = std::nullopt,
               std::vector<std::string> columns = {}, std::optional<FromPart> from = std::nullopt,
               std::optional<WherePart> where = std::nullopt)
        : quantifier(quantifier),
          columns(std::move(columns)),
          from(std::move(from)),
          where(std::move(where)) {}
#else
    /// No quantifier, no columns, no clauses; brace initialisation sets the fields in order.
    SelectPart() = default;
#endif
    /// Copies every member, with everything it owns.
    SelectPart(const SelectPart&) = default;
    /// Moves every member.
    SelectPart(SelectPart&&) = default;
    /// Replaces the value by a copy of `other`, made before anything changes, so `other` may lie
    /// inside this part (a sub-query in its FROM or WHERE clause).
    SelectPart& operator=(const SelectPart& other);
    /// Replaces the value by `other`'s, which may lie inside this part; `p = std::move(p)` leaves
    /// `p` unchanged.
    SelectPart& operator=(SelectPart&& other) noexcept;
    /// Destroys every member.
    QUORSQL_API ~SelectPart();

    std::optional<Quantifier> quantifier;  ///< Absent by default: no quantifier is written.
    /// The result columns in order: names, `*` or any column expression as text.
    std::vector<std::string> columns;
    /// The FROM clause; absent writes nothing, present but empty writes one space.
    std::optional<FromPart> from;
    /// The WHERE clause; absent writes nothing, present but empty writes " WHERE" (reported).
    std::optional<WherePart> where;
};

/// One element of an Expression: a text, a nested Expression or a SELECT part (a sub-query).
/// Each kind converts implicitly, so elements are listed inline: `Expression{"a > (", sub, ")"}`.
/// The element owns what it holds. It is valueless only after a failed replacement of its
/// alternative, and then renders as empty text.
struct Expression::Element {
    /// A text element holding `text`.
    Element(std::string text) : value(std::in_place_index<0>, std::move(text)) {}
    /// A text element holding a copy of the zero-terminated `text`.
    Element(const char* text) : value(std::in_place_index<0>, text) {}
    /// A nested Expression; it renders without parentheses around it.
    Element(Expression nested) : value(std::in_place_index<1>, std::move(nested)) {}
    /// A sub-query; it renders as its statement, without parentheses around it.
    Element(SelectPart subquery) : value(std::in_place_index<2>, std::move(subquery)) {}

    /// Text (index 0), a nested Expression (1) or a SELECT part (2).
    std::variant<std::string, Expression, SelectPart> value;
};

inline Expression::Expression() = default;
namespace detail {
// The elements of `Expression{first, rest...}`, allocated once at their final number. One element
// goes through the vector's range constructor, which builds it in place in a buffer of exactly
// one, without reserve's general path for a vector that already holds some.
template <typename First, typename... Rest>
std::vector<Expression::Element> elementsOf(First&& first, Rest&&... rest) {
    using Type = std::remove_reference_t<First>;
    if constexpr (sizeof...(Rest) > 0) {
        std::vector<Expression::Element> elements;
        elements.reserve(1 + sizeof...(Rest));
        elements.emplace_back(std::forward<First>(first));
        (elements.emplace_back(std::forward<Rest>(rest)), ...);
        return elements;
    } else if constexpr (std::is_array_v<Type> || std::is_pointer_v<Type>) {
        const char* const text = first;
        return std::vector<Expression::Element>(&text, &text + 1);
    } else if constexpr (std::is_lvalue_reference_v<First>) {
        Type* const only = std::addressof(first);
        return std::vector<Expression::Element>(only, only + 1);
    } else {
        Type* const only = std::addressof(first);
        return std::vector<Expression::Element>(std::make_move_iterator(only),
                                                std::make_move_iterator(only + 1));
    }
}
}  // namespace detail

inline Expression::Expression(std::string text) : elements(detail::elementsOf(std::move(text))) {}
template <typename First, typename... Rest, typename>
Expression::Expression(First&& first, Rest&&... rest)
    : elements(detail::elementsOf(std::forward<First>(first), std::forward<Rest>(rest)...)) {}
inline Expression::Expression(Expression&& other) noexcept = default;
// `other` may lie inside this expression, or be this expression: its elements are taken before
// the old ones are destroyed.
inline Expression& Expression::operator=(Expression&& other) noexcept {
    std::vector<Element> taken(std::move(other.elements));
    elements.swap(taken);
    return *this;
}

inline SelectPart& SelectPart::operator=(const SelectPart& other) {
    return *this = SelectPart(other);
}

// `other` is moved out whole before any member of this part changes, as it may lie inside one.
inline SelectPart& SelectPart::operator=(SelectPart&& other) noexcept {
    SelectPart taken(std::move(other));
    quantifier = taken.quantifier;
    columns.swap(taken.columns);
    from.swap(taken.from);
    where.swap(taken.where);
    return *this;
}

}  // namespace quor::db::sql::query

// Each builder header gives the whole builder, the statement with its clauses included.
#include "SqlSelectStatement.h"

#endif  // QUOR_CXX17
