/*
 * Checks how WherePart stores its conditions, renders them as SQL text and folds the top two into
 * one. The tests compare texts, element structure and the addresses of the stored Expressions,
 * because equal text alone cannot tell a kept condition from a rebuilt one. Most of them run on a
 * fixture that records reports and counts the queries whether reporting is enabled, so they also
 * pin down which calls ask and which stay silent. The parameterised suites feed tables of small
 * cases through the same few steps: add conditions, merge or render, then compare.
 */
#include "Format/Sql/Query/SqlWherePart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "NamedCases.h"
#include "RecordedReports.h"
#include "ValuelessElement.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::WherePart;
using quor::test::SelectReport;
using quor::test::WhereReport;
using testing::ElementsAre;
using testing::IsEmpty;

// std::vector moves its elements on growth only if their move constructor cannot throw; otherwise
// it copies those that can be copied. Losing noexcept here would turn growth of a vector of
// WhereParts into deep copies of their conditions.
static_assert(std::is_nothrow_move_constructible_v<WherePart>);
static_assert(std::is_nothrow_move_assignable_v<WherePart>);
static_assert(std::is_copy_constructible_v<WherePart>);

std::vector<std::string> texts(const WherePart& where) {
    std::vector<std::string> result;
    for (const auto& condition : where.expressions) result.push_back(condition->statement());
    return result;
}

// Gives the identity of the stored conditions. Comparing two such lists shows whether an operation
// kept the same objects, which texts() cannot tell. The pointers own nothing.
std::vector<const Expression*> addresses(const WherePart& where) {
    std::vector<const Expression*> result;
    for (const auto& condition : where.expressions) result.push_back(condition.get());
    return result;
}

using WhereReports = quor::test::RecordedReports<>;

TEST(WherePartConstruction, ListsConditionsBottomFirstAndAddsOnTop) {
    Expression listed{"b", Expression("c")};
    WherePart where{Expression("a"), listed};
    where.addExpression(Expression("d"));
    EXPECT_THAT(texts(where), ElementsAre("a", "bc", "d"));
    // Equality looks at the elements, not just the text: a condition flattened to the single text
    // "bc" would pass the check above and fail here.
    EXPECT_EQ(*where.expressions[1], (Expression{"b", Expression("c")}));
    EXPECT_EQ(listed, (Expression{"b", Expression("c")})) << "a listed lvalue is copied, not moved";
    EXPECT_TRUE(WherePart().expressions.empty());
}

TEST(WherePartConstruction, CopiesOwnTheirConditionsAndMovesHandThemOver) {
    const WherePart original{Expression("a"), Expression{"b", Expression("c")}};

    WherePart copy = original;
    ASSERT_EQ(copy.expressions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy.expressions[i].get(), original.expressions[i].get());
        EXPECT_EQ(*copy.expressions[i], *original.expressions[i]);
    }
    // If the copy shared its conditions with the original, the original would now read "a OR z"
    // instead of "a".
    copy.expressions[0]->elements.emplace_back(" OR z");
    EXPECT_THAT(texts(original), ElementsAre("a", "bc"));

    WherePart assigned{Expression("old")};
    assigned = original;
    EXPECT_THAT(texts(assigned), ElementsAre("a", "bc"));
    EXPECT_NE(assigned.expressions[0].get(), original.expressions[0].get());
    // Self-assignment through a second name: an assignment that cleared its own list before
    // copying would lose both conditions here.
    const WherePart& alias = assigned;
    assigned = alias;
    EXPECT_THAT(texts(assigned), ElementsAre("a", "bc"));

    // Recorded before the move, since the moved-to part has to hold these very objects and not
    // equal new ones.
    const std::vector<const Expression*> before = addresses(copy);
    const WherePart moved = std::move(copy);
    EXPECT_EQ(addresses(moved), before) << "moving touched the conditions";
}

struct RenderCase {
    const char* name;
    std::vector<Expression> conditions;
    std::string text;
};

class WherePartRendering : public quor::test::RecordedReports<quor::test::CaseTest<RenderCase>> {};

// Asked on every rendering, so the count is the same whether the part is empty or not.
TEST_P(WherePartRendering, JoinsConditionsWithAndAndAsksOnce) {
    WherePart where;
    for (const Expression& condition : GetParam().conditions) where.addExpression(condition);
    EXPECT_EQ(where.statement(), GetParam().text);
    EXPECT_EQ(enabledQueries, 1);
    EXPECT_THAT(reports, IsEmpty());
}

// The separator depends on position, not content: an empty first condition still gets " AND "
// after it, which leaves two spaces in "WHERE  AND b". No parentheses are added, so "a OR b" next
// to "c" keeps SQL's own precedence. A valueless element adds no text, so {"y", valueless, " > 2"}
// reads "y > 2".
INSTANTIATE_TEST_SUITE_P(
    Cases, WherePartRendering,
    testing::Values(
        RenderCase{"OneCondition", {Expression("a")}, "WHERE a"},
        RenderCase{"ThreeConditions",
                   {Expression("a"), Expression("b"), Expression("c")},
                   "WHERE a AND b AND c"},
        RenderCase{"EmptyFirstCondition", {Expression()}, "WHERE "},
        RenderCase{"EmptyThenCondition", {Expression(""), Expression("b")}, "WHERE  AND b"},
        RenderCase{"NoParentheses", {Expression("a OR b"), Expression("c")}, "WHERE a OR b AND c"},
        RenderCase{"ConditionsOfSeveralElements",
                   {Expression{"x", " = ", Expression("1")},
                    Expression{"y", quor::test::valuelessElement(), " > 2"}},
                   "WHERE x = 1 AND y > 2"}),
    quor::test::CaseName());

// With no conditions there is no trailing space, unlike a part holding one empty condition, which
// renders as "WHERE ".
TEST_F(WhereReports, EmptyPartRendersWhereAloneAndIsReportedWhenEnabled) {
    expectRendering(WherePart(), "WHERE", {WhereReport()}, 1);
}

// The count grows by one per call even while there is nothing to report; only the third call, made
// after the list is cleared, adds a report.
TEST_F(WhereReports, GetExpressionsGivesTheListItselfAndAsksOnEveryCall) {
    WherePart where{Expression("a")};
    EXPECT_EQ(&where.getExpressions(), &where.expressions);
    EXPECT_EQ(&where.getExpressions(), &where.expressions);
    EXPECT_EQ(enabledQueries, 2);
    EXPECT_THAT(reports, IsEmpty());

    where.expressions.clear();
    EXPECT_TRUE(where.getExpressions().empty());
    EXPECT_EQ(enabledQueries, 3);
    EXPECT_THAT(reports, ElementsAre(WhereReport()));
}

// Conditions are listed bottom first. Each operator stands for one merge, which shortens the list
// by one, so three conditions and two operators leave one entry in merged.
struct MergeCase {
    const char* name;
    std::vector<std::string> conditions;
    std::vector<std::string> operators;  // applied in turn
    std::vector<std::string> merged;
    std::string text;
};

class WherePartMerge : public quor::test::RecordedReports<quor::test::CaseTest<MergeCase>> {};

TEST_P(WherePartMerge, FoldsTheTopTwoIntoOneParenthesisedText) {
    WherePart where;
    for (const std::string& condition : GetParam().conditions) {
        where.addExpression(Expression(condition));
    }
    // A copy of the case's operator, passed as an rvalue and then read back, to show that
    // mergeExpression leaves the caller's string as it was.
    for (std::string op : GetParam().operators) {
        const std::string given = op;
        EXPECT_TRUE(where.mergeExpression(std::move(op)));
        EXPECT_EQ(op, given) << "the operator text was taken";
    }
    EXPECT_THAT(texts(where), testing::ElementsAreArray(GetParam().merged));
    // Has to come before statement(), which asks once itself and would raise the count to 1.
    EXPECT_EQ(enabledQueries, 0) << "merging plain texts asked for reports";
    EXPECT_EQ(where.statement(), GetParam().text);
}

// The operator goes in verbatim, so the caller supplies its spaces: "OR" gives "(aORb)". The lower
// condition becomes the left operand. In FoldsFromTheTop, a, b, c with " AND " becomes a, "(b AND
// c)", and " OR " then gives "(a OR (b AND c))".
INSTANTIATE_TEST_SUITE_P(
    Cases, WherePartMerge,
    testing::Values(
        MergeCase{"SpacedOperator", {"a", "b"}, {" OR "}, {"(a OR b)"}, "WHERE (a OR b)"},
        MergeCase{"BareOperatorIsNotPadded", {"a", "b"}, {"OR"}, {"(aORb)"}, "WHERE (aORb)"},
        MergeCase{"EmptyOperator", {"a", "b"}, {""}, {"(ab)"}, "WHERE (ab)"},
        MergeCase{"OnlyTheTopTwo",
                  {"a", "b", "c"},
                  {" AND "},
                  {"a", "(b AND c)"},
                  "WHERE a AND (b AND c)"},
        MergeCase{"FoldsFromTheTop",
                  {"a", "b", "c"},
                  {" AND ", " OR "},
                  {"(a OR (b AND c))"},
                  "WHERE (a OR (b AND c))"},
        MergeCase{"EmptyConditions", {"", ""}, {" OR "}, {"( OR )"}, "WHERE ( OR )"}),
    quor::test::CaseName());

TEST_F(WhereReports, MergeKeepsOnlyTheTextOfTheMergedConditions) {
    const SelectPart subquery{std::nullopt, {"id"}, FromPart{{{{}, "t", {}}}}, std::nullopt};
    WherePart where{Expression{"x", Expression(" = 1")},
                    Expression{"id IN (", subquery, ")", quor::test::valuelessElement()}};
    EXPECT_TRUE(where.mergeExpression(" OR "));
    ASSERT_EQ(where.expressions.size(), 1u);
    const Expression& merged = *where.expressions[0];
    EXPECT_EQ(merged, Expression("(x = 1 OR id IN (SELECT id FROM t))"));
    // This expression has the same text in three elements, so the inequality proves that the merge
    // leaves one single text element.
    EXPECT_NE(merged, (Expression{"(x = 1", " OR ", "id IN (SELECT id FROM t))"}));

    WherePart noElements{Expression(), Expression()};
    EXPECT_TRUE(noElements.mergeExpression(" OR "));
    EXPECT_EQ(*noElements.expressions[0], Expression("( OR )"));
}

// The false return is the only signal for too few conditions. The address check shows that a lone
// condition stays the same object and is not replaced by an equal one.
TEST_F(WhereReports, MergeWithFewerThanTwoConditionsChangesNothingAndAsksNothing) {
    WherePart empty;
    EXPECT_FALSE(empty.mergeExpression(" AND "));
    EXPECT_TRUE(empty.expressions.empty());

    WherePart single{Expression("a")};
    const Expression* only = single.expressions[0].get();
    EXPECT_FALSE(single.mergeExpression(" AND "));
    ASSERT_EQ(single.expressions.size(), 1u);
    EXPECT_EQ(single.expressions[0].get(), only);
    EXPECT_EQ(*only, Expression("a"));

    EXPECT_EQ(enabledQueries, 0);
    EXPECT_THAT(reports, IsEmpty());
}

// A sub-query with no columns is reported while the merge renders it; the WHERE part inside the
// lower one is reported too. The upper condition is rendered first.
TEST_F(WhereReports, MergeReportsSubqueryFaultsTopConditionFirst) {
    WherePart where{
        Expression{"x IN (", SelectPart{std::nullopt, {"x"}, std::nullopt, WherePart()}, ")"},
        Expression{"y IN (", SelectPart{}, ")"}};
    EXPECT_TRUE(where.mergeExpression(" AND "));
    EXPECT_THAT(texts(where), ElementsAre("(x IN (SELECT x WHERE) AND y IN (SELECT ))"));
    EXPECT_THAT(reports, ElementsAre(SelectReport(), WhereReport()));
}

// Rendering can fail only when memory runs out, which a test cannot arrange at the right
// moment; a report hook that throws makes rendering a sub-query fail at the same point instead.
struct StrongGuaranteeCase {
    const char* name;
    std::size_t failingEntry;  // which of the top two holds the failing sub-query
};

class WherePartMergeFailure
    : public quor::test::RecordedReports<quor::test::CaseTest<StrongGuaranteeCase>> {};

TEST_P(WherePartMergeFailure, LeavesThePartAsItWas) {
    // SelectPart{} has no columns, so rendering it raises a report, and the exception leaves
    // mergeExpression from the middle of its work.
    quor::assert::Assert::setHooks(nullptr, [](const quor::assert::AssertInfo&) {
        throw std::runtime_error("stands in for an allocation failure");
    });
    // The merge takes indexes 1 and 2. A failingEntry of 0 puts the sub-query at index 1, and 1
    // puts it at index 2; index 0 must stay untouched either way.
    WherePart where{Expression("a"), Expression{"b", Expression("c")}, Expression("d")};
    where.expressions[1 + GetParam().failingEntry]->elements.emplace_back(SelectPart{});
    // A deep copy for comparing contents, because a condition changed in place would keep its
    // address and pass the address check.
    const WherePart before = where;
    const std::vector<const Expression*> entries = addresses(where);

    EXPECT_THROW(where.mergeExpression(" OR "), std::runtime_error);
    EXPECT_EQ(addresses(where), entries);
    ASSERT_EQ(where.expressions.size(), before.expressions.size());
    for (std::size_t i = 0; i < before.expressions.size(); ++i) {
        EXPECT_EQ(*where.expressions[i], *before.expressions[i]) << "entry " << i;
    }

    // With a hook that merely swallows the report, the same merge on the same part succeeds, so
    // the failed attempt left it usable. Three entries become two, and the bottom one keeps its
    // address.
    quor::assert::Assert::setHooks(nullptr, [](const quor::assert::AssertInfo&) {});
    EXPECT_TRUE(where.mergeExpression(" OR "));
    ASSERT_EQ(where.expressions.size(), 2u);
    EXPECT_EQ(where.expressions[0].get(), entries[0]);
}

// Both positions matter because the upper condition is rendered first: a failure in the lower one
// comes when the upper text already exists.
INSTANTIATE_TEST_SUITE_P(Cases, WherePartMergeFailure,
                         testing::Values(StrongGuaranteeCase{"InLowerCondition", 0},
                                         StrongGuaranteeCase{"InUpperCondition", 1}),
                         quor::test::CaseName());

}  // namespace
