/*
 * Exercises SqlDatabaseAdapter, directly and through SqlDatabaseInterface, against real SQLite
 * files in a temporary directory. The fixture supplies one path that can be opened and one whose
 * folder does not exist, and reads table contents back over a separate connection, so a check does
 * not depend on the adapter under test. Two derived adapters each change one virtual call: one
 * mocks execute to capture the SQL that is built, the other answers false from isOpen to show
 * which operations obey the override. The parameterized suite at the end pins the exact statement
 * texts that reach execute.
 */
#include "Format/Sql/SqlDatabaseAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;
using ::testing::_;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Derived in this executable, as another module would derive it: it has to link against the
// exported adapter, and its overrides have to be reached through the adapter's virtual calls.
class RecordingAdapter : public SqlDatabaseAdapter {
public:
    using SqlDatabaseAdapter::SqlDatabaseAdapter;
    // With execute mocked, a statement built by the adapter ends here and does not touch the file.
    // The constructor and isOpen stay the adapter's own.
    MOCK_METHOD(Result, execute, (const std::string& sql), (const, override));
};

// Opens its file as usual but claims not to be open, so the real connection and the answer of
// isOpen disagree. The message an operation returns then shows which of the two it went by.
class RefusingAdapter : public SqlDatabaseAdapter {
public:
    RefusingAdapter(const std::filesystem::path& file, bool* destroyed)
        : SqlDatabaseAdapter(file), destroyed(destroyed) {}
    // Writes through the caller's pointer without a null check, so the flag has to be declared
    // before the adapter and outlive it.
    ~RefusingAdapter() override { *destroyed = true; }
    bool isOpen() const override { return false; }

private:
    // Borrowed from the test, which reads it after the adapter is gone.
    bool* destroyed;
};

// Sets the text and nothing else. The record is later passed to expectRefused, so it has to count
// as failed without a further call.
Result failedWith(const std::string& message) {
    Result result;
    result.vErrorMessageSet(message);
    return result;
}

// A refusal means three things at once: no success, exactly this text, and no rows. Column names
// are not looked at, so tests that pass a ResultWithColumns check those themselves.
void expectRefused(const Result& result, const std::string& message) {
    EXPECT_FALSE(result.boSuccess());
    EXPECT_EQ(result.sErrorMessageGet(), message);
    EXPECT_TRUE(result.result().empty());
}

class SqlDatabaseAdapterTest : public ::testing::Test {
protected:
    // The IDs in table t, read through a connection of its own so the adapter is not asked.
    std::string rowsOfT() const {
        // A new connection for each call sees only committed rows, which is how the rollback and
        // close tests notice work that was lost or kept.
        File reader;
        if (!reader.boOpen(path)) return "unreadable";
        // An aggregate without GROUP BY gives one row even for an empty table, so at(0).at(0) has
        // a cell to read. IDs 1 and 2 give "1,2", an empty table gives NULL, which reads as "",
        // and a missing table gives SQLite's error text, which some tests compare against.
        const Result rows = reader.Execute<Result>("SELECT group_concat(ID) FROM t");
        return rows.boSuccess() ? rows.result().at(0).at(0) : rows.sErrorMessageGet();
    }

    // Has to stay above the two paths: members are initialized in declaration order, and both
    // paths are built from it.
    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "adapter.db";
    // SQLite creates a missing file but not a missing folder, so opening this path fails even when
    // creation is allowed.
    const std::filesystem::path unopenable = directory / "missing-folder" / "adapter.db";
};

TEST_F(SqlDatabaseAdapterTest, OpenAdapterRunsStatementsOnItsFile) {
    SqlDatabaseAdapter adapter(path);
    const SqlDatabaseInterface& database = adapter;
    ASSERT_TRUE(database.isOpen());

    // Both statements of the text have to run, as the rows expected below come from the second
    // one. ASSERT stops the test here because nothing after it makes sense without the table.
    ASSERT_TRUE(database
                    .execute("CREATE TABLE t(ID INTEGER PRIMARY KEY, name TEXT);"
                             "INSERT INTO t VALUES(1, 'one'), (2, 'two'), (3, 'three')")
                    .boSuccess());
    const Result all = database.getAllEntriesFrom("t");
    EXPECT_TRUE(all.boSuccess());
    EXPECT_EQ(all.result(), (Rows{{"1", "one"}, {"2", "two"}, {"3", "three"}}));

    // The list lands inside IN (...), so "1,3" removes two rows and leaves ID 2.
    EXPECT_TRUE(database.deleteEntriesByIds("t", "1,3").boSuccess());
    EXPECT_EQ(rowsOfT(), "2");
    // Counts the two rows of the delete. The read in rowsOfT goes over another connection and so
    // does not disturb this number.
    EXPECT_EQ(adapter.changes(), 2);

    expectRefused(database.execute("SELECT * FROM missing"), "no such table: missing");
    expectRefused(database.getAllEntriesFrom("missing"), "no such table: missing");
    // SQLite reads an empty IN list as matching nothing; the adapter does not skip it.
    EXPECT_TRUE(database.deleteEntriesByIds("t", "").boSuccess());
    EXPECT_EQ(rowsOfT(), "2");
}

// A failed open does not throw. The adapter is constructed, and each later operation answers with
// the same refusal.
TEST_F(SqlDatabaseAdapterTest, UnopenablePathLeavesTheAdapterNotOpened) {
    SqlDatabaseAdapter adapter(unopenable);
    SqlDatabaseInterface& database = adapter;

    EXPECT_FALSE(database.isOpen());
    const std::string reason = "Sqlite database was not opened correctly!";
    expectRefused(database.execute("SELECT 1"), reason);
    expectRefused(database.getAllEntriesFrom("t"), reason);
    expectRefused(database.deleteEntriesByIds("t", "1"), reason);
    // The guard comes back without an action, so its end of scope has nothing to commit on a
    // connection that never existed.
    EXPECT_FALSE(database.createTransaction().hasAction());
}

TEST_F(SqlDatabaseAdapterTest, EmptyPathThrowsFromTheConstructor) {
    // An empty path throws, unlike a path that merely cannot be opened. ThrowsMessage needs
    // something it can invoke, hence the lambda, and the braces keep the line from being parsed as
    // a function declaration.
    EXPECT_THAT([] { SqlDatabaseAdapter adapter{std::filesystem::path()}; },
                ThrowsMessage<quor::exception>(StrEq("Assertion failed: Invalid file.")));
}

#ifdef _WIN32
TEST_F(SqlDatabaseAdapterTest, PathWithoutAUtf8FormThrowsFromTheConstructor) {
    // D800 is half of a UTF-16 pair: Windows accepts it in a file name, but it has no UTF-8 form,
    // and SQLite takes file names in UTF-8. The hyphen after it is needed to end the hex escape.
    EXPECT_THROW(SqlDatabaseAdapter{directory / L"lone-\xD800-surrogate.db"}, std::system_error);
    // The exception has to come before a database file is created under some altered name.
    EXPECT_EQ(directory.entryCount(), 0u);
}
#endif

TEST_F(SqlDatabaseAdapterTest, CloseEndsTheConnectionForGood) {
    SqlDatabaseAdapter adapter(path);
    ASSERT_TRUE(adapter.execute("CREATE TABLE t(ID INTEGER PRIMARY KEY)").boSuccess());
    // Declared after the adapter, so it is destroyed before it, yet after close() below. Its
    // action therefore meets a connection that has already gone and must cope with that.
    const quor::ScopeGuard pending = adapter.createTransaction();
    ASSERT_TRUE(adapter.execute("INSERT INTO t VALUES(1)").boSuccess());

    adapter.close();

    EXPECT_FALSE(adapter.isOpen());
    expectRefused(adapter.execute("SELECT 1"), "Sqlite database was not opened correctly!");
    // The insert above had changed one row, but the count does not survive the connection.
    EXPECT_EQ(adapter.changes(), 0);
    EXPECT_FALSE(adapter.createTransaction().hasAction());
    // Closing a second time has to be harmless, and must not bring the adapter back to an open
    // state.
    EXPECT_NO_THROW(adapter.close());
    EXPECT_FALSE(adapter.isOpen());
    // The connection is gone with its uncommitted insert, and holds no lock on the file.
    File writer;
    ASSERT_TRUE(writer.boOpen(path));
    EXPECT_TRUE(writer.Execute<Result>("INSERT INTO t VALUES(2)").boSuccess());
    EXPECT_EQ(rowsOfT(), "2");
}

// SQLite does not nest transactions, so a plain BEGIN serves as a probe: it fails while the
// guard's transaction is open and succeeds once the guard has ended it.
TEST_F(SqlDatabaseAdapterTest, TransactionGuardComesFromTheFile) {
    SqlDatabaseAdapter adapter(path);
    SqlDatabaseInterface& database = adapter;
    const std::string nested = "cannot start a transaction within a transaction";
    {
        const quor::ScopeGuard guard = database.createTransaction();
        EXPECT_TRUE(guard.hasAction());
        expectRefused(database.execute("BEGIN"), nested);
    }
    // Would fail with the nested text if leaving the block had not ended the guard's transaction.
    EXPECT_TRUE(database.execute("BEGIN").boSuccess());
    EXPECT_TRUE(database.execute("END").boSuccess());
}

TEST_F(SqlDatabaseAdapterTest, OpenOptionsAndTransactionChoicesReachTheFile) {
    OpenOptions existingOnly;
    // ReadWrite does not include creating the file, so opening fails and the directory stays
    // empty. This has to run before the next adapter, which creates a file at the same path.
    existingOnly.access = OpenOptions::Access::ReadWrite;
    EXPECT_FALSE(SqlDatabaseAdapter(path, existingOnly).isOpen());
    EXPECT_EQ(directory.entryCount(), 0u);

    SqlDatabaseAdapter adapter(path, OpenOptions());
    ASSERT_TRUE(adapter.isOpen());
    ASSERT_TRUE(adapter
                    .execute("PRAGMA foreign_keys = ON; CREATE TABLE t(ID INTEGER PRIMARY KEY);"
                             "CREATE TABLE child(ID REFERENCES t(ID) DEFERRABLE INITIALLY "
                             "DEFERRED)")
                    .boSuccess());
    try {
        // The exception destroys the guard during unwinding, before the handler is entered, and
        // this choice makes it roll back. Had it committed, rowsOfT would give "1" instead of "".
        const quor::ScopeGuard guard = adapter.createTransaction(OnUnwind::Rollback);
        ASSERT_TRUE(adapter.execute("INSERT INTO t VALUES(1)").boSuccess());
        throw std::runtime_error("work failed half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rowsOfT(), "") << "the work was not rolled back";
    {
        const quor::ScopeGuard guard = adapter.createTransaction();
        // Accepted although t has no row 9, because the check waits for the commit at the closing
        // brace.
        ASSERT_TRUE(adapter.execute("INSERT INTO child VALUES(9)").boSuccess());
    }
    // A guard that commits in its destructor has no return value, so the failure is kept for this
    // getter.
    EXPECT_EQ(adapter.sTransactionErrorGet(), "FOREIGN KEY constraint failed");

    OpenOptions readOnly;
    // The file opens, but SQLite itself rejects the write, so the text is SQLite's and not the
    // adapter's not-opened message.
    readOnly.access = OpenOptions::Access::ReadOnly;
    SqlDatabaseAdapter reader(path, readOnly);
    expectRefused(reader.execute("INSERT INTO t VALUES(2)"),
                  "attempt to write a readonly database");
}

TEST_F(SqlDatabaseAdapterTest, QueryOperationsRunTheirTextIntoTheirRecords) {
    SqlDatabaseAdapter adapter(path);
    const SqlDatabaseInterface& database = adapter;
    ASSERT_TRUE(database.execute("CREATE TABLE t(ID INTEGER PRIMARY KEY, name TEXT)").boSuccess());

    // The text changes data and then reads it, so the rows show that each statement ran, in order.
    const Result plain = database.queryResult("INSERT INTO t VALUES(1, 'one'); SELECT * FROM t");
    EXPECT_TRUE(plain.boSuccess());
    EXPECT_EQ(plain.result(), (Rows{{"1", "one"}}));
    const ResultSingleColumn single =
        database.queryResultSingleColumn("INSERT INTO t VALUES(2, 'two'); SELECT name FROM t");
    EXPECT_TRUE(single.boSuccess());
    EXPECT_EQ(single.result(), (std::vector<std::string>{"one", "two"}));
    // The alias has to appear in columns(), spelled as in the query: "id", not the table's "ID".
    const ResultWithColumns named = database.queryResultWithColumns("SELECT ID AS id, name FROM t");
    EXPECT_TRUE(named.boSuccess());
    EXPECT_EQ(named.columns(), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(named.result(), (Rows{{"1", "one"}, {"2", "two"}}));
    // Confirms over another connection that both inserts were committed.
    EXPECT_EQ(rowsOfT(), "1,2");

    expectRefused(database.queryResult("SELECT * FROM missing"), "no such table: missing");
    EXPECT_EQ(database.queryResultWithColumns("SELECT * FROM missing").sErrorMessageGet(),
              "no such table: missing");
}

// The query operations answer as execute does when the database is not usable, also when an
// override of isOpen decides.
TEST_F(SqlDatabaseAdapterTest, QueryOperationsGiveExecutesAnswersWhenNotUsable) {
    bool destroyed = false;
    SqlDatabaseAdapter notOpened(unopenable);
    SqlDatabaseAdapter closed(path);
    closed.close();
    const RefusingAdapter refusing(path, &destroyed);
    const std::string notOpenedText = "Sqlite database was not opened correctly!";
    // Three ways to be unusable: never opened, closed, and open but denied by the override. The
    // last gives a different text because no failed open or close lies behind it.
    for (const auto& [database, reason] :
         std::vector<std::pair<const SqlDatabaseInterface*, std::string>>{
             {&notOpened, notOpenedText},
             {&closed, notOpenedText},
             {&refusing, "Unknown error in Sqlite database adapter."}}) {
        // CREATE TABLE is the probe because it would leave a trace. The final rowsOfT finds no
        // table t, so none of the nine calls ran its text.
        expectRefused(database->queryResult("CREATE TABLE t(ID)"), reason);
        const ResultSingleColumn single = database->queryResultSingleColumn("CREATE TABLE t(ID)");
        EXPECT_FALSE(single.boSuccess());
        EXPECT_EQ(single.sErrorMessageGet(), reason);
        EXPECT_TRUE(single.result().empty());
        const ResultWithColumns named = database->queryResultWithColumns("CREATE TABLE t(ID)");
        expectRefused(named, reason);
        EXPECT_TRUE(named.columns().empty());
    }
    EXPECT_EQ(rowsOfT(), "no such table: t");
}

TEST_F(SqlDatabaseAdapterTest, DeleteAllDataIsNotImplementedAndRunsNothing) {
    RecordingAdapter open(path);
    SqlDatabaseAdapter notOpened(unopenable);
    // Set before the call, as gmock requires. It makes an implementation that sends SQL through
    // execute fail here.
    EXPECT_CALL(open, execute(_)).Times(0);

    // One open and one unopened adapter, so the answer is shown not to depend on the state of the
    // connection.
    for (const SqlDatabaseInterface* database :
         std::initializer_list<const SqlDatabaseInterface*>{&open, &notOpened}) {
        try {
            database->deleteAllData();
            ADD_FAILURE() << "deleteAllData returned";
        } catch (const quor::exception&) {
            ADD_FAILURE() << "a quor::exception is for misuse of a connection";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "Not implemented");
        }
    }
}

TEST_F(SqlDatabaseAdapterTest, OverriddenIsOpenDecidesWhetherExecuteRuns) {
    bool destroyed = false;
    {
        const RefusingAdapter adapter(path, &destroyed);
        const std::string reason = "Unknown error in Sqlite database adapter.";
        // The connection is open and could run this statement; the override alone stops it, and
        // rowsOfT below confirms that no table was created.
        expectRefused(adapter.execute("CREATE TABLE t(ID)"), reason);
        // Every SQLite database has sqlite_master, so this refusal cannot stem from a missing
        // table.
        expectRefused(adapter.getAllEntriesFrom("sqlite_master"), reason);
        EXPECT_EQ(rowsOfT(), "no such table: t");

        // A flag of its own, so that destroyed, checked after the block, speaks for the first
        // adapter alone.
        bool alsoDestroyed = false;
        const RefusingAdapter notOpened(unopenable, &alsoDestroyed);
        // Both reasons apply here, the failed open and the override. The failed open is the one
        // reported.
        expectRefused(notOpened.execute("SELECT 1"), "Sqlite database was not opened correctly!");
    }
    EXPECT_TRUE(destroyed);
}

TEST_F(SqlDatabaseAdapterTest, DerivedAdapterWorksThroughTheInterface) {
    bool destroyed = false;
    std::unique_ptr<SqlDatabaseInterface> database =
        std::make_unique<RefusingAdapter>(path, &destroyed);

    EXPECT_NE(dynamic_cast<SqlDatabaseAdapter*>(database.get()), nullptr);
    // For a reference to a polymorphic type, typeid gives the dynamic type. The named reference
    // keeps the smart pointer's dereference out of the typeid operand.
    const SqlDatabaseInterface& held = *database;
    EXPECT_EQ(typeid(held), typeid(RefusingAdapter));
    EXPECT_FALSE(database->isOpen());

    // Deletes through a pointer to the interface, which reaches ~RefusingAdapter and sets the flag
    // only if the interface's destructor is virtual.
    database.reset();
    EXPECT_TRUE(destroyed) << "the interface's destructor did not reach the derived class";
}

// One call on the interface together with the exact text it must hand to execute.
struct StatementCase {
    const char* name;
    std::function<Result(const SqlDatabaseInterface&)> call;
    std::string sql;
};
class SqlDatabaseAdapterStatementTest
    : public SqlDatabaseAdapterTest,
      public ::testing::WithParamInterface<quor::test::Named<StatementCase>> {};

// Caller texts are SQL fragments: they arrive in the statement exactly as given.
TEST_P(SqlDatabaseAdapterStatementTest, BuiltStatementReachesTheOverriddenExecute) {
    RecordingAdapter adapter(path);
    // The matcher compares the whole string and WillOnce allows a single call, so a changed space
    // or an extra statement fails the test.
    EXPECT_CALL(adapter, execute(GetParam().sql)).WillOnce(::testing::InvokeWithoutArgs([] {
        return failedWith("override");
    }));

    const Result result = GetParam().call(adapter);

    // The mock's record has to come back as it was given, which shows that the operation passes on
    // the answer of execute.
    expectRefused(result, "override");
}

// Empty names and lists still produce a statement, even one SQLite would reject such as "DELETE
// FROM  WHERE ID IN ()" with its two spaces. Nothing is trimmed, quoted or validated on the way,
// so callers answer for the SQL they pass in.
INSTANTIATE_TEST_SUITE_P(
    Statements, SqlDatabaseAdapterStatementTest,
    ::testing::Values(
        StatementCase{"AllEntries",
                      [](const SqlDatabaseInterface& db) { return db.getAllEntriesFrom("t"); },
                      "SELECT * from t"},
        StatementCase{"AllEntriesOfNoTable",
                      [](const SqlDatabaseInterface& db) { return db.getAllEntriesFrom(""); },
                      "SELECT * from "},
        StatementCase{"AllEntriesOfAFragment",
                      [](const SqlDatabaseInterface& db) {
                          // The doubled quote and the second statement must both survive: escaping
                          // or cutting at the semicolon would change the expected text.
                          return db.getAllEntriesFrom("t WHERE name = 'it''s'; DROP TABLE t");
                      },
                      "SELECT * from t WHERE name = 'it''s'; DROP TABLE t"},
        StatementCase{
            "DeleteIds",
            [](const SqlDatabaseInterface& db) { return db.deleteEntriesByIds("t", "1,2, 3"); },
            "DELETE FROM t WHERE ID IN (1,2, 3)"},
        StatementCase{"DeleteNoIds",
                      [](const SqlDatabaseInterface& db) { return db.deleteEntriesByIds("t", ""); },
                      "DELETE FROM t WHERE ID IN ()"},
        StatementCase{"DeleteFromNoTable",
                      [](const SqlDatabaseInterface& db) { return db.deleteEntriesByIds("", ""); },
                      "DELETE FROM  WHERE ID IN ()"},
        StatementCase{"DeleteBySubquery",
                      [](const SqlDatabaseInterface& db) {
                          // Lands between the parentheses of IN and so becomes a subquery, which
                          // is why the argument cannot be treated as a plain list of numbers.
                          return db.deleteEntriesByIds("t", "SELECT ID FROM old");
                      },
                      "DELETE FROM t WHERE ID IN (SELECT ID FROM old)"}),
    quor::test::CaseName());

}  // namespace
