#pragma once

/// \file
/// `SelectStatement`, a SELECT part with the clauses that follow it: GROUP BY, HAVING, ORDER BY,
/// LIMIT and OFFSET.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "../../../Utils/Assert.h"
#include "SqlSelectPart.h"

namespace quor::db::sql::query {

/// The direction of one ORDER BY term. A value outside the enumeration writes no direction, which
/// SQLite reads as ascending.
enum class Order : std::int32_t {
    Ascending,  ///< Writes " ASC".
    Descending  ///< Writes " DESC".
};

/// One ORDER BY term: what is sorted by, and in which direction.
struct OrderTerm {
    Expression expression;           ///< The sort key, rendered as it stands.
    Order order = Order::Ascending;  ///< Written after the key: " ASC" or " DESC".

    /// The same key (`Expression::operator==`) and the same direction.
    bool operator==(const OrderTerm& other) const {
        return order == other.order && expression == other.expression;
    }
    /// The negation of `operator==`.
    bool operator!=(const OrderTerm& other) const { return !(*this == other); }
};

/// A LIMIT or an OFFSET: a number written into the text, or the name of a parameter bound when the
/// statement runs, so that every page of a list is the same text: `20`, or `":limit"` with
/// `{":limit", 20}` among the values of `File::Execute`. Both convert implicitly. A name must be
/// a named SQLite parameter: ':', '@' or '$', then one or more ASCII letters, digits or
/// underscores, or bytes above 0x7F. Any other name is reported and left out of the text (see
/// `SelectStatement`), never written into it. A value bound to a name is SQLite's to read: a
/// negative offset counts as 0 there.
struct RowCount {
    /// The number `number`, as `static_cast<std::int64_t>` converts it.
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> &&
                                                            !std::is_same_v<Integer, bool>>>
    RowCount(Integer number) : value(std::in_place_index<0>, static_cast<std::int64_t>(number)) {}
    /// The parameter named `name`, its prefix included.
    RowCount(std::string name) : value(std::in_place_index<1>, std::move(name)) {}
    /// The parameter named by the zero-terminated `name`; a null pointer is an empty name.
    RowCount(const char* name) : value(std::in_place_index<1>, name ? name : "") {}

    /// The same number, or the same name byte for byte.
    bool operator==(const RowCount& other) const { return value == other.value; }
    /// The negation of `operator==`.
    bool operator!=(const RowCount& other) const { return !(*this == other); }

    /// A number (index 0) or a parameter's name (index 1).
    std::variant<std::int64_t, std::string> value;
};

/// A whole SELECT statement with grouping, sorting and paging:
/// `SelectStatement{part, {Expression("code")}, Expression("count(*) > 1"),
/// {OrderTerm{Expression("code"), Order::Descending}}, 20, 40}`.
/// It renders as the SELECT part's statement, then " GROUP BY " and the terms joined by ",",
/// " HAVING " and its condition, " ORDER BY " and the terms with their directions joined by ",",
/// " LIMIT n" and " OFFSET m", each only when present, a number or a parameter's name
/// (`RowCount`). An offset without a limit is written "LIMIT -1 OFFSET m", as SQLite needs a
/// LIMIT before an OFFSET; a negative limit is SQLite's "no limit" and is written as it stands.
/// Malformed pieces are reported through the `quor::assert::Assert` hooks and left out of the
/// text, never thrown: an entry of GROUP BY or ORDER BY, or a HAVING condition, that holds
/// nothing but empty texts (or no element at all), a negative offset, and a limit or offset
/// whose parameter name is malformed (left out as if absent). HAVING without GROUP BY is valid SQL
/// and is written as it stands. It owns all its members by value. Threads: see the README's thread
/// rule. A statement is not an element of an Expression; a sub-query is a `SelectPart` (or a
/// statement's text).
struct SelectStatement {
    /// The report of a GROUP BY entry that renders nothing; the entry is left out.
    static constexpr assert::AssertInfo emptyGroupingReport{
        0, "SQL Syntax error: Empty entry in 'GROUP BY' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};
    /// The report of a HAVING condition that renders nothing; the clause is left out.
    static constexpr assert::AssertInfo emptyHavingReport{
        0, "SQL Syntax error: Missing condition in 'HAVING' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};
    /// The report of an ORDER BY entry that renders nothing; the entry is left out.
    static constexpr assert::AssertInfo emptyOrderingReport{
        0, "SQL Syntax error: Empty entry in 'ORDER BY' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};
    /// The report of a negative offset; the OFFSET clause is left out (SQLite would read it as
    /// 0), and so is the "LIMIT -1" that would have stood before it.
    static constexpr assert::AssertInfo negativeOffsetReport{
        0, "SQL Syntax error: Negative value in 'OFFSET' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};
    /// The report of a limit whose parameter name is malformed; the limit is left out.
    static constexpr assert::AssertInfo malformedLimitReport{
        0, "SQL Syntax error: Malformed parameter in 'LIMIT' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};
    /// The report of an offset whose parameter name is malformed; the offset is left out.
    static constexpr assert::AssertInfo malformedOffsetReport{
        0, "SQL Syntax error: Malformed parameter in 'OFFSET' statement",
        "quor::db::sql::query::SelectStatement::statement",
        "Source/Format/Sql/Query/SqlSelectStatement.h", __LINE__};

    /// The whole statement. Each report above asks `Assert::isEnabled` only when its fault is
    /// there; faults of the SELECT part are reported by its parts while it renders. Only
    /// out-of-memory exceptions can leave it.
    QUORSQL_API std::string statement() const;
    /// Member by member, in field order: equal SELECT parts, equal GROUP BY lists, equal HAVING
    /// conditions or both absent, equal ORDER BY lists, the same limit and offset or both absent.
    QUORSQL_API bool operator==(const SelectStatement& other) const;
    /// The negation of `operator==`.
    bool operator!=(const SelectStatement& other) const { return !(*this == other); }

    /// A GROUP BY or ORDER BY list as the constructor takes it: a vector, taken as it is, or
    /// braces, whose temporaries are moved in, not copied. Only for that constructor.
    template <typename Term>
    class Terms {
    public:
        /// No terms.
        Terms() = default;
        /// The terms of `terms`.
        Terms(std::vector<Term> terms) : terms(std::move(terms)) {}
        /// The listed terms, in order.
        Terms(std::initializer_list<Listed<Term>> listed) {
            terms.reserve(listed.size());
            for (const Listed<Term>& term : listed) {
                term.handTo([this](auto&& entry) {
                    terms.emplace_back(std::forward<decltype(entry)>(entry));
                });
            }
        }

    private:
        friend struct SelectStatement;
        std::vector<Term> terms;
    };

    /// The fields in order, as braces list them; any number may be left out from the back.
    /// Temporaries among braced GROUP BY and ORDER BY terms are moved in, not copied (a
    /// `std::vector` can only copy out of its braces).
    SelectStatement(SelectPart select = {}, Terms<Expression> groupBy = {},
                    std::optional<Expression> having = std::nullopt, Terms<OrderTerm> orderBy = {},
                    std::optional<RowCount> limit = std::nullopt,
                    std::optional<RowCount> offset = std::nullopt)
        : select(std::move(select)),
          groupBy(std::move(groupBy.terms)),
          having(std::move(having)),
          orderBy(std::move(orderBy.terms)),
          limit(std::move(limit)),
          offset(std::move(offset)) {}
    /// Copies every member.
    SelectStatement(const SelectStatement&) = default;
    /// Moves every member.
    SelectStatement(SelectStatement&&) = default;
    /// Replaces the value by a copy of `other`; self-assignment is safe.
    SelectStatement& operator=(const SelectStatement& other);
    /// Replaces the value by `other`'s; `s = std::move(s)` leaves `s` unchanged.
    SelectStatement& operator=(SelectStatement&& other) noexcept;
    /// Destroys every member.
    ~SelectStatement() = default;

    SelectPart select;                 ///< SELECT, the columns, FROM and WHERE.
    std::vector<Expression> groupBy;   ///< The GROUP BY terms; empty writes no clause.
    std::optional<Expression> having;  ///< The HAVING condition; absent writes nothing.
    std::vector<OrderTerm> orderBy;    ///< The ORDER BY terms; empty writes no clause.
    std::optional<RowCount> limit;     ///< The most rows; absent writes no limit.
    std::optional<RowCount> offset;    ///< The rows skipped first; absent writes no offset.
};

inline SelectStatement& SelectStatement::operator=(const SelectStatement& other) {
    return *this = SelectStatement(other);
}

inline SelectStatement& SelectStatement::operator=(SelectStatement&& other) noexcept {
    SelectStatement taken(std::move(other));
    select = std::move(taken.select);
    groupBy.swap(taken.groupBy);
    having.swap(taken.having);
    orderBy.swap(taken.orderBy);
    limit.swap(taken.limit);
    offset.swap(taken.offset);
    return *this;
}

}  // namespace quor::db::sql::query

#endif  // QUOR_CXX17
