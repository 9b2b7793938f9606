#include "Format/Sql/Query/SqlExpression.h"

#ifndef QUOR_DB_SQL_QUERY_SQLFROMPART_H
#define QUOR_DB_SQL_QUERY_SQLFROMPART_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Utils/Assert.h"

namespace quor::db::sql::query {

/// One word of a join operator; a list of them is written joined by single spaces, so an
/// operator that ends in JOIN holds `Join` last. A value outside the enumeration has no word.
enum class JoinOperator : std::int32_t { Natural, Left, Outer, Inner, Cross, Join };

/// What follows a table-or-subquery: nothing (default), ON with an Expression, or USING with
/// column names.
struct JoinConstraint {
    /// The USING form: column names, written in order joined by "," without spaces.
    struct Using {
        /// "USING (a,b)". An empty list renders as empty text and is reported as
        /// "SQL Syntax error: Missing entries in 'USING' statement".
        std::string statement() const;
        bool operator==(const Using& other) const { return columns == other.columns; }
        bool operator!=(const Using& other) const { return !(*this == other); }

        std::vector<std::string> columns;
    };

    /// No constraint.
    JoinConstraint() = default;
    /// ON `condition`.
    JoinConstraint(Expression condition) : value(std::move(condition)) {}
    /// USING `columns`.
    JoinConstraint(Using columns) : value(std::move(columns)) {}

    /// Empty text for no constraint, "ON " and the condition's text, or the USING form.
    std::string statement() const;
    /// The same alternative with equal content.
    bool operator==(const JoinConstraint& other) const;
    bool operator!=(const JoinConstraint& other) const { return !(*this == other); }

    std::variant<std::monostate, Expression, Using> value;
};

/// A FROM clause: table-or-subquery entries, each with the join-operator words before it and
/// its constraint after it. Texts are SQL by contract and are inserted unchanged. The first
/// entry should carry no operators; one that does is reported as "Can't have a join operator
/// before first table-or-subquery" and is written all the same.
struct FromPart {
    /// One entry: "<operators> <tableOrSubquery> <constraint>", parts that render empty left out
    /// with their space (the table text is always written, even when empty).
    struct Item {
        std::string statement() const;
        /// Operators in the same order, the same text and equal constraints.
        bool operator==(const Item& other) const;
        bool operator!=(const Item& other) const { return !(*this == other); }

        std::vector<JoinOperator> joinOperators;
        std::string tableOrSubquery;
        JoinConstraint joinConstraint;
    };

    /// "FROM" and " " before each entry; empty text for a part without entries.
    std::string statement() const;
    bool operator==(const FromPart& other) const { return items == other.items; }
    bool operator!=(const FromPart& other) const { return !(*this == other); }

    std::vector<Item> items;
};

namespace detail {

inline const char* joinOperatorWord(JoinOperator op) {
    switch (op) {
        case JoinOperator::Natural:
            return "NATURAL";
        case JoinOperator::Left:
            return "LEFT";
        case JoinOperator::Outer:
            return "OUTER";
        case JoinOperator::Inner:
            return "INNER";
        case JoinOperator::Cross:
            return "CROSS";
        case JoinOperator::Join:
            return "JOIN";
    }
    return "";
}

// Appends the non-empty `names` joined by "," without spaces, as column lists are written.
inline void appendColumnList(std::string& text, const std::vector<std::string>& names) {
    text += names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += ',';
        text += names[i];
    }
}

}  // namespace detail

inline std::string JoinConstraint::Using::statement() const {
    if (columns.empty()) {
        if (assert::Assert::isEnabled()) {
            assert::Assert::addAssert({0, "SQL Syntax error: Missing entries in 'USING' statement",
                                       "quor::db::sql::query::JoinConstraint::Using::statement",
                                       __FILE__, 93});
        }
        return {};
    }
    std::string text = "USING (";
    detail::appendColumnList(text, columns);
    text += ')';
    return text;
}

inline std::string JoinConstraint::statement() const {
    switch (value.index()) {
        case 1:
            return "ON " + std::get<1>(value).statement();
        case 2:
            return std::get<2>(value).statement();
        default:
            return {};
    }
}

inline bool JoinConstraint::operator==(const JoinConstraint& other) const {
    if (value.index() != other.value.index()) return false;
    switch (value.index()) {
        case 1:
            return std::get<1>(value) == std::get<1>(other.value);
        case 2:
            return std::get<2>(value) == std::get<2>(other.value);
        default:
            return true;
    }
}

inline std::string FromPart::Item::statement() const {
    std::string text;
    for (JoinOperator op : joinOperators) {
        if (!text.empty()) text += ' ';
        text += detail::joinOperatorWord(op);
    }
    if (!text.empty()) text += ' ';
    text += tableOrSubquery;
    const std::string constraint = joinConstraint.statement();
    if (!constraint.empty()) {
        text += ' ';
        text += constraint;
    }
    return text;
}

inline bool FromPart::Item::operator==(const Item& other) const {
    return joinOperators == other.joinOperators && tableOrSubquery == other.tableOrSubquery &&
           joinConstraint == other.joinConstraint;
}

inline std::string FromPart::statement() const {
    if (items.empty()) return {};
    if (assert::Assert::isEnabled() && !items.front().joinOperators.empty()) {
        assert::Assert::addAssert({0, "Can't have a join operator before first table-or-subquery",
                                   "quor::db::sql::query::FromPart::statement", __FILE__, 264});
    }
    std::string text = "FROM";
    for (const Item& item : items) {
        text += ' ';
        text += item.statement();
    }
    return text;
}

}  // namespace quor::db::sql::query

#endif
