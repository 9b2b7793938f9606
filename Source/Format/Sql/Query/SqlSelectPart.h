#include "Format/Sql/Query/SqlExpression.h"

#ifndef QUOR_DB_SQL_QUERY_SQLSELECTPART_H
#define QUOR_DB_SQL_QUERY_SQLSELECTPART_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Format/Sql/Query/SqlFromPart.h"
#include "Format/Sql/Query/SqlWherePart.h"
#include "Utils/Assert.h"

namespace quor::db::sql::query {

/// One SELECT statement: "SELECT ", the quantifier, the result columns, then " " and the FROM
/// clause and " " and the WHERE clause when those are present (also when they are empty).
/// Column texts are SQL by contract and are inserted unchanged. The text can be run as it is,
/// or the part can be an element of an Expression (a sub-query). It owns all its members.
struct SelectPart {
    /// A value outside the enumeration writes nothing.
    enum class Quantifier : std::int32_t { Distinct, All };

    /// The whole statement.
    std::string statement() const;
    /// The columns joined by "," without spaces. An empty list renders as empty text and is
    /// reported as "SQL Syntax error: Missing entries in 'SELECT' statement".
    std::string getColumns() const;
    /// Member by member: the same quantifier or both absent, the same columns in the same order,
    /// equal FROM parts or both absent, WHERE parts with equal conditions or both absent.
    bool operator==(const SelectPart& other) const;
    bool operator!=(const SelectPart& other) const { return !(*this == other); }

    std::optional<Quantifier> quantifier;
    std::vector<std::string> columns;
    std::optional<FromPart> from;
    std::optional<WherePart> where;
};

/// See `Expression::Element` in SqlExpression.h.
struct Expression::Element {
    Element(std::string text) : value(std::in_place_index<0>, std::move(text)) {}
    Element(const char* text) : value(std::in_place_index<0>, text) {}
    Element(Expression nested) : value(std::in_place_index<1>, std::move(nested)) {}
    Element(SelectPart subquery) : value(std::in_place_index<2>, std::move(subquery)) {}

    std::variant<std::string, Expression, SelectPart> value;
};

inline Expression::Expression() = default;
inline Expression::Expression(std::string text) {
    elements.emplace_back(std::move(text));
}
template <typename First, typename... Rest, typename>
Expression::Expression(First&& first, Rest&&... rest) {
    elements.reserve(1 + sizeof...(Rest));
    elements.emplace_back(std::forward<First>(first));
    (elements.emplace_back(std::forward<Rest>(rest)), ...);
}
inline Expression::Expression(const Expression& other) = default;
inline Expression::Expression(Expression&& other) noexcept = default;
inline Expression& Expression::operator=(const Expression& other) = default;
inline Expression& Expression::operator=(Expression&& other) noexcept = default;
inline Expression::~Expression() = default;

inline std::string SelectPart::getColumns() const {
    if (columns.empty()) {
        if (assert::Assert::isEnabled()) {
            assert::Assert::addAssert({0, "SQL Syntax error: Missing entries in 'SELECT' statement",
                                       "quor::db::sql::query::SelectPart::getColumns", __FILE__,
                                       135});
        }
        return {};
    }
    std::string text;
    detail::appendColumnList(text, columns);
    return text;
}

inline std::string SelectPart::statement() const {
    std::string text = "SELECT ";
    if (quantifier == Quantifier::Distinct) {
        text += "DISTINCT ";
    } else if (quantifier == Quantifier::All) {
        text += "ALL ";
    }
    text += getColumns();
    if (from) {
        text += ' ';
        text += from->statement();
    }
    if (where) {
        text += ' ';
        text += where->statement();
    }
    return text;
}

inline bool SelectPart::operator==(const SelectPart& other) const {
    if (quantifier != other.quantifier || columns != other.columns || from != other.from) {
        return false;
    }
    if (where.has_value() != other.where.has_value()) return false;
    if (!where) return true;
    const auto& mine = where->expressions;
    const auto& theirs = other.where->expressions;
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!(*mine[i] == *theirs[i])) return false;
    }
    return true;
}

}  // namespace quor::db::sql::query

#endif
