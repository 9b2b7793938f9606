// Assigning a part from something that lies inside it, at any depth, and from itself: the
// source must be read whole before the target lets go of what it held. Run under the asan
// preset, a source freed while it is read is an error at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Format/Sql/Query/SqlSelectStatement.h"
#include "NamedCases.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::JoinConstraint;
using quor::db::sql::query::JoinOperator;
using quor::db::sql::query::Order;
using quor::db::sql::query::OrderTerm;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::SelectStatement;
using quor::db::sql::query::WherePart;

constexpr JoinOperator Join = JoinOperator::Join;

// SELECT k FROM i1 JOIN i2 ON (i1.k = i2.k) WHERE k > 1, with a sub-query deeper down in its ON
// constraint and its WHERE clause, so that a source taken from it has parts of its own.
SelectPart inner(int depth) {
    SelectPart select{std::nullopt,
                      {"k"},
                      FromPart{{{{}, "i1", {}},
                                {{Join}, "i2", Expression("i1.k = i2.k")},
                                {{Join}, "i3", JoinConstraint::Using{{"k"}}}}},
                      WherePart{Expression("k > 1")}};
    // Each level holds two sub-queries, so the tree doubles per step: inner(1) contains 2 and
    // inner(2) contains 2 + 4 = 6. Depth 0 ends the recursion with plain conditions.
    if (depth > 0) {
        // Replaces the plain ON condition of the second item, so items[1] is where the finders
        // look for a sub-query.
        select.from->items[1].joinConstraint =
            JoinConstraint(Expression{"i2.k IN (", inner(depth - 1), ")"});
        // Appends after "k > 1", so expressions[0] stays plain text and expressions[1] holds the
        // sub-query.
        select.where->addExpression(Expression{"EXISTS (", inner(depth - 1), ")"});
    }
    return select;
}

// The sub-query of an expression built as "text (", sub-query, ")".
SelectPart& subqueryOf(Expression& expression) {
    // Relies on that layout: element 1 must exist and must hold a sub-query, or std::get throws
    // std::bad_variant_access. The returned reference points into the expression and lives no
    // longer than it does.
    return std::get<2>(expression.elements[1].value);
}
// The part must have a FROM clause, and the item must carry an ON constraint; in the trees built
// here, that is item 1.
Expression& onOf(SelectPart& select, std::size_t item) {
    return std::get<1>(select.from->items[item].joinConstraint.value);
}

// WherePart has no equality of its own; a SELECT part compares its WHERE clause.
bool same(const WherePart& left, const WherePart& right) {
    // The two wrappers agree in everything but the WHERE part, so the result depends on that part
    // alone. This plain overload is preferred to the template below when both match equally well.
    return SelectPart{std::nullopt, {"x"}, std::nullopt, left} ==
           SelectPart{std::nullopt, {"x"}, std::nullopt, right};
}
template <typename Part>
bool same(const Part& left, const Part& right) {
    return left == right;
}

// Assigns `find(target)` to `target`, by copy or by move, and expects the value and the text
// that the source had.
template <typename Part, typename Find>
void expectAssigned(Part target, Find find, bool move) {
    // A reference into the target itself, not a copy: assigning from it is what makes the overlap.
    // The target is taken by value, so the test owns the whole tree.
    Part& source = find(target);
    // Copied before the assignment, because afterwards the source may have been destroyed along
    // with the target's old content, or moved from. Nothing below reads the source again.
    const Part expected = source;
    const std::string text = expected.statement();
    if (move) {
        target = std::move(source);
    } else {
        target = source;
    }
    // Checks the structure first and the text second, since parts of different structure can
    // render alike.
    EXPECT_TRUE(same(target, expected));
    EXPECT_EQ(target.statement(), text);
}

struct AssignCase {
    const char* name;
    // A plain function pointer, so that each case can name its own part type; the lambdas below
    // capture nothing and therefore convert to it.
    void (*assign)(bool move);
};

class PartAssignment : public quor::test::CaseTest<AssignCase> {};

TEST_P(PartAssignment, TakesTheSourceWholeBeforeLettingGo) {
    // Each pass calls the case afresh, and the case builds a new target, so the move pass does not
    // start from what the copy pass left behind.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move assignment" : "copy assignment");
        GetParam().assign(move);
    }
}

// The finder for self-assignment: source and target are the same object, and the value must
// survive. This is stricter than the usual promise for a self-move, which leaves standard
// containers in an unspecified state.
template <typename Part>
Part& itself(Part& part) {
    return part;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartAssignment,
    testing::Values(
        AssignCase{"SelectFromSubqueryInOn",
                   [](bool move) {
                       expectAssigned(
                           inner(2),
                           [](SelectPart& outer) -> SelectPart& {
                               // Takes the sub-query of the outer ON condition, so a target built
                               // as inner(2) ends up equal to inner(1).
                               return subqueryOf(onOf(outer, 1));
                           },
                           move);
                   }},
        AssignCase{"SelectFromSubqueryTwoLevelsDown",
                   [](bool move) {
                       expectAssigned(
                           inner(2),
                           [](SelectPart& outer) -> SelectPart& {
                               // Goes through ON on the first level and through WHERE on the
                               // second, so the result is inner(0). Two enclosing levels have to
                               // be released while the source sits beneath both.
                               return subqueryOf(*subqueryOf(onOf(outer, 1)).where->expressions[1]);
                           },
                           move);
                   }},
        AssignCase{"SelectFromSubqueryInWhere",
                   [](bool move) {
                       expectAssigned(
                           inner(2),
                           [](SelectPart& outer) -> SelectPart& {
                               // Also yields inner(1), but the source is owned by a condition of
                               // the WHERE part, which is a different owner to release than the
                               // FROM part.
                               return subqueryOf(*outer.where->expressions[1]);
                           },
                           move);
                   }},
        AssignCase{"FromPartFromItsOwnSubquery",
                   [](bool move) {
                       expectAssigned(
                           *inner(2).from,
                           [](FromPart& from) -> FromPart& {
                               // Spelt out step by step because onOf expects a whole SELECT part,
                               // and the target here is just its FROM part.
                               return *std::get<2>(std::get<1>(from.items[1].joinConstraint.value)
                                                       .elements[1]
                                                       .value)
                                           .from;
                           },
                           move);
                   }},
        AssignCase{
            "ItemFromItsOwnSubquery",
            [](bool move) {
                expectAssigned(
                    inner(2).from->items[1],
                    [](FromPart::Item& item) -> FromPart::Item& {
                        // The source is an item in a sub-query that the target item's own ON
                        // constraint owns, so replacing that constraint too early would free the
                        // item being read.
                        return subqueryOf(std::get<1>(item.joinConstraint.value)).from->items[1];
                    },
                    move);
            }},
        AssignCase{"ConstraintFromItsOwnSubquery",
                   [](bool move) {
                       expectAssigned(
                           inner(2).from->items[1].joinConstraint,
                           [](JoinConstraint& constraint) -> JoinConstraint& {
                               // Here the variant replaces its own content: source and target are
                               // both ON constraints, and the old expression holds the new one.
                               return subqueryOf(std::get<1>(constraint.value))
                                   .from->items[1]
                                   .joinConstraint;
                           },
                           move);
                   }},
        AssignCase{"WherePartFromItsOwnSubquery",
                   [](bool move) {
                       expectAssigned(
                           *inner(2).where,
                           [](WherePart& where) -> WherePart& {
                               // The second condition's sub-query has a WHERE part of its own;
                               // assigning it replaces the list of conditions through which it was
                               // reached.
                               return *subqueryOf(*where.expressions[1]).where;
                           },
                           move);
                   }},
        AssignCase{"ExpressionFromItsNestedExpression",
                   [](bool move) {
                       expectAssigned(
                           Expression{"a", Expression{"b", Expression("c")}},
                           [](Expression& e) -> Expression& {
                               // A small case to follow by hand: the target "a", {"b", {"c"}}
                               // becomes {"b", {"c"}}, so its text goes from "abc" to "bc".
                               return std::get<1>(e.elements[1].value);
                           },
                           move);
                   }},
        AssignCase{"ExpressionFromItsSubquerysCondition",
                   [](bool move) {
                       expectAssigned(
                           Expression{"x IN (", inner(1), ")"},
                           [](Expression& e) -> Expression& {
                               // The path crosses two types, from the expression to its sub-query
                               // and on to a condition in it. The target becomes "EXISTS (" with
                               // inner(0) and ")".
                               return *subqueryOf(e).where->expressions[1];
                           },
                           move);
                   }},
        AssignCase{
            "SelfExpression",
            [](bool move) {
                expectAssigned(Expression{"x IN (", inner(1), ")"}, itself<Expression>, move);
            }},
        AssignCase{"SelfWherePart",
                   [](bool move) { expectAssigned(*inner(1).where, itself<WherePart>, move); }},
        AssignCase{"SelfFromPart",
                   [](bool move) { expectAssigned(*inner(1).from, itself<FromPart>, move); }},
        AssignCase{"SelfItem",
                   [](bool move) {
                       // Uses the item with the ON sub-query, so the self-assignment has a nested
                       // tree to preserve and not just a table name.
                       expectAssigned(inner(1).from->items[1], itself<FromPart::Item>, move);
                   }},
        AssignCase{"SelfConstraint",
                   [](bool move) {
                       expectAssigned(inner(1).from->items[1].joinConstraint,
                                      itself<JoinConstraint>, move);
                   }},
        AssignCase{"SelfUsing",
                   [](bool move) {
                       // A column list cannot contain another part, so self-assignment is the one
                       // overlap tested for it.
                       expectAssigned(JoinConstraint::Using{{"a", "b"}},
                                      itself<JoinConstraint::Using>, move);
                   }},
        AssignCase{"SelfSelectPart",
                   [](bool move) { expectAssigned(inner(1), itself<SelectPart>, move); }},
        AssignCase{"SelfStatement",
                   [](bool move) {
                       // Fills every field given here with something to lose, from the SELECT part
                       // with its sub-queries to the expressions, the order term and the two
                       // numbers, so that a self-assignment that clears one of them changes the
                       // value.
                       expectAssigned(
                           SelectStatement{inner(1),
                                           {Expression("k")},
                                           Expression("count(*) > 1"),
                                           {OrderTerm{Expression("k"), Order::Descending}},
                                           10,
                                           5},
                           itself<SelectStatement>, move);
                   }}),
    quor::test::CaseName());

}  // namespace
