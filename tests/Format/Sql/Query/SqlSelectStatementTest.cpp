/*
 * Checks the text that SelectStatement::statement() writes, the reports it makes on the way, and
 * how statements compare, copy and move. One parameterised suite pairs a statement with its text
 * and reports, a second pairs two statements that must differ, and a third tries a parameter name
 * as limit and offset at once. Most statements start from the same select part, so a case shows
 * only the clause it is about. The report matchers take their line from constants of
 * SelectStatement and the rest from literals here. Plain tests at the end cover construction and
 * equality.
 */
#include "Format/Sql/Query/SqlSelectStatement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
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
using quor::db::sql::query::JoinOperator;
using quor::db::sql::query::Order;
using quor::db::sql::query::OrderTerm;
using quor::db::sql::query::RowCount;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::SelectStatement;
using quor::db::sql::query::WherePart;
using quor::test::IsReport;
using quor::test::Report;
using quor::test::SelectReport;
using quor::test::WhereReport;

using Reports = std::vector<testing::Matcher<const Report&>>;

// The case with Order{7} below compiles only because the enum has a fixed underlying type, which
// makes 7 a valid value without an enumerator of its own.
static_assert(std::is_same_v<std::underlying_type_t<Order>, std::int32_t>);
// As an aggregate, OrderTerm can be written with its expression alone; the direction then takes
// its default, which the cases below see written as ASC.
static_assert(std::is_aggregate_v<OrderTerm>);
// A std::vector moves its elements when it grows only if their move cannot throw; otherwise it
// copies what can be copied, here whole trees of expressions.
static_assert(std::is_nothrow_move_constructible_v<SelectStatement>);
static_assert(std::is_nothrow_move_assignable_v<SelectStatement>);

// Builds the matcher for a report made by statement() itself. Function and path are fixed text,
// while the line is read from the constant passed in, so edits that shift lines in the header do
// not break the tests. Renaming the function or moving the header does.
testing::Matcher<const Report&> StatementReport(const char* message,
                                                const quor::assert::AssertInfo& constant) {
    return IsReport(message, "quor::db::sql::query::SelectStatement::statement",
                    "Source/Format/Sql/Query/SqlSelectStatement.h", constant.line);
}
testing::Matcher<const Report&> GroupingReport() {
    return StatementReport("SQL Syntax error: Empty entry in 'GROUP BY' statement",
                           SelectStatement::emptyGroupingReport);
}
testing::Matcher<const Report&> HavingReport() {
    return StatementReport("SQL Syntax error: Missing condition in 'HAVING' statement",
                           SelectStatement::emptyHavingReport);
}
testing::Matcher<const Report&> OrderingReport() {
    return StatementReport("SQL Syntax error: Empty entry in 'ORDER BY' statement",
                           SelectStatement::emptyOrderingReport);
}
// For an offset given as a number below zero. A limit has no counterpart: a negative limit is
// written as it is.
testing::Matcher<const Report&> OffsetReport() {
    return StatementReport("SQL Syntax error: Negative value in 'OFFSET' statement",
                           SelectStatement::negativeOffsetReport);
}
testing::Matcher<const Report&> LimitNameReport() {
    return StatementReport("SQL Syntax error: Malformed parameter in 'LIMIT' statement",
                           SelectStatement::malformedLimitReport);
}
// For an offset given as a name that is not a well-formed parameter; a negative number is matched
// by OffsetReport instead.
testing::Matcher<const Report&> OffsetNameReport() {
    return StatementReport("SQL Syntax error: Malformed parameter in 'OFFSET' statement",
                           SelectStatement::malformedOffsetReport);
}

// The select part shared by most cases. It renders as "SELECT code,count(*) FROM items" without a
// report, so a report in a case comes from the clauses added to it.
SelectPart part() {
    // The innermost braces are one entry of the FROM list: no join operator, the table, and no
    // join condition. The last empty braces leave the WHERE part out.
    return SelectPart{std::nullopt, {"code", "count(*)"}, FromPart{{{{}, "items", {}}}}, {}};
}

// A sub-query whose empty column list is reported each time it renders.
Expression reportingSubquery() {
    // Renders as "(SELECT  FROM t)", with two spaces where the column list would stand, and makes
    // one SelectReport each time.
    return Expression{"(", SelectPart{std::nullopt, {}, FromPart{{{{}, "t", {}}}}, {}}, ")"};
}

// The text with reports enabled, the reports in the order they are made, and how often the
// statement asks (the same count whether the answer is yes or no). Well-formed statements are
// also run on SQLite, in tests/Integration/BuiltStatementTest.cpp.
struct RenderCase {
    // Becomes part of the test's name through CaseName, so it has to be unique within the suite
    // and made of letters, digits or underscores.
    const char* name;
    SelectStatement statement;
    std::string text;
    // Compared in order, so two equal reports need two entries: EmptyTermsAreLeftOut lists
    // GroupingReport twice for its two empty terms.
    Reports reports;
    // In the cases below this comes to one for each SELECT rendered plus one for each report.
    // SubqueriesReportInTextOrder renders the outer SELECT and three sub-queries and makes six
    // reports, so 4 + 6 = 10.
    int queries;
};

// CaseTest supplies the RenderCase as the parameter, and RecordedReports is layered on top of it
// so that the reports made while a case renders can be compared.
class SelectStatementRendering
    : public quor::test::RecordedReports<quor::test::CaseTest<RenderCase>> {};

TEST_P(SelectStatementRendering, WritesEachPresentClauseOrItsFallback) {
    const RenderCase& c = GetParam();
    // Copied before rendering, to have a value to compare with afterwards. For the case with a
    // valueless element this also needs two such elements to compare equal.
    const SelectStatement before = c.statement;
    expectRendering(c.statement, c.text, c.reports, c.queries);
    EXPECT_EQ(c.statement, before) << "rendering changed the statement";
}

// The lowest value has no literal of its own, since the minus sign would be applied to
// 9223372036854775808, which does not fit in 64 signed bits.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The braces give select part, GROUP BY terms, HAVING condition, ORDER BY terms, limit and offset,
// in that order. SQLite's grammar takes OFFSET only after a LIMIT, and a negative limit means no
// bound, hence the LIMIT -1 when only an offset is written. That text depends on the offset
// surviving its check: with no limit and an offset of -1, neither clause appears.
// EmptyTermsAreLeftOut has GROUP BY terms empty, "a", empty: two reports, and "GROUP BY a" without
// a stray comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectStatementRendering,
    testing::Values(
        RenderCase{"SelectPartAlone",
                   {part(), {}, std::nullopt, {}, std::nullopt, std::nullopt},
                   "SELECT code,count(*) FROM items",
                   {},
                   1},
        RenderCase{"EveryClause",
                   {part(),
                    {Expression("code")},
                    Expression("count(*) > 1"),
                    {OrderTerm{Expression("code"), Order::Descending}},
                    20,
                    40},
                   "SELECT code,count(*) FROM items GROUP BY code HAVING count(*) > 1 "
                   "ORDER BY code DESC LIMIT 20 OFFSET 40",
                   {},
                   1},
        RenderCase{"TermsJoinedWithoutSpaces",
                   {part(),
                    {Expression("a"), Expression("b")},
                    std::nullopt,
                    {OrderTerm{Expression("x")}, OrderTerm{Expression("y"), Order::Descending}},
                    std::nullopt,
                    std::nullopt},
                   "SELECT code,count(*) FROM items GROUP BY a,b ORDER BY x ASC,y DESC",
                   {},
                   1},
        RenderCase{"UnknownOrderWritesNoDirection",
                   {part(),
                    {},
                    std::nullopt,
                    {OrderTerm{Expression("x"), Order{7}}},
                    std::nullopt,
                    std::nullopt},
                   "SELECT code,count(*) FROM items ORDER BY x",
                   {},
                   1},
        RenderCase{"OffsetWithoutLimit",
                   {part(), {}, std::nullopt, {}, std::nullopt, 5},
                   "SELECT code,count(*) FROM items LIMIT -1 OFFSET 5",
                   {},
                   1},
        RenderCase{"ExtremeNumbers",
                   {part(), {}, std::nullopt, {}, kMin, kMax},
                   "SELECT code,count(*) FROM items LIMIT -9223372036854775808 "
                   "OFFSET 9223372036854775807",
                   {},
                   1},
        RenderCase{"Parameters",
                   {part(), {}, std::nullopt, {}, ":limit", std::string("@offset")},
                   "SELECT code,count(*) FROM items LIMIT :limit OFFSET @offset",
                   {},
                   1},
        RenderCase{"OffsetParameterWithoutLimit",
                   {part(), {}, std::nullopt, {}, std::nullopt, "$skip"},
                   "SELECT code,count(*) FROM items LIMIT -1 OFFSET $skip",
                   {},
                   1},
        // A malformed limit is left out as if absent; the offset still needs its LIMIT -1.
        RenderCase{"MalformedLimitIsLeftOut",
                   {part(), {}, std::nullopt, {}, "limit", 5},
                   "SELECT code,count(*) FROM items LIMIT -1 OFFSET 5",
                   {LimitNameReport()},
                   2},
        RenderCase{"MalformedOffsetIsLeftOut",
                   {part(), {}, std::nullopt, {}, 20, ":offset;"},
                   "SELECT code,count(*) FROM items LIMIT 20",
                   {OffsetNameReport()},
                   2},
        RenderCase{"NegativeOffsetIsLeftOut",
                   {part(), {}, std::nullopt, {}, 20, -1},
                   "SELECT code,count(*) FROM items LIMIT 20",
                   {OffsetReport()},
                   2},
        RenderCase{"NegativeOffsetAloneLeavesNoLimit",
                   {part(), {}, std::nullopt, {}, std::nullopt, -1},
                   "SELECT code,count(*) FROM items",
                   {OffsetReport()},
                   2},
        RenderCase{"EmptyTermsAreLeftOut",
                   {part(),
                    {Expression(), Expression("a"), Expression("")},
                    std::nullopt,
                    {OrderTerm{Expression{"", ""}}, OrderTerm{Expression("x")}},
                    std::nullopt,
                    std::nullopt},
                   "SELECT code,count(*) FROM items GROUP BY a ORDER BY x ASC",
                   {GroupingReport(), GroupingReport(), OrderingReport()},
                   4},
        RenderCase{"OnlyEmptyTermsLeaveNoClause",
                   {part(),
                    {Expression()},
                    Expression(""),
                    {OrderTerm{Expression()}},
                    std::nullopt,
                    std::nullopt},
                   "SELECT code,count(*) FROM items",
                   {GroupingReport(), HavingReport(), OrderingReport()},
                   4},
        // Only a term of empty texts and valueless elements is empty; a nested part is not.
        RenderCase{"ValuelessTermIsEmptyNestedTermIsNot",
                   {part(),
                    {Expression{quor::test::valuelessElement(), ""}},
                    std::nullopt,
                    {OrderTerm{Expression{Expression::Element(Expression("x"))}}},
                    std::nullopt,
                    std::nullopt},
                   "SELECT code,count(*) FROM items ORDER BY x ASC",
                   {GroupingReport()},
                   2},
        // A sub-query's reports come where its text is, before the later clauses' reports.
        RenderCase{
            "SubqueriesReportInTextOrder",
            {SelectPart{std::nullopt,
                        {"a"},
                        FromPart{{{{}, "t", {}}, {{JoinOperator::Join}, "u", reportingSubquery()}}},
                        WherePart()},
             {reportingSubquery()},
             std::nullopt,
             {OrderTerm{reportingSubquery(), Order::Descending}, OrderTerm{Expression()}},
             std::nullopt,
             -3},
            "SELECT a FROM t JOIN u ON (SELECT  FROM t) WHERE GROUP BY (SELECT  FROM t) "
            "ORDER BY (SELECT  FROM t) DESC",
            {SelectReport(), WhereReport(), SelectReport(), SelectReport(), OrderingReport(),
             OffsetReport()},
            10}),
    quor::test::CaseName());

// A statement of `select` whose other members are given from the front; the rest are empty.
SelectStatement with(SelectPart select, std::vector<Expression> groupBy = {},
                     std::optional<Expression> having = std::nullopt,
                     std::vector<OrderTerm> orderBy = {},
                     std::optional<RowCount> limit = std::nullopt,
                     std::optional<RowCount> offset = std::nullopt) {
    // The parameters are already copies of their own, so moving them avoids copying each list a
    // second time. The braces are positional and must follow the order of the members.
    return SelectStatement{std::move(select),  std::move(groupBy), std::move(having),
                           std::move(orderBy), std::move(limit),   std::move(offset)};
}

// Two statements that differ in one member.
struct UnequalCase {
    // Names the member in which the two sides differ, and becomes part of the test's name.
    const char* name;
    SelectStatement left;
    SelectStatement right;
};

class SelectStatementInequality : public quor::test::CaseTest<UnequalCase> {};

// Each pair is compared in both directions, because an operator that looked only at the left
// side's lists could miss a difference one way round, as with one GROUP BY term against none.
TEST_P(SelectStatementInequality, AnyMemberMakesADifference) {
    const UnequalCase& c = GetParam();
    EXPECT_FALSE(c.left == c.right);
    EXPECT_FALSE(c.right == c.left);
    EXPECT_TRUE(c.left != c.right);
    // Without this line an operator== that always answered false would pass every case.
    EXPECT_TRUE(c.left == SelectStatement(c.left));
}

// Equality is by structure, not by the text written. An empty HAVING condition differs from an
// absent one, although neither puts a clause in the text; Expression("x") differs from
// Expression{"x", ""}, which has one element more; and a limit of 0 differs from no limit. The
// Offset case keeps the limit at 1 on both sides, so that only 2 against 3 can decide it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectStatementInequality,
    testing::Values(
        UnequalCase{"Select", with(part()),
                    with(SelectPart{std::nullopt, {"code"}, std::nullopt, std::nullopt})},
        UnequalCase{"GroupByLength", with(part(), {Expression("a")}), with(part())},
        UnequalCase{"GroupByTerm", with(part(), {Expression("a")}),
                    with(part(), {Expression("b")})},
        UnequalCase{"HavingPresence", with(part(), {}, Expression("")), with(part())},
        UnequalCase{"Having", with(part(), {}, Expression("x")),
                    with(part(), {}, Expression{"x", ""})},
        UnequalCase{
            "Order", with(part(), {}, std::nullopt, {OrderTerm{Expression("x")}}),
            with(part(), {}, std::nullopt, {OrderTerm{Expression("x"), Order::Descending}})},
        UnequalCase{"OrderByLength", with(part(), {}, std::nullopt, {OrderTerm{Expression("x")}}),
                    with(part())},
        UnequalCase{"OrderTerm", with(part(), {}, std::nullopt, {OrderTerm{Expression("x")}}),
                    with(part(), {}, std::nullopt, {OrderTerm{Expression("y")}})},
        UnequalCase{
            "SubqueryInOrderTerm",
            with(part(), {}, std::nullopt, {OrderTerm{Expression{"(", part(), ")"}}}),
            with(part(), {}, std::nullopt, {OrderTerm{Expression{"(", SelectPart{}, ")"}}})},
        UnequalCase{"LimitPresence", with(part(), {}, std::nullopt, {}, 0), with(part())},
        UnequalCase{"Offset", with(part(), {}, std::nullopt, {}, 1, 2),
                    with(part(), {}, std::nullopt, {}, 1, 3)},
        UnequalCase{"LimitParameter", with(part(), {}, std::nullopt, {}, ":a"),
                    with(part(), {}, std::nullopt, {}, ":b")},
        // The kind counts, not the text it would write.
        UnequalCase{"NumberOrName", with(part(), {}, std::nullopt, {}, 1, 1),
                    with(part(), {}, std::nullopt, {}, 1, "1")}),
    quor::test::CaseName());

// A parameter name goes into the text only when it is a named parameter that can hold nothing
// else; any other is reported for the limit and for the offset, and both are left out.
struct NameCase {
    const char* name;
    // Used as the limit and as the offset of one statement. Every case gives it text, never a
    // number, which the test relies on when it reads the name back.
    RowCount count;
    // Whether the name is expected in the text; if not, both clauses are missing and both are
    // reported.
    bool written;
};

class SelectStatementParameterName
    : public quor::test::RecordedReports<quor::test::CaseTest<NameCase>> {};

// One statement covers both positions, so a check applied to the limit but forgotten for the
// offset fails the case.
TEST_P(SelectStatementParameterName, IsWrittenOnlyWhenWellFormed) {
    const NameCase& c = GetParam();
    const SelectStatement statement{part(), {}, std::nullopt, {}, c.count, c.count};
    if (c.written) {
        // Alternative 1 of the value is the text. std::get throws if the count holds a number, so
        // a numeric case must not be added with written set to true.
        const std::string& name = std::get<1>(c.count.value);
        expectRendering(statement,
                        "SELECT code,count(*) FROM items LIMIT " + name + " OFFSET " + name, {}, 1);
    } else {
        // No LIMIT -1 is expected here, because the offset is dropped as well. The 3 is one for
        // the statement and one for each of the two reports.
        expectRendering(statement, "SELECT code,count(*) FROM items",
                        {LimitNameReport(), OffsetNameReport()}, 3);
    }
}

// The accepted names are ':', '@' or '$' followed by letters, digits, underscores or bytes beyond
// ASCII. The NonAscii literal is split because a hex escape takes every hex digit that follows, so
// the "e" would be read into \x9F. The two names with a NUL are built with an explicit length: as
// a plain C string, ":a\0b" would end after ":a" and be a well-formed name. The cast on nullptr
// selects the conversion from const char*.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectStatementParameterName,
    testing::Values(NameCase{"Colon", ":limit", true}, NameCase{"At", "@Page_2", true},
                    NameCase{"Dollar", "$9", true},
                    NameCase{"NonAscii",
                             ":gr\xC3\xB6\xC3\x9F"
                             "e",
                             true},
                    NameCase{"Empty", "", false},
                    NameCase{"NullPointer", static_cast<const char*>(nullptr), false},
                    NameCase{"PrefixAlone", ":", false}, NameCase{"NoPrefix", "limit", false},
                    NameCase{"Numbered", "?1", false}, NameCase{"Space", ":a b", false},
                    NameCase{"Quote", ":a'b", false},
                    NameCase{"Injection", ":n; DROP TABLE items; --", false},
                    NameCase{"Comment", ":n--", false},
                    NameCase{"Nul", std::string(":a\0b", 4), false},
                    NameCase{"NulPrefix", std::string("\0a", 2), false}),
    quor::test::CaseName());

// Braced terms that are temporaries keep their element lists, which moving hands over; named
// terms are copied and stay as they were.
TEST(SelectStatementConstruction, MovesBracedTemporariesAndCopiesNamedTerms) {
    Expression grouping("code");
    OrderTerm ordering{Expression("name"), Order::Descending};
    // The addresses have to be read before the moves below. A vector that is moved hands over its
    // buffer, so finding the same address afterwards proves that no element was copied.
    const Expression::Element* groupingList = grouping.elements.data();
    const Expression::Element* orderingList = ordering.expression.elements.data();
    // The elements of a std::initializer_list are const, so a list filled through one would copy
    // even from std::move, and the two address checks would fail.
    const SelectStatement moved{part(), {std::move(grouping)}, std::nullopt, {std::move(ordering)}};
    EXPECT_EQ(moved.groupBy.at(0).elements.data(), groupingList);
    EXPECT_EQ(moved.orderBy.at(0).expression.elements.data(), orderingList);

    const Expression key("code");
    const OrderTerm term{Expression("name")};
    // The same term is used twice, which shows that its first use did not empty it: the text must
    // hold "name ASC" both times.
    const SelectStatement copied{part(), {key}, std::nullopt, {term, term}};
    EXPECT_EQ(copied.statement(),
              "SELECT code,count(*) FROM items GROUP BY code ORDER BY name "
              "ASC,name ASC");
    // Compared with freshly built values, as a key or term that had been moved from would have
    // lost its elements.
    EXPECT_EQ(key, Expression("code"));
    EXPECT_EQ(term, OrderTerm{Expression("name")});
}

TEST(OrderTermEquality, KeyAndDirectionBothCount) {
    const OrderTerm term{Expression("x"), Order::Descending};
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments. The next line has no such comma and needs none.
    EXPECT_EQ(term, (OrderTerm{Expression("x"), Order::Descending}));
    EXPECT_NE(term, OrderTerm{Expression("x")});
    EXPECT_NE(term, (OrderTerm{Expression("y"), Order::Descending}));
}

TEST(SelectStatementEquality, StatementsBuiltAlikeAreEqual) {
    // Called anew for each operand, so that the two sub-queries are separate objects and equality
    // has to come from their content and not from a shared address.
    const auto build = [] {
        return SelectStatement{part(),
                               {Expression{"(", part(), ")"}},
                               Expression("count(*) > 1"),
                               {OrderTerm{Expression("code"), Order::Descending}},
                               20,
                               40};
    };
    // Both operators are asked, so that a != which is not the opposite of == shows up here for
    // equal statements, as it does above for unequal ones.
    EXPECT_TRUE(build() == build());
    EXPECT_FALSE(build() != build());
}

}  // namespace
