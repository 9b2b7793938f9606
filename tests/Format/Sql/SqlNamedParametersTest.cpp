// Values bound by SQLite's names of the parameters, through every record and forEachRow, and the
// names that are refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;
using Names = std::vector<NamedValue>;

class SqlNamedParametersTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take an open File
    // and an empty table t for granted.
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(directory / "named.db"));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a, b)").boSuccess());
    }

    // No test deletes rows, so the order by rowid is the order of insertion.
    Rows contentOfT() const {
        return file.Execute<Result>("SELECT a, b FROM t ORDER BY rowid", {}).result();
    }

    quor::test::TempDirectory directory;
    File file;
};

// Every prefix, any order, a name used twice in the statement, and a numbered parameter by its
// name; each record and forEachRow see the same.
TEST_F(SqlNamedParametersTest, ValuesGoToTheParametersOfTheirNames) {
    // SQLite numbers the parameters 1 for :code, 2 for @min and 3 for $max; the second :code
    // shares number 1, and ?4 takes number 4. Four values therefore fill five places.
    const std::string sql = "SELECT :code, @min, $max, :code || ?4";
    // Listed in an order unlike the statement's, so binding by position would fail. The quote in
    // x'y would break the SQL if the value were pasted into its text.
    const Names values{{"?4", "!"}, {"$max", 9}, {":code", "x'y"}, {"@min", 2.5}};
    const Rows expected{{"x'y", "2.5", "9", "x'y!"}};
    EXPECT_EQ(file.Execute<Result>(sql, values).result(), expected);
    // This record keeps the first cell of each row, here the value of :code.
    EXPECT_EQ(file.Execute<ResultSingleColumn>(sql, values).result(),
              std::vector<std::string>{"x'y"});
    const ResultWithColumns named = file.Execute<ResultWithColumns>(sql, values);
    EXPECT_EQ(named.result(), expected);
    // None of the columns has an AS, so SQLite names each after the text of its expression.
    EXPECT_EQ(named.columns(), (std::vector<std::string>{":code", "@min", "$max", ":code || ?4"}));
    Rows visited;
    const Status status = file.forEachRow(sql, values, [&visited](const Row& row) {
        // Copied into strings, because the cells are compared after the callback has returned.
        visited.push_back({std::string(row.text(0)), std::string(row.text(1)),
                           std::string(row.text(2)), std::string(row.text(3))});
        return true;
    });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(file.iErrorCodeGet(), 0);

    // The kept statement takes other values by name the next time.
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(:a, :b)", {{":b", 1}, {":a", "one"}})
                    .boSuccess());
    // The same SQL text as before with the names in the opposite order; a value left over from the
    // first call would show in the second row.
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(:a, :b)", {{":a", "two"}, {":b", 2}})
                    .boSuccess());
    EXPECT_EQ(contentOfT(), (Rows{{"one", "1"}, {"two", "2"}}));
}

struct NameRefusal {
    const char* name;
    std::string sql;
    Names values;
    // The whole text, with the offending name exactly as it was given, including an embedded null.
    std::string message;
};
class SqlNameRefusalTest : public SqlNamedParametersTest,
                           public ::testing::WithParamInterface<quor::test::Named<NameRefusal>> {};

// Refused before anything is bound or run, by every form, with code 21; the statement is not
// left with a value of the refused call, so a later call binds what it gives.
TEST_P(SqlNameRefusalTest, RefusedNamesRunNothing) {
    const NameRefusal& test = GetParam();
    // Called straight after each Execute, since iErrorCodeGet on the File tells of its latest
    // call.
    const auto refused = [&](const ResultBase& record) {
        EXPECT_FALSE(record.boSuccess());
        EXPECT_EQ(record.sErrorMessageGet(), test.message);
        EXPECT_EQ(file.iErrorCodeGet(), 21);
    };
    refused(file.Execute<Result>(test.sql, test.values));
    refused(file.Execute<ResultSingleColumn>(test.sql, test.values));
    refused(file.Execute<ResultWithColumns>(test.sql, test.values));
    const Status status = file.forEachRow(test.sql, test.values, [](const Row&) { return true; });
    EXPECT_EQ(status.sErrorMessageGet(), test.message);
    EXPECT_EQ(status.iErrorCodeGet(), 21);
    // Four calls have been made by now, so a single row would betray a form that ran the
    // statement. For TwoStatements it also shows that the first statement did not run before the
    // second was noticed.
    EXPECT_TRUE(contentOfT().empty());
}

// Two parameters, :code as number 1 and :min as number 2; most of the cases vary only the names
// offered to them.
const std::string insert = "INSERT INTO t VALUES(:code, :min)";

INSTANTIATE_TEST_SUITE_P(
    Refusals, SqlNameRefusalTest,
    ::testing::Values(
        NameRefusal{
            "Unknown", insert, {{":code", 1}, {":cdoe", 2}}, "Unknown parameter name: :cdoe"},
        NameRefusal{
            "OtherPrefix", insert, {{"@code", 1}, {":min", 2}}, "Unknown parameter name: @code"},
        NameRefusal{
            "WithoutPrefix", insert, {{"code", 1}, {":min", 2}}, "Unknown parameter name: code"},
        NameRefusal{"NulInName",
                    insert,
                    {{std::string(":code\0x", 7), 1}, {":min", 2}},
                    "Unknown parameter name: " + std::string(":code\0x", 7)},
        NameRefusal{"EmptyName", insert, {{"", 1}}, "Unknown parameter name: "},
        NameRefusal{"Twice",
                    insert,
                    {{":code", 1}, {":min", 2}, {":code", 3}},
                    "Parameter name given twice: :code"},
        NameRefusal{"Missing", insert, {{":code", 1}}, "Missing value for parameter :min"},
        NameRefusal{"NoneGiven", insert, {}, "Missing value for parameter :code"},
        // A bare `?` has no name to give it by: the statement is bound by position.
        NameRefusal{"NamelessParameter",
                    "INSERT INTO t VALUES(:code, ?)",
                    {{":code", 1}},
                    "Parameter ?2 has no name: bind this statement's values by position."},
        NameRefusal{"NamelessParameterByItsNumber",
                    "INSERT INTO t VALUES(:code, ?)",
                    {{":code", 1}, {"?2", 2}},
                    "Parameter ?2 has no name: bind this statement's values by position."},
        // SQLite would read the name up to the NUL, which is the name of another parameter.
        NameRefusal{"NameWithNul",
                    insert,
                    {{":code", 1}, {std::string(":min\0x", 6), 2}},
                    std::string("Unknown parameter name: :min\0x", 30)},
        NameRefusal{"NamesForNone",
                    "INSERT INTO t VALUES(1, 2)",
                    {{":code", 1}},
                    "Unknown parameter name: :code"},
        NameRefusal{"TwoStatements",
                    insert + "; SELECT 1",
                    {{":code", 1}, {":min", 2}},
                    "The SQL text holds more than one statement."}),
    quor::test::CaseName());

// Nested visitors hold every statement the File keeps; below them a statement is not kept, and
// its names come from SQLite instead of the kept copies.
TEST_F(SqlNamedParametersTest, NamesBindAlsoOnAStatementThatIsNotKept) {
    std::vector<std::string> deepest;
    std::function<bool(int)> descend = [&](int depth) {
        if (depth == 40) {
            const auto cell = [this](const std::string& sql, const Names& values) {
                const Result record = file.Execute<Result>(sql, values);
                return record.boSuccess() ? record.result().at(0).at(0) : record.sErrorMessageGet();
            };
            deepest = {cell("SELECT :a || :b", {{":a", "x"}, {":b", "y"}}),
                       cell("SELECT :a || :b", {{":b", "y"}, {":a", "x"}}),
                       cell("SELECT :a || :b", {{":a", "x"}, {":c", "y"}}),
                       cell("SELECT :a || ?", {{":a", "x"}, {"?2", "y"}})};
            return true;
        }
        const Status status = file.forEachRow("SELECT :depth", {{":depth", depth}},
                                              [&](const Row&) { return descend(depth + 1); });
        return status.boSuccess();
    };
    ASSERT_TRUE(descend(0));
    EXPECT_EQ(deepest, (std::vector<std::string>{
                           "xy", "xy", "Unknown parameter name: :c",
                           "Parameter ?2 has no name: bind this statement's values by position."}));
}

// The typed Names{} selects the form that binds by name. An empty list is refused only when the
// statement has parameters, as in NoneGiven above.
TEST_F(SqlNamedParametersTest, EmptyListOfNamesFitsAStatementWithoutParameters) {
    EXPECT_EQ(file.Execute<Result>("SELECT 1", Names{}).result(), Rows{{"1"}});
}

}  // namespace
