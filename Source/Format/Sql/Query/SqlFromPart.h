/// \file
/// `FromPart`, the FROM clause of the statement builder, with its joins.

#include "SqlExpression.h"

#ifndef QUOR_DB_SQL_QUERY_SQLFROMPART_H
#define QUOR_DB_SQL_QUERY_SQLFROMPART_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "../../../Utils/Assert.h"

namespace quor::db::sql::query {

/// One word of a join operator.
/// A list of them is written joined by single spaces, so an operator that ends in JOIN holds
/// `Join` last: `{Left, Outer, Join}` is written LEFT OUTER JOIN. There is no comma operator. A
/// value outside the enumeration has no word.
enum class JoinOperator : std::int32_t {
    Natural,  ///< NATURAL
    Left,     ///< LEFT
    Outer,    ///< OUTER
    Inner,    ///< INNER
    Cross,    ///< CROSS
    Join      ///< JOIN
};

/// What follows a table-or-subquery: nothing, an ON condition or a USING list.
/// A default constraint is none; the converting constructors let an `Expression` (ON) or a
/// `Using` stand where a constraint is expected.
struct JoinConstraint {
    /// The USING form: the column names that both sides share.
    struct Using {
        /// "USING (", the names joined by "," without spaces, and ")": `USING (a,b)`.
        /// An empty list renders as empty text and, when `Assert::isEnabled`, is reported as
        /// "SQL Syntax error: Missing entries in 'USING' statement".
        std::string statement() const;
        /// The same column names in the same order, compared byte for byte.
        bool operator==(const Using& other) const { return columns == other.columns; }
        /// The negation of `operator==`.
        bool operator!=(const Using& other) const { return !(*this == other); }

        std::vector<std::string> columns;  ///< The shared column names.
    };

    /// No constraint.
    JoinConstraint() = default;
    /// ON `condition`.
    JoinConstraint(Expression condition) : value(std::move(condition)) {}
    /// USING `columns`.
    JoinConstraint(Using columns) : value(std::move(columns)) {}

    /// Empty text for no constraint, "ON " and the condition's text, or the USING form.
    /// The ON form is "ON " even when the condition renders empty.
    std::string statement() const;
    /// The same alternative with equal content (`Expression::operator==` for ON).
    bool operator==(const JoinConstraint& other) const;
    /// The negation of `operator==`.
    bool operator!=(const JoinConstraint& other) const { return !(*this == other); }

    /// The constraint: none (index 0, the default), ON (1) or USING (2).
    std::variant<std::monostate, Expression, Using> value;
};

/// A FROM clause: table-or-subquery entries with their join operators and constraints.
/// Each entry has the join-operator words before it and its constraint after it. Texts are SQL
/// by contract and are inserted unchanged. The first entry should carry no operators; one that
/// does is reported as "Can't have a join operator before first table-or-subquery" and is
/// written all the same. Neither the combination nor the order of the words is checked.
struct FromPart {
    /// One entry of the clause: join-operator words, a table-or-subquery and its constraint.
    struct Item {
        /// The entry as `<operators> <tableOrSubquery> <constraint>`.
        /// The operator words are joined by single spaces; a part that renders empty is left out
        /// with its space, except the table-or-subquery, which is always written (so operators
        /// before an empty table text end in a space).
        std::string statement() const;
        /// Operators in the same order, the same text and equal constraints.
        bool operator==(const Item& other) const;
        /// The negation of `operator==`.
        bool operator!=(const Item& other) const { return !(*this == other); }

        std::vector<JoinOperator> joinOperators;  ///< The words before the table-or-subquery.
        /// A table name, a sub-query in its parentheses, or any other FROM source text.
        std::string tableOrSubquery;
        JoinConstraint joinConstraint;  ///< What follows the table-or-subquery.
    };

    /// "FROM", then " " and each entry's text; empty text for a part without entries.
    /// With entries, `Assert::isEnabled` is asked and, when enabled, a first entry with
    /// operators is reported.
    std::string statement() const;
    /// The same entries in the same order.
    bool operator==(const FromPart& other) const { return items == other.items; }
    /// The negation of `operator==`.
    bool operator!=(const FromPart& other) const { return !(*this == other); }

    std::vector<Item> items;  ///< The entries, in rendering order.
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
