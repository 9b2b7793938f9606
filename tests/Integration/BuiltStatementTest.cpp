// Statements assembled with the builder are run on a real database, the way a caller combines
// the two halves of the library: the rows that come back show that the text is SQL that means
// what the parts say.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Format/Sql/Query/SqlSelectPart.h"
#include "Format/Sql/Query/SqlSelectStatement.h"
#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlResult.h"
#include "NamedCases.h"
#include "Rows.h"
#include "Utils/Assert.h"

namespace {

namespace sql = quor::db::sql;
using sql::query::Expression;
using sql::query::FromPart;
using sql::query::JoinConstraint;
using sql::query::JoinOperator;
using sql::query::Order;
using sql::query::OrderTerm;
using sql::query::SelectPart;
using sql::query::SelectStatement;
using sql::query::WherePart;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

using quor::test::Rows;
using Row = std::vector<std::string>;

// Renders select parts and whole statements to text, runs that text on an in-memory database of
// customers, products and orders, and compares the rows with the expected ones. The base fixture
// turns each builder report into a test failure and creates the tables, and its run() takes a
// SelectPart through rendering and execution into the record type a test asks for. Two
// parameterized suites build on it: one varies the quantifier, the other checks complete
// statements and counts reports instead of failing on them, since some of its cases expect a
// fallback. The hooks are static, so TearDown has to reset them.
constexpr JoinOperator Inner = JoinOperator::Inner;
constexpr JoinOperator Left = JoinOperator::Left;
constexpr JoinOperator Join = JoinOperator::Join;

// Dee and Eve have no orders; Ben's pen is the one order outside Oslo that a pen condition
// alone would let through.
constexpr const char* schema = R"sql(
CREATE TABLE customers (customer_id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT NOT NULL);
CREATE TABLE products (product TEXT PRIMARY KEY, price REAL NOT NULL);
CREATE TABLE orders (order_id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL,
                     product TEXT NOT NULL, quantity INTEGER NOT NULL);
INSERT INTO customers VALUES (1, 'Ada', 'Oslo'), (2, 'Ben', 'Bergen'), (3, 'Cy', 'Oslo'),
                             (4, 'Dee', 'Bergen'), (5, 'Eve', 'Trondheim');
INSERT INTO products VALUES ('pen', 2), ('lamp', 30), ('desk', 200);
INSERT INTO orders (customer_id, product, quantity) VALUES
    (1, 'pen', 10), (1, 'lamp', 1), (2, 'desk', 1), (3, 'pen', 2), (3, 'lamp', 2), (2, 'pen', 1);
)sql";

// A FROM with one table: the first entry has no join operator in front of it and no constraint
// behind it.
FromPart from(std::string table) {
    return FromPart{{{{}, std::move(table), {}}}};
}

class BuiltStatements : public testing::Test {
protected:
    void SetUp() override {
        // Every statement here is well formed, so the builder must not report anything.
        quor::assert::Assert::setHooks(nullptr, [](const quor::assert::AssertInfo& info) {
            ADD_FAILURE() << "unexpected report: " << info.message;
        });
        // An in-memory database belongs to its connection, so each test starts from the schema
        // alone and nothing is left on disk.
        ASSERT_TRUE(file.boOpen(":memory:"));
        const sql::Result created = file.Execute<sql::Result>(schema);
        ASSERT_TRUE(created.boSuccess()) << created.sErrorMessageGet();
    }
    // The hook of BuiltSelectStatement captures its fixture. Left installed, it would write
    // through a dangling pointer at the next report after the fixture is gone.
    void TearDown() override { quor::assert::Assert::resetHooks(); }

    // Record decides how much comes back: the rows by default, the column names too with
    // ResultWithColumns, or plain strings with ResultSingleColumn.
    template <typename Record = sql::Result>
    Record run(const SelectPart& select) {
        const std::string text = select.statement();
        Record record = file.Execute<Record>(text);
        // The failure message includes the rendered text, and the record is returned even so, so
        // the caller's own comparison still runs.
        EXPECT_TRUE(record.boSuccess()) << text << "\n" << record.sErrorMessageGet();
        return record;
    }

    sql::File file;
};

// mergeExpression folds the two newest conditions, not the whole stack. The first merge gives
// quantity >= 2 AND price > 20 and leaves the city below it; the second joins that to the pen
// condition with OR. The city is then still a separate condition, ANDed with the rest. So Ada's
// single lamp fails on quantity, both Oslo pens pass, Cy's two lamps pass at a price of 30, and
// Ben's pen is kept out by his city.
TEST_F(BuiltStatements, InnerJoinsOnWithAFoldedWhereStack) {
    WherePart where{Expression("c.city = 'Oslo'"), Expression("o.quantity >= 2"),
                    Expression("p.price > 20")};
    // Must come before the pen condition is added, or that condition would be one of the two that
    // get joined with AND.
    ASSERT_TRUE(where.mergeExpression(" AND "));
    where.addExpression(Expression("o.product = 'pen'"));
    ASSERT_TRUE(where.mergeExpression(" OR "));
    const SelectPart select{
        std::nullopt,
        {"c.name", "o.product"},
        FromPart{{
            {{}, "customers AS c", {}},
            {{Inner, Join}, "orders AS o", Expression("o.customer_id = c.customer_id")},
            {{Inner, Join}, "products AS p", Expression("p.product = o.product")},
        }},
        std::move(where),
    };

    const auto result = run<sql::ResultWithColumns>(select);
    // SQLite names the columns without the table alias, so c.name comes back as name.
    EXPECT_THAT(result.columns(), ElementsAre("name", "product"));
    EXPECT_THAT(result.result(),
                UnorderedElementsAre(Row{"Ada", "pen"}, Row{"Cy", "pen"}, Row{"Cy", "lamp"}));
}

// Outside values reach a built statement through placeholders and bound parameters: a hostile
// name is compared as a value and changes nothing.
TEST_F(BuiltStatements, PlaceholdersTakeOutsideValuesAsBoundParameters) {
    // SQLite numbers both kinds of placeholder in order of appearance, ? as 1 and :name as 2, so a
    // positional list can fill them both.
    const SelectPart byCityAndName{
        std::nullopt,
        {"name"},
        from("customers"),
        WherePart{Expression("city = ?"), Expression("name <> :name")},
    };
    const std::string text = byCityAndName.statement();
    // Ada and Cy live in Oslo, and the second condition removes Ada.
    EXPECT_THAT(file.Execute<sql::Result>(text, {"Oslo", "Ada"}).result(), ElementsAre(Row{"Cy"}));

    const sql::Result hostile =
        file.Execute<sql::Result>(text, {"Oslo' OR '1' = '1", "x'); DROP TABLE customers; --"});
    EXPECT_TRUE(hostile.boSuccess()) << hostile.sErrorMessageGet();
    EXPECT_TRUE(hostile.result().empty());
    // All five customers are still there, so neither hostile value ran as SQL.
    EXPECT_THAT(file.Execute<sql::Result>("SELECT count(*) FROM customers").result(),
                ElementsAre(Row{"5"}));
}

TEST_F(BuiltStatements, LeftJoinUsingKeepsCustomersWithoutOrders) {
    // order_id is the primary key of orders, so it is NULL here only where the left join found no
    // order.
    const SelectPart withoutOrders{
        std::nullopt,
        {"name"},
        FromPart{{{{}, "customers", {}},
                  {{Left, Join}, "orders", JoinConstraint::Using{{"customer_id"}}}}},
        WherePart{Expression("order_id IS NULL")},
    };
    EXPECT_THAT(run(withoutOrders).result(), UnorderedElementsAre(Row{"Dee"}, Row{"Eve"}));

    // A missing order arrives as an empty cell.
    SelectPart inBergen = withoutOrders;
    // Only the columns and the condition are replaced; the copy keeps the left join, without which
    // Dee would drop out of the result.
    inBergen.columns = {"name", "product"};
    inBergen.where = WherePart{Expression("city = 'Bergen'")};
    EXPECT_THAT(run(inBergen).result(),
                UnorderedElementsAre(Row{"Ben", "desk"}, Row{"Ben", "pen"}, Row{"Dee", ""}));
}

TEST_F(BuiltStatements, SubqueriesAsElementsOfConditions) {
    // The sub-query joins with USING itself.
    const SelectPart expensiveBuyers{
        std::nullopt,
        {"customer_id"},
        FromPart{
            {{{}, "orders", {}}, {{Inner, Join}, "products", JoinConstraint::Using{{"product"}}}}},
        WherePart{Expression("price > 100")},
    };
    // The largest quantity is 10, in Ada's order for pens.
    const SelectPart largestQuantity{std::nullopt, {"MAX(quantity)"}, from("orders"), std::nullopt};
    // The second condition nests two levels deep: the customers whose order quantity equals the
    // result of another sub-query.
    WherePart where{
        Expression{"customer_id IN (", expensiveBuyers, ")"},
        Expression{"customer_id IN (",
                   SelectPart{std::nullopt,
                              {"customer_id"},
                              from("orders"),
                              WherePart{Expression{"quantity = (", largestQuantity, ")"}}},
                   ")"}};
    // Separate conditions are joined with AND, and no customer meets both of these, so without
    // this merge the result would be empty.
    ASSERT_TRUE(where.mergeExpression(" OR "));
    const SelectPart select{std::nullopt, {"name"}, from("customers"), std::move(where)};

    EXPECT_THAT(run(select).result(), UnorderedElementsAre(Row{"Ada"}, Row{"Ben"}));
}

struct QuantifierCase {
    const char* name;
    // Without a value, no keyword is written after SELECT.
    std::optional<SelectPart::Quantifier> quantifier;
    std::vector<std::string> cities;
};

class BuiltStatementQuantifier
    : public BuiltStatements,
      public testing::WithParamInterface<quor::test::Named<QuantifierCase>> {};

// One row per order, so only DISTINCT folds the cities of several orders together.
TEST_P(BuiltStatementQuantifier, DecidesWhetherDuplicateRowsStay) {
    const SelectPart select{
        GetParam().quantifier,
        {"city"},
        FromPart{{{{}, "customers", {}},
                  {{Inner, Join}, "orders", JoinConstraint::Using{{"customer_id"}}}}},
        std::nullopt,
    };
    EXPECT_THAT(run<sql::ResultSingleColumn>(select).result(),
                testing::UnorderedElementsAreArray(GetParam().cities));
}

// Ada and Cy have two orders each, which makes four rows for Oslo, and Ben's two make two for
// Bergen. Dee and Eve have none, so the inner join leaves Trondheim out altogether. All and Absent
// expect the same list because ALL is what SQL assumes when no quantifier is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltStatementQuantifier,
    testing::Values(
        QuantifierCase{"Distinct", SelectPart::Quantifier::Distinct, {"Oslo", "Bergen"}},
        QuantifierCase{"All",
                       SelectPart::Quantifier::All,
                       {"Oslo", "Oslo", "Oslo", "Oslo", "Bergen", "Bergen"}},
        QuantifierCase{
            "Absent", std::nullopt, {"Oslo", "Oslo", "Oslo", "Oslo", "Bergen", "Bergen"}}),
    quor::test::CaseName());

// A statement, the text it renders, the reports it makes (a fallback text must run too) and the
// rows SQLite gives for it, in order.
struct StatementCase {
    const char* name;
    SelectStatement statement;
    std::string text;
    // How many reports rendering must make: 0 for a well-formed statement, otherwise one for each
    // part that was left out or replaced.
    int reports;
    Rows rows;
};

class BuiltSelectStatement : public BuiltStatements,
                             public testing::WithParamInterface<quor::test::Named<StatementCase>> {
protected:
    // The base SetUp has to run first, because it installs the hook that fails on a report. In the
    // other order it would replace the counting hook, and the fallback cases would fail.
    void SetUp() override {
        BuiltStatements::SetUp();
        quor::assert::Assert::setHooks(nullptr,
                                       [this](const quor::assert::AssertInfo&) { ++reports; });
    }
    // GoogleTest builds a new fixture for each case, so the count starts at zero every time.
    int reports = 0;
};

TEST_P(BuiltSelectStatement, RendersTextThatSqliteRuns) {
    const StatementCase& c = GetParam();
    const std::string text = c.statement.statement();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(reports, c.reports);
    const sql::Result result = file.Execute<sql::Result>(text);
    ASSERT_TRUE(result.boSuccess()) << text << "\n" << result.sErrorMessageGet();
    // Compares the rows in order, unlike the tests of SelectPart above, since sorting and paging
    // are part of what these cases check.
    EXPECT_THAT(result.result(), testing::ElementsAreArray(c.rows));
}

SelectPart columnsFrom(std::vector<std::string> columns, const char* table) {
    return SelectPart{std::nullopt, std::move(columns), from(table), std::nullopt};
}

// A correlated sub-query: customers is not in its own FROM and refers to the row of the outer
// query. Both tables have a customer_id, so the names are qualified. It gives 2 for Ada, Ben and
// Cy and 0 for Dee and Eve.
const Expression ordersOfCustomer{
    "(",
    SelectPart{std::nullopt,
               {"count(*)"},
               from("orders"),
               WherePart{Expression("orders.customer_id = customers.customer_id")}},
    ")"};

// The members of a statement are the select, grouping, HAVING, sort terms, limit and offset. In
// EveryClause customers 1, 2 and 3 have two orders each; sorted 3, 2, 1 and with one skipped, that
// leaves customer 2. SQLite's grammar takes OFFSET only after LIMIT, so an offset alone is
// rendered with LIMIT -1, which means no limit. NegativeOffsetFallback drops the offset and
// reports once, whereas EmptyTermsFallback drops an empty term from each of two lists and reports
// twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltSelectStatement,
    testing::Values(
        StatementCase{"EveryClause",
                      {columnsFrom({"customer_id", "count(*)"}, "orders"),
                       {Expression("customer_id")},
                       Expression("count(*) > 1"),
                       {OrderTerm{Expression("customer_id"), Order::Descending}},
                       1,
                       1},
                      "SELECT customer_id,count(*) FROM orders GROUP BY customer_id "
                      "HAVING count(*) > 1 ORDER BY customer_id DESC LIMIT 1 OFFSET 1",
                      0,
                      {{"2", "2"}}},
        StatementCase{"HavingWithoutGroupBy",
                      {columnsFrom({"count(*)"}, "orders"),
                       {},
                       Expression("count(*) > 5"),
                       {},
                       std::nullopt,
                       std::nullopt},
                      "SELECT count(*) FROM orders HAVING count(*) > 5",
                      0,
                      {{"6"}}},
        StatementCase{
            "TermsWithDirections",
            {columnsFrom({"name"}, "customers"),
             {},
             std::nullopt,
             {OrderTerm{Expression("city")}, OrderTerm{Expression("name"), Order::Descending}},
             std::nullopt,
             std::nullopt},
            "SELECT name FROM customers ORDER BY city ASC,name DESC",
            0,
            {{"Dee"}, {"Ben"}, {"Cy"}, {"Ada"}, {"Eve"}}},
        StatementCase{"OffsetWithoutLimit",
                      {columnsFrom({"name"}, "customers"),
                       {},
                       std::nullopt,
                       {OrderTerm{Expression("customer_id")}},
                       std::nullopt,
                       3},
                      "SELECT name FROM customers ORDER BY customer_id ASC LIMIT -1 OFFSET 3",
                      0,
                      {{"Dee"}, {"Eve"}}},
        StatementCase{
            "NegativeLimitIsNoLimit",
            {columnsFrom({"count(*)"}, "customers"), {}, std::nullopt, {}, -5, std::nullopt},
            "SELECT count(*) FROM customers LIMIT -5",
            0,
            {{"5"}}},
        StatementCase{
            "SubqueryAsSortKey",
            {columnsFrom({"name"}, "customers"),
             {},
             std::nullopt,
             {OrderTerm{ordersOfCustomer, Order::Descending}, OrderTerm{Expression("name")}},
             2,
             std::nullopt},
            "SELECT name FROM customers ORDER BY (SELECT count(*) FROM orders WHERE "
            "orders.customer_id = customers.customer_id) DESC,name ASC LIMIT 2",
            0,
            {{"Ada"}, {"Ben"}}},
        StatementCase{"NegativeOffsetFallback",
                      {columnsFrom({"name"}, "customers"),
                       {},
                       std::nullopt,
                       {OrderTerm{Expression("customer_id")}},
                       2,
                       -1},
                      "SELECT name FROM customers ORDER BY customer_id ASC LIMIT 2",
                      1,
                      {{"Ada"}, {"Ben"}}},
        StatementCase{"EmptyTermsFallback",
                      {columnsFrom({"city", "count(*)"}, "customers"),
                       {Expression(), Expression("city")},
                       std::nullopt,
                       {OrderTerm{Expression("")}, OrderTerm{Expression("city")}},
                       std::nullopt,
                       std::nullopt},
                      "SELECT city,count(*) FROM customers GROUP BY city ORDER BY city ASC",
                      2,
                      {{"Bergen", "2"}, {"Oslo", "2"}, {"Trondheim", "1"}}}),
    quor::test::CaseName());

// Every page of a list is the same text, bound with the page's values, so the File runs the one
// statement it keeps for that text. The sub-query in ORDER BY makes the render write the paging
// after it, from its work list.
TEST_F(BuiltStatements, PagesAreOneStatementBoundWithEachPagesValues) {
    // The limit and offset are given as placeholder names instead of numbers, so the page never
    // becomes part of the text.
    const SelectStatement page{
        columnsFrom({"name"}, "customers"),
        {},
        std::nullopt,
        {OrderTerm{ordersOfCustomer, Order::Descending}, OrderTerm{Expression("name")}},
        ":limit",
        ":offset"};
    const std::string text = page.statement();
    EXPECT_EQ(text,
              "SELECT name FROM customers ORDER BY (SELECT count(*) FROM orders WHERE "
              "orders.customer_id = customers.customer_id) DESC,name ASC "
              "LIMIT :limit OFFSET :offset");
    // Captures the rendered text by reference and binds a page size of 2 with the offset it is
    // given, so the calls differ only in a bound value.
    const auto rowsAt = [&](int offset) {
        const sql::Result rows =
            file.Execute<sql::Result>(text, {{":limit", 2}, {":offset", offset}});
        EXPECT_TRUE(rows.boSuccess()) << rows.sErrorMessageGet();
        return rows.result();
    };
    // Ada, Ben and Cy tie at two orders and are sorted by name, followed by Dee and Eve with none.
    // Pages of two are therefore Ada and Ben, then Cy and Dee.
    EXPECT_EQ(rowsAt(0), (Rows{{"Ada"}, {"Ben"}}));
    EXPECT_EQ(rowsAt(2), (Rows{{"Cy"}, {"Dee"}}));

    // SQLite's sqlite_stmt table lists a connection's prepared statements with their runs.
    const sql::Result runs =
        file.Execute<sql::Result>("SELECT run FROM sqlite_stmt WHERE sql = ?", {text});
    // The table exists only in SQLite builds that include it, so its absence skips this last check
    // instead of failing the test; the page rows have been compared by then.
    if (!runs.boSuccess())
        GTEST_SKIP() << "this SQLite lists no statements: " << runs.sErrorMessageGet();
    // A single row with a run count of 2 means both pages ran on one prepared statement. Preparing
    // the text again for the second page would leave a statement that had run only once.
    EXPECT_EQ(runs.result(), (Rows{{"2"}}));
}

}  // namespace
