/*
 * Checks how a SELECT part is written as text, compared, copied and moved. Rendering cases go
 * through expectRendering with the wanted text, the reports in order and the number of enabled
 * queries, so a fault is pinned by its fallback text as well as by its report. Many equality cases
 * compare one shared `base` value with a copy that has a single change. The remaining tests call
 * getColumns by itself, edit copies to show that they are independent, and build a whole statement
 * from nested braces. The fixtures record reports as they are made, so a test that checks twice
 * has to clear the record in between.
 */
#include "Format/Sql/Query/SqlSelectPart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "NamedCases.h"
#include "RecordedReports.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::JoinConstraint;
using quor::db::sql::query::JoinOperator;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::WherePart;
using quor::test::JoinOperatorReport;
using quor::test::Report;
using quor::test::SelectReport;
using quor::test::UsingReport;
using quor::test::WhereReport;

using Quantifier = SelectPart::Quantifier;
using Reports = std::vector<testing::Matcher<const Report&>>;

constexpr Quantifier Distinct = Quantifier::Distinct;
constexpr Quantifier All = Quantifier::All;
// No enumerator has this value, yet the cast is well defined because the enum has a fixed
// underlying type that can hold 7.
constexpr Quantifier Unknown = static_cast<Quantifier>(7);

static_assert(std::is_same_v<std::underlying_type_t<Quantifier>, std::int32_t>);
// Being an aggregate is what lets the cases below give the members in order inside plain braces,
// without a constructor.
static_assert(std::is_aggregate_v<SelectPart>);
static_assert(std::is_aggregate_v<FromPart::Item>);
// A std::vector that grows moves its elements only if their move can't throw or they can't be
// copied. Losing this property would turn growth of a vector of parts into deep copies.
static_assert(std::is_nothrow_move_constructible_v<SelectPart>);
static_assert(std::is_nothrow_move_assignable_v<SelectPart>);
static_assert(std::is_copy_constructible_v<SelectPart>);

FromPart from(std::string table) {
    // The single item has no join operator, so it is a valid first table and causes no report. Its
    // join constraint is empty as well, so the text is just FROM and the table.
    return FromPart{{{{}, std::move(table), {}}}};
}

// The text with reports enabled, the reports in the order they are made, and how often the
// statement asks (the same count whether the answer is yes or no).
struct RenderCase {
    const char* name;
    SelectPart select;
    std::string text;
    Reports reports;
    // In these cases a FROM part with items asks once for its first item and a WHERE part asks
    // once, even when nothing is wrong, while a column list asks only when it is empty. WithWhere
    // therefore gives 2, and SubqueryInWhere gives 3: the outer FROM, the outer WHERE and the
    // inner FROM.
    int queries;
};

class SelectPartRendering : public quor::test::RecordedReports<quor::test::CaseTest<RenderCase>> {};

TEST_P(SelectPartRendering, WritesQuantifierColumnsAndPresentClauses) {
    const RenderCase& c = GetParam();
    // The snapshot has to be a separate deep copy. If it shared conditions with the rendered part,
    // a change made while rendering would show up in both and the comparison would still pass.
    const SelectPart before = c.select;
    expectRendering(c.select, c.text, c.reports, c.queries);
    EXPECT_EQ(c.select, before) << "rendering changed the part";
}

// Separators don't depend on the content around them. Columns are joined by a bare comma, so
// {"COUNT(*) AS n", " x ", ""} gives "COUNT(*) AS n, x ,": the space belongs to the second text
// and the last comma stands before the empty third. An absent FROM writes nothing, while a present
// but empty one still adds its space, as in "SELECT a ". NestedFaultsInRenderingOrder asks seven
// times: the outer columns, the outer FROM, the inner columns and WHERE, USING, the outer WHERE,
// and the columns of the sub-query inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectPartRendering,
    testing::Values(
        RenderCase{"ColumnsOnly",
                   {std::nullopt, {"a", "b"}, std::nullopt, std::nullopt},
                   "SELECT a,b",
                   {},
                   0},
        RenderCase{
            "OneColumn", {std::nullopt, {"a"}, std::nullopt, std::nullopt}, "SELECT a", {}, 0},
        RenderCase{"Distinct",
                   {Distinct, {"name"}, from("people"), std::nullopt},
                   "SELECT DISTINCT name FROM people",
                   {},
                   1},
        RenderCase{"All", {All, {"*"}, from("t"), std::nullopt}, "SELECT ALL * FROM t", {}, 1},
        RenderCase{"WithWhere",
                   {All, {"*"}, from("t"), WherePart{Expression("x > 1")}},
                   "SELECT ALL * FROM t WHERE x > 1",
                   {},
                   2},
        RenderCase{"WhereWithoutFrom",
                   {std::nullopt, {"1"}, std::nullopt, WherePart{Expression("0")}},
                   "SELECT 1 WHERE 0",
                   {},
                   1},
        RenderCase{"ColumnTextsUnchanged",
                   {std::nullopt, {"COUNT(*) AS n", " x ", ""}, std::nullopt, std::nullopt},
                   "SELECT COUNT(*) AS n, x ,",
                   {},
                   0},
        RenderCase{"UnknownQuantifierWritesNothing",
                   {Unknown, {"a"}, std::nullopt, std::nullopt},
                   "SELECT a",
                   {},
                   0},
        RenderCase{"NegativeQuantifierWritesNothing",
                   {static_cast<Quantifier>(-1), {"a"}, std::nullopt, std::nullopt},
                   "SELECT a",
                   {},
                   0},
        RenderCase{"NoColumns",
                   {std::nullopt, {}, from("t"), std::nullopt},
                   "SELECT  FROM t",
                   {SelectReport()},
                   2},
        RenderCase{"NoColumnsAfterQuantifier",
                   {Distinct, {}, std::nullopt, std::nullopt},
                   "SELECT DISTINCT ",
                   {SelectReport()},
                   1},
        RenderCase{"EmptyFromStillGetsItsSpace",
                   {std::nullopt, {"a"}, FromPart{}, std::nullopt},
                   "SELECT a ",
                   {},
                   0},
        RenderCase{"EmptyWhere",
                   {std::nullopt, {"a"}, std::nullopt, WherePart{}},
                   "SELECT a WHERE",
                   {WhereReport()},
                   1},
        RenderCase{
            "EveryFaultInRenderingOrder",
            {Distinct,
             {},
             FromPart{{{{JoinOperator::Left, JoinOperator::Join}, "t", JoinConstraint::Using{}}}},
             WherePart{}},
            "SELECT DISTINCT  FROM LEFT JOIN t WHERE",
            {SelectReport(), JoinOperatorReport(), UsingReport(), WhereReport()},
            4},
        RenderCase{
            "SubqueryInWhere",
            {std::nullopt,
             {"name"},
             from("people"),
             WherePart{Expression{
                 "id IN (", SelectPart{std::nullopt, {"id"}, from("orders"), std::nullopt}, ")"}}},
            "SELECT name FROM people WHERE id IN (SELECT id FROM orders)",
            {},
            3},
        // Sub-queries in an ON condition and in the WHERE part report where their text goes.
        RenderCase{
            "NestedFaultsInRenderingOrder",
            {std::nullopt,
             {},
             FromPart{
                 {{{}, "a", Expression{"(", SelectPart{std::nullopt, {}, {}, WherePart{}}, ")"}},
                  {{JoinOperator::Join}, "b", JoinConstraint::Using{}}}},
             WherePart{Expression{SelectPart{}}}},
            "SELECT  FROM a ON (SELECT  WHERE) JOIN b WHERE SELECT ",
            {SelectReport(), SelectReport(), WhereReport(), UsingReport(), SelectReport()},
            7},
        RenderCase{"FaultInSubqueryIsReported",
                   {std::nullopt,
                    {"a"},
                    std::nullopt,
                    WherePart{Expression{"EXISTS (", SelectPart{}, ")"}}},
                   "SELECT a WHERE EXISTS (SELECT )",
                   {SelectReport()},
                   2}),
    quor::test::CaseName());

struct EqualityCase {
    const char* name;
    SelectPart left;
    SelectPart right;
    bool equal;
};

// Comparing is never a rendering: parts that would be reported compare silently.
class SelectPartEquality : public quor::test::RecordedReports<quor::test::CaseTest<EqualityCase>> {
};

// Both operand orders are tried, so an operator that looks at only one side's optional members or
// list length is caught, and != has to agree with ==.
TEST_P(SelectPartEquality, ComparesMemberByMember) {
    const EqualityCase& c = GetParam();
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
    EXPECT_EQ(c.left != c.right, !c.equal);
    // This is stricter than finding no reports: it also fails if comparing renders a part and is
    // merely told that reports are disabled.
    EXPECT_EQ(enabledQueries, 0);
}

// Every member is set, and both lists have two different entries, so a case can reset, swap or
// drop something and be sure that the value really changes.
const SelectPart base{Distinct, {"a", "b"}, from("t"), WherePart{Expression("x"), Expression("y")}};

// The parameter is a plain function pointer, so only lambdas without captures fit and a change can
// reach nothing but its argument. It is applied to a copy, which leaves `base` intact for the
// other cases.
SelectPart changed(void (*change)(SelectPart&)) {
    SelectPart select = base;
    change(select);
    return select;
}

// Equality follows structure, not rendered text. An unknown quantifier and an absent one both
// write nothing but differ, and so do Expression("y") and Expression{"y", ""}, which has one
// element more. Conditions are held through pointers and must be compared by what they point to:
// BuiltAlikeWithTheirOwnWhereParts has equal conditions at different addresses and expects true.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectPartEquality,
    testing::Values(
        EqualityCase{"BothDefault", SelectPart{}, SelectPart{}, true},
        EqualityCase{"BuiltAlikeWithTheirOwnWhereParts",
                     base,
                     {Distinct, {"a", "b"}, from("t"), WherePart{Expression("x"), Expression("y")}},
                     true},
        EqualityCase{"QuantifierAbsent", base, changed([](SelectPart& s) { s.quantifier.reset(); }),
                     false},
        EqualityCase{"OtherQuantifier", base, changed([](SelectPart& s) { s.quantifier = All; }),
                     false},
        EqualityCase{"SameUnknownQuantifier",
                     SelectPart{Unknown, {"a"}, std::nullopt, std::nullopt},
                     SelectPart{Unknown, {"a"}, std::nullopt, std::nullopt}, true},
        // Both write no quantifier, yet they are different values.
        EqualityCase{"UnknownVersusAbsentQuantifier",
                     SelectPart{Unknown, {"a"}, std::nullopt, std::nullopt},
                     SelectPart{std::nullopt, {"a"}, std::nullopt, std::nullopt}, false},
        EqualityCase{"ColumnOrder", base,
                     changed([](SelectPart& s) { std::swap(s.columns[0], s.columns[1]); }), false},
        EqualityCase{"ColumnBytes", base, changed([](SelectPart& s) { s.columns[1] = "B"; }),
                     false},
        EqualityCase{"ColumnCount", base, changed([](SelectPart& s) { s.columns.pop_back(); }),
                     false},
        EqualityCase{"FromAbsentVersusEmpty", base,
                     changed([](SelectPart& s) { s.from.emplace(); }), false},
        EqualityCase{"FromAbsent", base, changed([](SelectPart& s) { s.from.reset(); }), false},
        EqualityCase{"FromItem", base,
                     changed([](SelectPart& s) { s.from->items[0].tableOrSubquery = "u"; }), false},
        EqualityCase{"WhereAbsent", base, changed([](SelectPart& s) { s.where.reset(); }), false},
        EqualityCase{"WhereAbsentVersusEmpty", SelectPart{}, SelectPart{{}, {}, {}, WherePart{}},
                     false},
        EqualityCase{"WhereEntryCount", base,
                     changed([](SelectPart& s) { s.where->expressions.pop_back(); }), false},
        EqualityCase{"WhereEntryOrder", base, changed([](SelectPart& s) {
                         // This swaps the two pointers, not the expressions behind them. The
                         // conditions remain the same as a set, so only a comparison in list order
                         // tells the parts apart.
                         std::swap(s.where->expressions[0], s.where->expressions[1]);
                     }),
                     false},
        EqualityCase{"WhereEntryStructure", base, changed([](SelectPart& s) {
                         *s.where->expressions[1] = Expression{"y", ""};
                     }),
                     false},
        EqualityCase{
            "SubqueryDeepInWhere",
            {std::nullopt,
             {"a"},
             std::nullopt,
             WherePart{Expression{SelectPart{std::nullopt, {"b"}, std::nullopt, std::nullopt}}}},
            {std::nullopt,
             {"a"},
             std::nullopt,
             WherePart{Expression{SelectPart{std::nullopt, {"c"}, std::nullopt, std::nullopt}}}},
            false},
        EqualityCase{"FaultyPartsCompareWithoutReports",
                     {std::nullopt,
                      {},
                      FromPart{{{{JoinOperator::Join}, "t", JoinConstraint::Using{}}}},
                      WherePart{}},
                     {std::nullopt,
                      {},
                      FromPart{{{{JoinOperator::Join}, "t", JoinConstraint::Using{}}}},
                      WherePart{}},
                     true}),
    quor::test::CaseName());

class SelectPartColumns : public quor::test::RecordedReports<> {};

// getColumns returns only the joined list: no SELECT, no quantifier and no later clause, even
// though the first part has them all.
TEST_F(SelectPartColumns, JoinsTheColumnsAloneAndReportsAnEmptyList) {
    const SelectPart part{
        Distinct, {"p.name", " x ", ""}, from("parts"), WherePart{Expression("x > 1")}};
    // The empty third text leaves a trailing comma. A list that holds an empty text is not an
    // empty list, so nothing is reported.
    EXPECT_EQ(part.getColumns(), "p.name, x ,");
    EXPECT_THAT(reports, testing::IsEmpty());

    EXPECT_EQ(SelectPart{}.getColumns(), "");
    EXPECT_THAT(reports, testing::ElementsAre(SelectReport()));

    // Without this the SELECT report from the call above would still be in the record and the last
    // check would fail.
    clearRecord();
    // With reports disabled the fault goes unreported, but the returned text must be the same as
    // before.
    enabled = false;
    EXPECT_EQ(SelectPart{}.getColumns(), "");
    EXPECT_THAT(reports, testing::IsEmpty());
}

TEST(SelectPartValue, CopiesAreDeepAndEqual) {
    const SelectPart original = base;
    SelectPart copy = original;
    EXPECT_EQ(copy, original);
    // An ASSERT rather than an EXPECT, because the lines below index both entries and must not run
    // if one is missing.
    ASSERT_EQ(copy.where->expressions.size(), 2u);
    // Equal values at different addresses show that the copy owns its conditions instead of
    // sharing the original's.
    EXPECT_NE(copy.where->expressions[0].get(), original.where->expressions[0].get());

    // Elements of one expression are joined without a separator, so "x" followed by " OR z"
    // becomes "x OR z". Editing through the pointer would reach the original too if the copy were
    // shallow.
    copy.where->expressions[0]->elements.emplace_back(" OR z");
    copy.from->items[0].joinConstraint = Expression("t.id = 1");
    EXPECT_NE(copy, original);
    // The original still gives its first text, with neither the added " OR z" nor the new ON
    // condition.
    EXPECT_EQ(original.statement(), "SELECT DISTINCT a,b FROM t WHERE x AND y");

    // Starting from a default part takes the copy assignment path, which could go wrong
    // independently of the copy constructor tested above.
    SelectPart assigned;
    assigned = copy;
    EXPECT_EQ(assigned, copy);
    EXPECT_EQ(assigned.statement(), "SELECT DISTINCT a,b FROM t ON t.id = 1 WHERE x OR z AND y");

    // The address is noted before the move because `assigned` must not be relied on afterwards.
    // The same address in `moved` means that ownership was handed over and no condition was
    // allocated again.
    const Expression* entry = assigned.where->expressions[1].get();
    const SelectPart moved = std::move(assigned);
    ASSERT_TRUE(moved.where.has_value());
    EXPECT_EQ(moved.where->expressions[1].get(), entry) << "moving touched the conditions";
}

// The way callers write statements: every part inline, in member order.
TEST(SelectPartValue, WholeStatementsAreBuiltFromBraces) {
    constexpr JoinOperator Inner = JoinOperator::Inner;
    constexpr JoinOperator Join = JoinOperator::Join;
    constexpr JoinOperator Left = JoinOperator::Left;
    const SelectPart recent{std::nullopt,
                            {"customer_id"},
                            from("orders"),
                            WherePart{Expression("placed > '2024-01-01'")}};
    // `recent` is a named constant, so the expression takes its own copy, and `recent` can be used
    // again in the vector at the end.
    WherePart where{Expression("c.city = 'Oslo'"), Expression{"c.id IN (", recent, ")"},
                    Expression{"o.total > ", Expression("100")}};
    where.mergeExpression(" OR ");
    // The FROM items show the three forms of a join constraint: none on the first table, an ON
    // condition, and a USING list of columns.
    const SelectPart select{
        Distinct,
        {"c.name", "o.total"},
        FromPart{{
            {{}, "customers AS c", {}},
            {{Inner, Join}, "orders AS o", Expression("o.customer_id = c.id")},
            {{Left, Join}, "regions", JoinConstraint::Using{{"region_id", "city"}}},
        }},
        std::move(where),
    };

    // The members are checked before the text, so a brace list that filled the wrong member shows
    // up as such and not just as a wrong string.
    EXPECT_EQ(select.quantifier, Distinct);
    EXPECT_EQ(select.columns, (std::vector<std::string>{"c.name", "o.total"}));
    ASSERT_TRUE(select.from.has_value());
    ASSERT_EQ(select.from->items.size(), 3u);
    // The index tells which alternative the braces chose: 1 is the ON expression and 2 the USING
    // list.
    EXPECT_EQ(select.from->items[1].joinConstraint.value.index(), 1u);
    EXPECT_EQ(select.from->items[2].joinConstraint.value.index(), 2u);
    ASSERT_TRUE(select.where.has_value());
    // mergeExpression joined the last two of the three conditions into one entry, with " OR "
    // between them and parentheses around them. The parentheses matter because the entries are
    // joined by AND, which binds tighter than OR.
    EXPECT_EQ(select.where->expressions.size(), 2u);
    EXPECT_EQ(select.statement(),
              "SELECT DISTINCT c.name,o.total FROM customers AS c INNER JOIN orders AS o ON "
              "o.customer_id = c.id LEFT JOIN regions USING (region_id,city) WHERE c.city = "
              "'Oslo' AND (c.id IN (SELECT customer_id FROM orders WHERE placed > '2024-01-01') "
              "OR o.total > 100)");

    // A brace list of whole parts copies each one in.
    const std::vector<SelectPart> statements{select, recent, SelectPart{}};
    EXPECT_EQ(statements[0], select);
    EXPECT_EQ(statements[1], recent);
}

}  // namespace
