// SQLite's extended result codes: File::iErrorCodeGet after each form of Execute and
// forEachRow, Status, and the adapter's getter.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

class SqlErrorCodeTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on an open
    // file and the full schema.
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_TRUE(
            file.Execute<Result>("PRAGMA foreign_keys = ON; "
                                 "CREATE TABLE p(id INTEGER PRIMARY KEY); "
                                 "CREATE TABLE t(code TEXT UNIQUE, n NOT NULL CHECK (n > 0), "
                                 "p REFERENCES p(id)); "
                                 "INSERT INTO t VALUES('taken', 1, NULL)")
                .boSuccess());
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "codes.db";
    // Declared last, so it is destroyed first and the connection ends before the directory object
    // does.
    File file;
};

// One statement and the code it must leave behind, with 0 standing for success.
struct CodeCase {
    const char* name;
    std::string sql;  // runs as text; with its `?` replaced by the value, it runs bound
    Value value;
    int code;
};
class SqlErrorCodeCaseTest : public SqlErrorCodeTest,
                             public ::testing::WithParamInterface<quor::test::Named<CodeCase>> {};

// The code is the same whichever way the statement ran.
TEST_P(SqlErrorCodeCaseTest, EachFormGivesSqliteExtendedCode) {
    const CodeCase& test = GetParam();
    const std::string bound = test.sql;
    std::string text = test.sql;
    // Replaces the first question mark only, so a case may hold one at most. A case without one
    // runs with an empty value list.
    const std::size_t mark = text.find('?');
    if (mark != std::string::npos) {
        // Turns the value into a literal: "taken" gives VALUES('taken', 1, NULL), and 7 gives a
        // bare 7. Index 3 is the string alternative and everything else is read as an integer, so
        // a case with another kind would throw here. Quotes inside a string are not doubled.
        text.replace(mark, 1,
                     test.value.index() == 3 ? "'" + std::get<std::string>(test.value) + "'"
                                             : std::to_string(std::get<std::int64_t>(test.value)));
    }
    const std::vector<Value> values =
        mark != std::string::npos ? std::vector<Value>{test.value} : std::vector<Value>{};

    // The code belongs to the last statement, so it is read after each run and before the next.
    // Failing inserts leave no row behind, so all three forms start from the same table.
    EXPECT_EQ(file.Execute<Result>(text).boSuccess(), test.code == 0);
    EXPECT_EQ(file.iErrorCodeGet(), test.code) << "text path";
    EXPECT_EQ(file.Execute<ResultWithColumns>(bound, values).boSuccess(), test.code == 0);
    EXPECT_EQ(file.iErrorCodeGet(), test.code) << "bound record";
    // The returned Status carries a code of its own, which has to agree with the one the File
    // reports afterwards.
    const Status status = file.forEachRow(bound, values, [](const Row&) { return true; });
    EXPECT_EQ(status.iErrorCodeGet(), test.code) << status.sErrorMessageGet();
    EXPECT_EQ(status.boSuccess(), test.code == 0);
    EXPECT_EQ(file.iErrorCodeGet(), test.code) << "forEachRow";
    // Every extended code is one of its primary code's.
    EXPECT_EQ(code::primary(test.code), test.code >= 256 ? code::constraint : test.code);
}

// Syntax and NoSuchTable fail while the statement is compiled, the others while it runs. Overflow
// computes -9223372036854775807 - 1, the smallest 64-bit integer, whose absolute value does not
// fit.
INSTANTIATE_TEST_SUITE_P(
    Codes, SqlErrorCodeCaseTest,
    ::testing::Values(
        CodeCase{"Success", "SELECT code FROM t WHERE n = ?", 1, code::ok},
        CodeCase{"Syntax", "SELEC ?", 1, code::error},
        CodeCase{"NoSuchTable", "SELECT * FROM missing WHERE a = ?", 1, code::error},
        CodeCase{"Unique", "INSERT INTO t VALUES(?, 1, NULL)", "taken", code::constraintUnique},
        CodeCase{"NotNull", "INSERT INTO t VALUES(?, NULL, NULL)", "fresh",
                 code::constraintNotNull},
        CodeCase{"Check", "INSERT INTO t VALUES(?, 0, NULL)", "fresh", code::constraintCheck},
        CodeCase{"ForeignKey", "INSERT INTO t VALUES('fresh', 1, ?)", 7,
                 code::constraintForeignKey},
        CodeCase{"Overflow", "SELECT abs(-9223372036854775807 - ?)", 1, code::error}),
    quor::test::CaseName());

TEST_F(SqlErrorCodeTest, RefusalsAndAClosedFileGiveMisuse) {
    // One parameter and no value: the call is refused, and the File reports 21 although this is
    // not the outcome of running a statement.
    ASSERT_FALSE(file.Execute<Result>("SELECT ?", {}).boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 21);
    // A successful statement in between resets the code, so the next 21 is known to come from the
    // empty text.
    ASSERT_TRUE(file.Execute<Result>("SELECT 1").boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 0);
    ASSERT_FALSE(file.Execute<Result>("", {}).boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 21);
    file.vClose();
    EXPECT_EQ(file.iErrorCodeGet(), 21);
    ASSERT_TRUE(file.boOpen(path));
    // Reopening starts from 0 and does not carry over the 21 of the closed state.
    EXPECT_EQ(file.iErrorCodeGet(), 0);
}

// Another connection's write lock: busy (5), told apart from a constraint without its text.
TEST_F(SqlErrorCodeTest, LockOfAnotherConnectionIsBusy) {
    File other;
    ASSERT_TRUE(other.boOpen(path));
    // IMMEDIATE takes the write lock at once, without having to write anything. The value "new"
    // breaks no constraint, so the lock is the only reason for the inserts to fail.
    ASSERT_TRUE(other.Execute<Result>("BEGIN IMMEDIATE").boSuccess());
    EXPECT_FALSE(file.Execute<Result>("INSERT INTO t VALUES(?, 1, NULL)", {"new"}).boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 5);
    EXPECT_FALSE(file.Execute<Result>("INSERT INTO t VALUES('new', 1, NULL)").boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 5);
    ASSERT_TRUE(other.Execute<Result>("ROLLBACK").boSuccess());
}

TEST_F(SqlErrorCodeTest, AdapterGivesTheCodeOfItsLastStatement) {
    SqlDatabaseAdapter adapter(path);
    // The row 'taken' was committed by the fixture's connection, so the adapter's own connection
    // runs into the UNIQUE constraint.
    EXPECT_EQ(adapter.execute("INSERT INTO t VALUES('taken', 1, NULL)").boSuccess(), false);
    EXPECT_EQ(adapter.iErrorCodeGet(), 2067);
    EXPECT_TRUE(adapter.queryResultSingleColumn("SELECT code FROM t").boSuccess());
    EXPECT_EQ(adapter.iErrorCodeGet(), 0);
    adapter.close();
    // A closed adapter and one that never opened, below, give the same code.
    EXPECT_EQ(adapter.iErrorCodeGet(), 21);

    SqlDatabaseAdapter notOpened(directory / "missing" / "folder.db");
    EXPECT_EQ(notOpened.iErrorCodeGet(), 21);
}

// What a connection keeps beside SQLite's own state belongs to that connection alone, however
// Files take turns on a thread, move between threads, and close and open again (a new connection
// may reuse a closed one's address).
TEST_F(SqlErrorCodeTest, EachConnectionKeepsItsOwnCodeAcrossThreadsAndReopens) {
    File other;
    ASSERT_TRUE(other.boOpen(directory / "other.db"));
    // Leaves file on 2067 while other succeeds afterwards. Both are then read in turn, so a code
    // shared per thread would show up as a wrong value.
    ASSERT_FALSE(file.Execute<Result>("INSERT INTO t VALUES('taken', 1, NULL)").boSuccess());
    ASSERT_TRUE(other.Execute<Result>("SELECT 1").boSuccess());
    EXPECT_EQ(file.iErrorCodeGet(), 2067);
    EXPECT_EQ(other.iErrorCodeGet(), 0);

    // Several rounds give a reopened connection more chances to land on an address used before.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Joined at once, so the two threads never use the File at the same time. A failed ASSERT
        // in the lambda leaves only the lambda, not the test.
        std::thread([this] {
            EXPECT_EQ(file.iErrorCodeGet(), 2067);
            file.vClose();
            ASSERT_TRUE(file.boOpen(path));
            EXPECT_EQ(file.iErrorCodeGet(), 0) << "a new connection has run nothing yet";
            ASSERT_FALSE(
                file.Execute<Result>("INSERT INTO t VALUES('taken', 1, NULL)").boSuccess());
        }).join();
        // The code was set on the other thread and has to be visible from this one.
        EXPECT_EQ(file.iErrorCodeGet(), 2067);
        other.vClose();
        ASSERT_TRUE(other.boOpen(directory / "other.db"));
        EXPECT_EQ(other.iErrorCodeGet(), 0);
        // Closing and reopening other must leave the code of file alone.
        EXPECT_EQ(file.iErrorCodeGet(), 2067);
    }
}

}  // namespace
