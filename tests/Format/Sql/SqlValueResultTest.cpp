// File::queryValue: the first column of the first row, by each way of binding values, told apart
// from no row at all, with the refusals and failures of forEachRow.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

// Gives each test a fresh database file with three integers in t and a user_version of 7, then
// puts queries to it through queryValue. The parameterized suite runs one callable per case
// against that file and compares the status, the value, the row flag and the file's own error code
// with the case. Two plain tests cover what depends on more than one call: a second connection
// writing after a read, and a query after the file was closed.
class SqlValueResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        // v has no declared type, so SQLite converts nothing on insert and the integers come back
        // as integers. The smallest value is not inserted first, so FirstOfSeveralRows gives 1
        // only if the sorted order is obeyed.
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(v); INSERT INTO t VALUES(3), (1), (2);"
                                         "PRAGMA user_version = 7")
                        .boSuccess());
    }

    // Declared before path and file because path is built from it; destruction runs in reverse, so
    // the file goes before the directory that holds it.
    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "value.db";
    File file;
};

struct QueryCase {
    const char* name;
    std::function<ValueResult(const File&)> query;
    int code;
    const char* message;
    Value value;
    // Tells a NULL cell from no row, since both leave value null: VectorByName expects true, NoRow
    // false.
    bool hasRow;
};

class SqlQueryValueTest : public SqlValueResultTest,
                          public ::testing::WithParamInterface<quor::test::Named<QueryCase>> {};

TEST_P(SqlQueryValueTest, GivesTheFirstCellWithTheOutcome) {
    const ValueResult result = GetParam().query(file);
    EXPECT_EQ(result.status.iErrorCodeGet(), GetParam().code);
    EXPECT_EQ(result.status.sErrorMessageGet(), GetParam().message);
    EXPECT_FALSE(result.status.boStopped());
    EXPECT_EQ(result.value, GetParam().value);
    EXPECT_EQ(result.hasRow, GetParam().hasRow);
    // The query runs through a const File, yet the file must still report that query's outcome as
    // its own.
    EXPECT_EQ(file.iErrorCodeGet(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SqlQueryValueTest,
    ::testing::Values(
        QueryCase{"Count", [](const File& f) { return f.queryValue("SELECT count(*) FROM t"); }, 0,
                  "", Value(3), true},
        QueryCase{"Pragma", [](const File& f) { return f.queryValue("PRAGMA user_version"); }, 0,
                  "", Value(7), true},
        QueryCase{"FirstOfSeveralRows",
                  [](const File& f) { return f.queryValue("SELECT v, 'x' FROM t ORDER BY v"); }, 0,
                  "", Value(1), true},
        QueryCase{"EmptyBracedList",
                  [](const File& f) { return f.queryValue("SELECT max(v) FROM t", {}); }, 0, "",
                  Value(3), true},
        QueryCase{"ByPosition",
                  [](const File& f) {
                      // Values bind from left to right: "v" goes to the concatenation and 2 to the
                      // condition, which gives "v2".
                      return f.queryValue("SELECT ? || v FROM t WHERE v = ?", {"v", 2});
                  },
                  0, "", Value("v2"), true},
        QueryCase{"VectorOfValues",
                  [](const File& f) {
                      return f.queryValue("SELECT v * ? FROM t WHERE v = 3",
                                          std::vector<Value>{0.5});
                  },
                  0, "", Value(1.5), true},
        QueryCase{"ByName",
                  [](const File& f) {
                      // Of 3, 1 and 2, two values are at least 2.
                      return f.queryValue("SELECT count(*) FROM t WHERE v >= :min", {{":min", 2}});
                  },
                  0, "", Value(2), true},
        QueryCase{"VectorByName",
                  [](const File& f) {
                      return f.queryValue("SELECT :a", std::vector<NamedValue>{{":a", nullptr}});
                  },
                  0, "", Value(nullptr), true},
        QueryCase{"NoRow",
                  [](const File& f) { return f.queryValue("SELECT v FROM t WHERE v > ?", {9}); }, 0,
                  "", Value(nullptr), false},
        QueryCase{"StatementWithoutRows",
                  [](const File& f) { return f.queryValue("DELETE FROM t WHERE v = 1"); }, 0, "",
                  Value(nullptr), false},
        QueryCase{"Refused", [](const File& f) { return f.queryValue("SELECT 1; SELECT 2"); }, 21,
                  "The SQL text holds more than one statement.", Value(nullptr), false},
        QueryCase{"Failed", [](const File& f) { return f.queryValue("SELECT * FROM missing"); }, 1,
                  "no such table: missing", Value(nullptr), false}),
    quor::test::CaseName());

TEST_F(SqlValueResultTest, ReadingOneRowReleasesTheStatement) {
    // The table has three rows and only one is read. In SQLite's default journal mode, a statement
    // left part-way would keep its read lock and block the other connection's insert.
    ASSERT_TRUE(file.queryValue("SELECT v FROM t").hasRow);
    File other;
    ASSERT_TRUE(other.boOpen(path));
    EXPECT_TRUE(other.Execute<Result>("INSERT INTO t VALUES(4)").boSuccess());
}

TEST_F(SqlValueResultTest, ClosedFileFailsAsForEachRowDoes) {
    file.vClose();
    const ValueResult result = file.queryValue("SELECT 1");
    // The Refused case expects the same code, so the message is what tells the two apart.
    EXPECT_EQ(result.status.iErrorCodeGet(), 21);
    EXPECT_EQ(result.status.sErrorMessageGet(), "Db not opened");
    EXPECT_FALSE(result.hasRow);
}

}  // namespace
