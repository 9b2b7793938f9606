#pragma once

/// \file
/// `FromPart`, the FROM clause of the statement builder, with its joins.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../../../Utils/Assert.h"
#include "SqlExpressionType.h"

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
/// `Using` stand where a constraint is expected. It is a plain value like `Expression`. Threads:
/// see the README's thread rule.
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

#if QUORSQL_BUILDER_FIELD_CONSTRUCTORS
        Using(std::vector<std::string> columns = {}) : columns(std::move(columns)) {}
#else
        /// No names; brace initialisation sets them.
        Using() = default;
#endif
        /// Copies the names.
        Using(const Using&) = default;
        /// Moves the names.
        Using(Using&&) = default;
        /// Replaces the names by copies of `other`'s.
        Using& operator=(const Using& other) = default;
        /// Replaces the names by `other`'s; `u = std::move(u)` leaves `u` unchanged.
        Using& operator=(Using&& other) noexcept {
            std::vector<std::string> taken(std::move(other.columns));
            columns.swap(taken);
            return *this;
        }
        /// Destroys the names.
        ~Using() = default;

        std::vector<std::string> columns;  ///< The shared column names.
    };

    /// No constraint.
    JoinConstraint() = default;
    /// ON `condition`.
    JoinConstraint(Expression condition) : value(std::move(condition)) {}
    /// USING `columns`.
    JoinConstraint(Using columns) : value(std::move(columns)) {}
    /// Copies the constraint, with everything it owns.
    JoinConstraint(const JoinConstraint&) = default;
    /// Moves the constraint; it keeps its alternative.
    JoinConstraint(JoinConstraint&&) = default;
    /// Replaces the constraint by a copy of `other`, which may lie inside this one.
    JoinConstraint& operator=(const JoinConstraint& other) {
        return *this = JoinConstraint(other);
    }
    /// Replaces the constraint by `other`'s, which may lie inside this one (or be this one).
    JoinConstraint& operator=(JoinConstraint&& other) noexcept {
        std::variant<std::monostate, Expression, Using> taken(std::move(other.value));
        value.swap(taken);
        return *this;
    }
    /// Destroys the constraint.
    ~JoinConstraint() = default;

    /// Empty text for no constraint, "ON " and the condition's text, or the USING form.
    /// The ON form is "ON " even when the condition renders empty.
    QUORSQL_API std::string statement() const;
    /// The same alternative with equal content (`Expression::operator==` for ON).
    QUORSQL_API bool operator==(const JoinConstraint& other) const;
    /// The negation of `operator==`.
    bool operator!=(const JoinConstraint& other) const {
        return !(*this == other);
    }

    /// The constraint: none (index 0, the default), ON (1) or USING (2).
    std::variant<std::monostate, Expression, Using> value;
};

/// A FROM clause: table-or-subquery entries with their join operators and constraints.
/// Each entry has the join-operator words before it and its constraint after it. Texts are SQL
/// by contract and are inserted unchanged. The first entry should carry no operators; one that
/// does is reported as `joinOperatorFirstReport` and is written all the same. Neither the
/// combination nor the order of the words is checked. It owns its entries by value. Threads: see
/// the README's thread rule.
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

#if QUORSQL_BUILDER_FIELD_CONSTRUCTORS
        Item(std::vector<JoinOperator> joinOperators = {}, std::string tableOrSubquery = {},
             JoinConstraint joinConstraint = {})
            : joinOperators(std::move(joinOperators)),
              tableOrSubquery(std::move(tableOrSubquery)),
              joinConstraint(std::move(joinConstraint)) {}
#else
        /// No operators, an empty table text, no constraint; brace initialisation sets the
        /// fields in order.
        Item() = default;
#endif
        /// Copies every member, with everything it owns.
        Item(const Item&) = default;
        /// Moves every member.
        Item(Item&&) = default;
        /// Replaces the entry by a copy of `other`, which may lie inside this one.
        Item& operator=(const Item& other) {
            return *this = Item(other);
        }
        /// Replaces the entry by `other`'s, which may lie inside this one (or be this one).
        Item& operator=(Item&& other) noexcept {
            Item taken(std::move(other));
            joinOperators.swap(taken.joinOperators);
            tableOrSubquery.swap(taken.tableOrSubquery);
            joinConstraint = std::move(taken.joinConstraint);
            return *this;
        }
        /// Destroys every member.
        ~Item() = default;

        std::vector<JoinOperator> joinOperators;  ///< The words before the table-or-subquery.
        /// A table name, a sub-query in its parentheses, or any other FROM source text.
        std::string tableOrSubquery;
        JoinConstraint joinConstraint;  ///< What follows the table-or-subquery.
    };

    /// An entry as the list constructor takes it: an `Item`, or its three fields in braces. A
    /// temporary is moved into the part, not copied, so that parts nested in braces are built in
    /// time linear in their size.
    class Listed {
    public:
        /// The entry `item`, moved.
        Listed(Item&& item) : item(std::move(item)) {}
        /// A copy of `item`.
        Listed(const Item& item) : item(item) {}
        /// The entry `{joinOperators, tableOrSubquery, joinConstraint}`, all three given. (With a
        /// default constraint, a list of two entries would read as the fields of one.)
        Listed(std::vector<JoinOperator> joinOperators, std::string tableOrSubquery,
               JoinConstraint joinConstraint)
            : item{std::move(joinOperators), std::move(tableOrSubquery),
                   std::move(joinConstraint)} {}

    private:
        friend struct FromPart;
        mutable Item item;  // moved out by the list constructor, from its const list
    };

    /// No entries.
    FromPart() = default;
    /// The entries `items`: `FromPart(std::move(items))`.
    FromPart(std::vector<Item> items) : items(std::move(items)) {}
    /// The listed entries, in order: `FromPart{{{{}, "a", {}}, {{JoinOperator::Cross,
    /// JoinOperator::Join}, "b", {}}}}`. Temporaries are moved in.
    FromPart(std::initializer_list<Listed> entries);
    /// Copies the entries, with everything they own.
    FromPart(const FromPart&) = default;
    /// Hands the entries over.
    FromPart(FromPart&&) = default;
    /// Replaces the entries by copies of `other`'s, made before anything changes, so `other`
    /// may lie inside this part.
    FromPart& operator=(const FromPart& other) {
        return *this = FromPart(other);
    }
    /// Replaces the entries by `other`'s, which may lie inside this part (or be this part).
    FromPart& operator=(FromPart&& other) noexcept {
        std::vector<Item> taken(std::move(other.items));
        items.swap(taken);
        return *this;
    }
    /// Destroys the entries.
    ~FromPart() = default;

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
    bool operator!=(const FromPart& other) const {
        return !(*this == other);
    }

    std::vector<Item> items;  ///< The entries, in rendering order.
};

inline FromPart::FromPart(std::initializer_list<Listed> entries) {
    items.reserve(entries.size());
    for (const Listed& entry : entries) items.push_back(std::move(entry.item));
}

}  // namespace quor::db::sql::query

// Expression's elements can hold a SELECT part: the builder is usable once it is complete.
#include "SqlSelectPart.h"

#endif  // QUOR_CXX17
