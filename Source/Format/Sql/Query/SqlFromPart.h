/// \file
/// `FromPart`, the FROM clause of the statement builder, with its joins.

#include "Format/Sql/Query/SqlExpression.h"

#ifndef QUOR_DB_SQL_QUERY_SQLFROMPART_H
#define QUOR_DB_SQL_QUERY_SQLFROMPART_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Utils/Assert.h"
#include "Utils/Export.h"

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
/// `Using` stand where a constraint is expected. It is a plain value like `Expression`: distinct
/// objects may be used on different threads at once, and one object may be read on several
/// threads at once while none changes it.
struct JoinConstraint {
    /// The USING form: the column names that both sides share.
    struct Using {
        /// The report of an empty list. Its line is the report's fixed number, not a line of this
        /// file.
        static constexpr assert::AssertInfo missingColumnsReport{
            0, "SQL Syntax error: Missing entries in 'USING' statement",
            "quor::db::sql::query::JoinConstraint::Using::statement",
            "Source/Format/Sql/Query/SqlFromPart.h", 93};

        /// "USING (", the names joined by "," without spaces, and ")": `USING (a,b)`.
        /// An empty list renders as empty text and, when `Assert::isEnabled`, is reported as
        /// `missingColumnsReport`.
        QUORSQL_API std::string statement() const;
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
    QUORSQL_API std::string statement() const;
    /// The same alternative with equal content (`Expression::operator==` for ON).
    QUORSQL_API bool operator==(const JoinConstraint& other) const;
    /// The negation of `operator==`.
    bool operator!=(const JoinConstraint& other) const { return !(*this == other); }

    /// The constraint: none (index 0, the default), ON (1) or USING (2).
    std::variant<std::monostate, Expression, Using> value;
};

/// A FROM clause: table-or-subquery entries with their join operators and constraints.
/// Each entry has the join-operator words before it and its constraint after it. Texts are SQL
/// by contract and are inserted unchanged. The first entry should carry no operators; one that
/// does is reported as `joinOperatorFirstReport` and is written all the same. Neither the
/// combination nor the order of the words is checked. It owns its entries by value; it may be
/// shared between threads as `JoinConstraint` may.
struct FromPart {
    /// One entry of the clause: join-operator words, a table-or-subquery and its constraint.
    struct Item {
        /// The entry as `<operators> <tableOrSubquery> <constraint>`.
        /// The operator words are joined by single spaces; a part that renders empty is left out
        /// with its space, except the table-or-subquery, which is always written (so operators
        /// before an empty table text end in a space).
        QUORSQL_API std::string statement() const;
        /// Operators in the same order, the same text and equal constraints.
        QUORSQL_API bool operator==(const Item& other) const;
        /// The negation of `operator==`.
        bool operator!=(const Item& other) const { return !(*this == other); }

        std::vector<JoinOperator> joinOperators;  ///< The words before the table-or-subquery.
        /// A table name, a sub-query in its parentheses, or any other FROM source text.
        std::string tableOrSubquery;
        JoinConstraint joinConstraint;  ///< What follows the table-or-subquery.
    };

    /// The report of a first entry with operators. Its line is the report's fixed number, not a
    /// line of this file.
    static constexpr assert::AssertInfo joinOperatorFirstReport{
        0, "Can't have a join operator before first table-or-subquery",
        "quor::db::sql::query::FromPart::statement", "Source/Format/Sql/Query/SqlFromPart.h", 264};

    /// "FROM", then " " and each entry's text; empty text for a part without entries.
    /// With entries, `Assert::isEnabled` is asked and, when enabled, a first entry with
    /// operators is reported.
    QUORSQL_API std::string statement() const;
    /// The same entries in the same order.
    QUORSQL_API bool operator==(const FromPart& other) const;
    /// The negation of `operator==`.
    bool operator!=(const FromPart& other) const { return !(*this == other); }

    std::vector<Item> items;  ///< The entries, in rendering order.
};

}  // namespace quor::db::sql::query

#endif
