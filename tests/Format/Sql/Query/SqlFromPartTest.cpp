/*
 * Checks the text, the reports and the equality of a FROM part at three levels: the whole part,
 * one item in it, and the join constraint of an item. Rendering cases list the exact text together
 * with the expected reports, and the recording fixture also counts how often the code asks whether
 * reporting is enabled. Operators on the first item and empty USING lists are written or left out
 * without failing, and are reported. Equality is tested by one shared template used for all three
 * types, which also requires that comparing asks nothing.
 */
#include "Format/Sql/Query/SqlFromPart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "NamedCases.h"
#include "RecordedReports.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::JoinConstraint;
using quor::db::sql::query::JoinOperator;
using quor::test::JoinOperatorReport;
using quor::test::Report;
using quor::test::UsingReport;
using testing::ElementsAre;

using Item = FromPart::Item;
using Using = JoinConstraint::Using;
using Ops = std::vector<JoinOperator>;
using Reports = std::vector<testing::Matcher<const Report&>>;

// Short names for the operators keep the brace lists in the tables readable; Join is the plain
// word JOIN, which the cases list separately from words such as LEFT.
constexpr JoinOperator Natural = JoinOperator::Natural;
constexpr JoinOperator Left = JoinOperator::Left;
constexpr JoinOperator Outer = JoinOperator::Outer;
constexpr JoinOperator Inner = JoinOperator::Inner;
constexpr JoinOperator Cross = JoinOperator::Cross;
constexpr JoinOperator Join = JoinOperator::Join;
// Two values used as operators without a word, one above zero and one below, so that a word lookup
// checking just its upper bound would be caught by -1.
constexpr JoinOperator Unknown = static_cast<JoinOperator>(99);
constexpr JoinOperator Negative = static_cast<JoinOperator>(-1);

// The signed 32-bit underlying type can represent the out-of-range values 98, 99 and -1 used here,
// so casting them is well defined.
static_assert(std::is_same_v<std::underlying_type_t<JoinOperator>, std::int32_t>);
// A constraint can hold a whole expression tree and a FROM part holds a list of items; moves that
// cannot throw let containers relocate them without copying those trees.
static_assert(std::is_nothrow_move_constructible_v<JoinConstraint>);
static_assert(std::is_nothrow_move_constructible_v<FromPart>);
// Callers write `{ops, "t", Expression(...)}` and `{ops, "t", Using{{"id"}}}`.
static_assert(std::is_convertible_v<Expression, JoinConstraint>);
static_assert(std::is_convertible_v<Using, JoinConstraint>);

// Fixes the variant order the other tests rely on: 0 for no constraint, 1 for ON with an
// Expression, 2 for USING with column names.
TEST(JoinConstraintConstruction, HoldsTheFormItWasBuiltFrom) {
    EXPECT_EQ(JoinConstraint().value.index(), 0u);
    const JoinConstraint on(Expression("a = b"));
    // The assertion on the index guards the std::get that follows, which throws if another form is
    // held.
    ASSERT_EQ(on.value.index(), 1u);
    EXPECT_EQ(std::get<1>(on.value), Expression("a = b"));
    const JoinConstraint usingColumns(Using{{"a", "b"}});
    ASSERT_EQ(usingColumns.value.index(), 2u);
    EXPECT_THAT(std::get<2>(usingColumns.value).columns, ElementsAre("a", "b"));
}

// Each case gives the text, the reports made with reports enabled, and how often the part asks:
// the same number whether the answer is yes or no.
struct RenderCase {
    const char* name;
    FromPart from;
    std::string text;
    Reports reports;
    // Can exceed the number of reports, because a part with items asks once even when nothing is
    // wrong with it.
    int queries;
};

class FromPartRendering : public quor::test::RecordedReports<quor::test::CaseTest<RenderCase>> {};

// The four expectations go to expectRendering together, so text, reports and question count are
// checked for the same part.
TEST_P(FromPartRendering, WritesEachItemAfterOneSpace) {
    const RenderCase& c = GetParam();
    expectRendering(c.from, c.text, c.reports, c.queries);
}

// The question count is 0 without items; otherwise it is 1 for the part plus 1 for each empty
// USING list. EmptyUsingInEveryItem therefore asks 1 + 2 = 3 times and reports twice. On a first
// item with both faults, the operator report comes before the USING report. Items are separated by
// a space and never by a comma, as "FROM a b" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromPartRendering,
    testing::Values(
        RenderCase{"NoItems", FromPart{}, "", {}, 0},
        RenderCase{"OneTable", FromPart{{{{}, "t", {}}}}, "FROM t", {}, 1},
        RenderCase{
            "NoCommaBetweenItems", FromPart{{{{}, "a", {}}, {{}, "b", {}}}}, "FROM a b", {}, 1},
        RenderCase{"JoinsWithOnAndUsing",
                   FromPart{{{{}, "t1", {}},
                             {{Inner, Join}, "t2", Expression("t1.id = t2.id")},
                             {{Left, Join}, "t3", Using{{"id"}}}}},
                   "FROM t1 INNER JOIN t2 ON t1.id = t2.id LEFT JOIN t3 USING (id)",
                   {},
                   1},
        RenderCase{"OperatorsOnFirstItemAreWritten",
                   FromPart{{{{Left, Join}, "t", {}}}},
                   "FROM LEFT JOIN t",
                   {JoinOperatorReport()},
                   1},
        RenderCase{"OperatorsOnLaterItemsAreNotChecked",
                   FromPart{{{{}, "a", {}}, {{Join}, "b", {}}, {{Cross, Join}, "c", {}}}},
                   "FROM a JOIN b CROSS JOIN c",
                   {},
                   1},
        RenderCase{"EmptyUsingOnFirstItem",
                   FromPart{{{{Join}, "t", Using{}}}},
                   "FROM JOIN t",
                   {JoinOperatorReport(), UsingReport()},
                   2},
        RenderCase{"EmptyUsingInEveryItem",
                   FromPart{{{{}, "a", Using{}}, {{Join}, "b", Using{}}}},
                   "FROM a JOIN b",
                   {UsingReport(), UsingReport()},
                   3},
        RenderCase{"EmptyTableOnly", FromPart{{{{}, "", {}}}}, "FROM ", {}, 1},
        RenderCase{"SubqueryTextAsTable",
                   FromPart{{{{}, "(SELECT id FROM t) AS s", {}}}},
                   "FROM (SELECT id FROM t) AS s",
                   {},
                   1}),
    quor::test::CaseName());

// Has no question count of its own: an item asks exactly as often as it reports, so the length of
// the report list serves for both.
struct ItemCase {
    const char* name;
    Item item;
    std::string text;
    Reports reports;
};

class FromPartItemRendering : public quor::test::RecordedReports<quor::test::CaseTest<ItemCase>> {};

// Only an empty USING list asks, and only it is reported.
TEST_P(FromPartItemRendering, WritesOperatorsTableAndConstraint) {
    const ItemCase& c = GetParam();
    // Renders the item directly, outside a FROM part, so the check for operators on a first item
    // plays no role here: a lone item starting with JOIN is not reported.
    EXPECT_EQ(c.item.statement(), c.text);
    EXPECT_THAT(reports, testing::ElementsAreArray(c.reports));
    EXPECT_EQ(enabledQueries, static_cast<int>(c.reports.size()));
}

// A space goes in front of a word or table once something has been written, even if the word
// itself is empty. {Left, Unknown, Join} gives "LEFT", a space, nothing, a space and "JOIN", hence
// two spaces, while a leading unknown operator leaves no space behind. An empty USING list drops
// its keyword and the space before it, but ON with an empty expression keeps "ON ".
INSTANTIATE_TEST_SUITE_P(
    Cases, FromPartItemRendering,
    testing::Values(
        ItemCase{"TableAlone", {{}, "t1", {}}, "t1", {}},
        ItemCase{"InnerJoinOn",
                 {{Inner, Join}, "t2", Expression("t1.id = t2.id")},
                 "INNER JOIN t2 ON t1.id = t2.id",
                 {}},
        ItemCase{
            "LeftJoinUsing", {{Left, Join}, "t3", Using{{"id"}}}, "LEFT JOIN t3 USING (id)", {}},
        ItemCase{"UsingSeveralColumns", {{}, "t", Using{{"a", "b", "c"}}}, "t USING (a,b,c)", {}},
        ItemCase{
            "AllWords", {{Natural, Left, Outer, Join}, "t", {}}, "NATURAL LEFT OUTER JOIN t", {}},
        ItemCase{"WordsInListOrder", {{Join, Left}, "t", {}}, "JOIN LEFT t", {}},
        ItemCase{"Cross", {{Cross, Join}, "t", {}}, "CROSS JOIN t", {}},
        ItemCase{"OperatorsWithEmptyTable", {{Join}, "", {}}, "JOIN ", {}},
        ItemCase{"OnWithEmptyExpression", {{}, "t", Expression()}, "t ON ", {}},
        ItemCase{"OnIsWrittenAsRendered",
                 {{}, "t", Expression{"a", Expression(" = "), "b"}},
                 "t ON a = b",
                 {}},
        ItemCase{"EmptyUsingIsLeftOut", {{Join}, "t", Using{}}, "JOIN t", {UsingReport()}},
        ItemCase{"UsingEmptyNames", {{}, "t", Using{{"", ""}}}, "t USING (,)", {}},
        // A value without a word still takes part in the spacing around it.
        ItemCase{"UnknownOperatorAlone", {{Unknown}, "t", {}}, "t", {}},
        ItemCase{"UnknownOperatorFirst", {{Negative, Join}, "t", {}}, "JOIN t", {}},
        ItemCase{"UnknownOperatorBetween", {{Left, Unknown, Join}, "t", {}}, "LEFT  JOIN t", {}},
        ItemCase{"UnknownOperatorLast", {{Left, Unknown}, "t", {}}, "LEFT  t", {}}),
    quor::test::CaseName());

using FromPartReports = quor::test::RecordedReports<>;

// Renders the valid forms first and checks that the counter is still 0, then the empty USING list,
// which asks once.
TEST_F(FromPartReports, ConstraintRendersItsFormAndOnlyAnEmptyUsingAsks) {
    EXPECT_EQ(JoinConstraint().statement(), "");
    EXPECT_EQ(JoinConstraint(Expression("x")).statement(), "ON x");
    EXPECT_EQ(JoinConstraint(Expression()).statement(), "ON ");
    EXPECT_EQ(JoinConstraint(Using{{"id"}}).statement(), "USING (id)");
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces; without them "a" and "b" would land in different arguments.
    EXPECT_EQ((Using{{"a", "b"}}.statement()), "USING (a,b)");
    EXPECT_EQ(enabledQueries, 0);

    expectRendering(JoinConstraint(Using{}), "", {UsingReport()}, 1);
    // The bare list gives the same text, report and count as the constraint holding it, so the
    // wrapper adds no question of its own.
    expectRendering(Using{}, "", {UsingReport()}, 1);
}

// One shape for all three part types. Both sides convert implicitly, so a constraint case can pass
// an Expression or a Using directly.
template <typename T>
struct EqualityCase {
    const char* name;
    T left;
    T right;
    bool equal;
};

// Comparing is never a rendering: parts that would be reported compare silently.
template <typename T>
class Equality : public quor::test::RecordedReports<quor::test::CaseTest<EqualityCase<T>>> {
protected:
    // Compares in both orders and with both operators, then requires a question count of 0. A
    // comparison that rendered its operands and compared the text would fail on the cases with an
    // empty USING list.
    void check() {
        // The base class depends on T, so its members are not found by plain name lookup; `this->`
        // delays the lookup until the template is instantiated.
        const EqualityCase<T>& c = this->GetParam();
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        EXPECT_EQ(this->enabledQueries, 0);
    }
};

using JoinConstraintEquality = Equality<JoinConstraint>;
// TEST_P needs a concrete fixture class, so each type gets an alias and a short body that calls
// the shared check.
TEST_P(JoinConstraintEquality, SameFormWithEqualContent) {
    check();
}
// The form counts before the content: no constraint, an empty ON and an empty USING list all
// differ from one another. Column lists are compared by order, length and bytes, so (a, b) differs
// from (b, a) and "id" from "ID".
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinConstraintEquality,
    testing::Values(
        EqualityCase<JoinConstraint>{"BothNone", {}, {}, true},
        EqualityCase<JoinConstraint>{"EqualOn", Expression("x"), Expression("x"), true},
        EqualityCase<JoinConstraint>{"OnComparesStructure", Expression("ab"), Expression{"a", "b"},
                                     false},
        EqualityCase<JoinConstraint>{"EqualUsing", Using{{"a", "b"}}, Using{{"a", "b"}}, true},
        EqualityCase<JoinConstraint>{"EmptyUsing", Using{}, Using{}, true},
        EqualityCase<JoinConstraint>{"UsingOrderMatters", Using{{"a", "b"}}, Using{{"b", "a"}},
                                     false},
        EqualityCase<JoinConstraint>{"UsingLengthMatters", Using{{"a"}}, Using{{"a", "b"}}, false},
        EqualityCase<JoinConstraint>{"UsingNameBytes", Using{{"id"}}, Using{{"ID"}}, false},
        EqualityCase<JoinConstraint>{"OnVersusUsing", Expression("id"), Using{{"id"}}, false},
        EqualityCase<JoinConstraint>{"NoneVersusEmptyOn", {}, Expression(), false},
        EqualityCase<JoinConstraint>{"NoneVersusEmptyUsing", {}, Using{}, false}),
    quor::test::CaseName());

using ItemEquality = Equality<Item>;
TEST_P(ItemEquality, SameOperatorsTableAndConstraint) {
    check();
}
// Operators are compared by value, not by the word they write. The unknown values 99 and 98 both
// render as nothing, yet items holding them differ, and 99 equals itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemEquality,
    testing::Values(
        EqualityCase<Item>{
            "Equal", {{Left, Join}, "t", Using{{"id"}}}, {{Left, Join}, "t", Using{{"id"}}}, true},
        EqualityCase<Item>{
            "OperatorOrder", {{Join, Left}, "t", {}}, {{Left, Join}, "t", {}}, false},
        EqualityCase<Item>{"OperatorCount", {{Join}, "t", {}}, {{Join, Join}, "t", {}}, false},
        EqualityCase<Item>{"SameUnknownOperator", {{Unknown}, "t", {}}, {{Unknown}, "t", {}}, true},
        EqualityCase<Item>{"DifferentUnknownOperators",
                           {{Unknown}, "t", {}},
                           {{static_cast<JoinOperator>(98)}, "t", {}},
                           false},
        EqualityCase<Item>{"Table", {{}, "t", {}}, {{}, "t ", {}}, false},
        EqualityCase<Item>{
            "Constraint", {{}, "t", Expression("a")}, {{}, "t", Expression("b")}, false},
        // Would be reported if rendered.
        EqualityCase<Item>{"EmptyUsingNeverAsks", {{}, "t", Using{}}, {{}, "t", Using{}}, true}),
    quor::test::CaseName());

using FromPartEquality = Equality<FromPart>;
TEST_P(FromPartEquality, SameItemsInOrder) {
    check();
}
// Both the order and the number of items matter. OnCondition differs although both sides render
// "x", since one expression has a single element and the other has a second, empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromPartEquality,
    testing::Values(
        EqualityCase<FromPart>{"BothEmpty", {}, {}, true},
        EqualityCase<FromPart>{"Equal",
                               {{{{Left, Join}, "t", {}}, {{Join}, "u", Expression("x")}}},
                               {{{{Left, Join}, "t", {}}, {{Join}, "u", Expression("x")}}},
                               true},
        EqualityCase<FromPart>{
            "ItemOrder", {{{{}, "a", {}}, {{}, "b", {}}}}, {{{{}, "b", {}}, {{}, "a", {}}}}, false},
        EqualityCase<FromPart>{
            "ItemCount", {{{{}, "a", {}}}}, {{{{}, "a", {}}, {{}, "a", {}}}}, false},
        EqualityCase<FromPart>{"EmptyVersusOneItem", {}, {{{{}, "", {}}}}, false},
        EqualityCase<FromPart>{"OnCondition",
                               {{{{}, "a", {}}, {{Join}, "t", Expression("x")}}},
                               {{{{}, "a", {}}, {{Join}, "t", Expression{"x", ""}}}},
                               false}),
    quor::test::CaseName());

}  // namespace
