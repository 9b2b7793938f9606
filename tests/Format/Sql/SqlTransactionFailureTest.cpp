// Every way a transaction's begin or end can fail, and what each must leave behind: no lock that
// keeps another connection from writing at once, nothing on disk that was to be rolled back, and
// a File whose next transactions commit, by guard, by Transaction and by SQL text.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

// A plain SQLite connection on the same file, as another module or process holds it. It never
// waits for a lock, so a lock that the File left behind fails its write at once.
class PlainConnection {
public:
    explicit PlainConnection(const std::filesystem::path& path) {
        // sqlite3_open takes the file name as UTF-8. No busy timeout is set on this connection, so
        // a locked file answers SQLITE_BUSY without a wait.
        sqlite3_open(path.u8string().c_str(), &connection);
    }
    ~PlainConnection() { sqlite3_close_v2(connection); }
    // The handle is closed by the destructor, so a copy would close the same connection twice.
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;

    // Runs each statement of the text in turn and stops at the first that fails, whose code is
    // returned. Rows are discarded, yet a SELECT still takes its read lock, which readerHolds
    // relies on.
    int run(const std::string& sql) {
        return sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string error() const { return sqlite3_errmsg(connection); }
    // Counts over this separate connection, so rows that the File has written but not committed
    // are not seen. If the query gives no row, for instance because the file is locked, the answer
    // is -1, which matches no expected count.
    long long count(const std::string& label) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection, "SELECT count(*) FROM t WHERE a = ?", -1, &statement,
                           nullptr);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the label.
        sqlite3_bind_text(statement, 1, label.c_str(), -1, SQLITE_TRANSIENT);
        const long long rows =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* connection = nullptr;
};

class SqlTransactionFailureFixture {
public:
    SqlTransactionFailureFixture() {
        EXPECT_TRUE(file.boOpen(path));
        EXPECT_TRUE(file.Execute<Result>("PRAGMA foreign_keys = ON; CREATE TABLE t(a);"
                                         "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                                         "CREATE TABLE child(parent REFERENCES parent(id) "
                                         "DEFERRABLE INITIALLY DEFERRED)")
                        .boSuccess());
    }

    // Outside a transaction the row is committed by the statement itself; inside one it shares the
    // fate of the innermost open unit.
    void insert(const char* label) const {
        EXPECT_TRUE(
            file.Execute<Result>("INSERT INTO t VALUES(?)", {std::string_view(label)}).boSuccess());
    }
    // Rows written inside a statement that is still running while the visitor runs.
    Status insertVisiting(const char* label, const std::function<void()>& visit) const {
        // With RETURNING, SQLite makes the change in the first step and then hands out the row, so
        // the visitor runs after the row was written and before the statement has ended. One row
        // is inserted, so the visitor runs once.
        return file.forEachRow("INSERT INTO t VALUES(?) RETURNING a", {std::string_view(label)},
                               [&visit](const Row&) {
                                   visit();
                                   return true;
                               });
    }

    // The order of these members matters: path is built from directory, and other is opened from
    // path. Destruction goes the other way, so both connections are closed before the directory
    // goes.
    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "failure.db";
    File file;
    PlainConnection other{path};
};

// One failure: `provoke` makes it and checks that it was reported. Rows labelled "undone" were to
// be rolled back (by their owner, or by the failure as documented); `kept` rows labelled "kept"
// are committed.
struct Failure {
    // Failure texts and counts are compared per case, so a case must use the labels as described
    // above: a row that was rolled back is "undone", a committed one "kept".
    const char* name;
    std::function<void(SqlTransactionFailureFixture&)> provoke;
    // The exact number of "kept" rows. CommitInsideAWrite, for example, inserts one row before the
    // visiting statement and one by it, which makes 2.
    long long kept;
};

// The test is itself the fixture, so it can be passed to provoke. GoogleTest builds a new object
// for each case, and with it a new database.
class SqlTransactionFailureTest : public quor::test::CaseTest<Failure>,
                                  public SqlTransactionFailureFixture {};

// Provokes one failure, then checks in a fixed order: first that the other connection can write,
// before the File does anything that might release a lock by accident; then what is on disk; and
// last that the File can still commit by each of its three routes.
TEST_P(SqlTransactionFailureTest, LeavesNoLockAndTheNextTransactionsCommit) {
    GetParam().provoke(*this);
    // An ASSERT inside provoke returns only from the function it stands in, so the test has to
    // stop here by itself.
    if (HasFatalFailure()) return;

    // A lock left by the File would make this SQLITE_BUSY, because the other connection does not
    // wait.
    EXPECT_EQ(other.run("INSERT INTO t VALUES('other')"), SQLITE_OK) << other.error();
    EXPECT_EQ(other.count("undone"), 0);
    EXPECT_EQ(other.count("kept"), GetParam().kept);

    {
        // The guard commits when the block ends, so its result can be asked for only after the
        // closing brace.
        const quor::ScopeGuard guard = file.createTransaction();
        EXPECT_TRUE(guard.hasAction());
        insert("guard");
    }
    // An empty text means that the guard's end failed in nothing, and that no error of the
    // provoked failure is still reported.
    EXPECT_EQ(file.sTransactionErrorGet(), "");
    Transaction transaction = file.begin();
    insert("transaction");
    EXPECT_TRUE(transaction.commit().boSuccess());
    // A BEGIN in plain text fails if a transaction is still open on the connection, so this also
    // shows that the two units before it have really ended.
    const Result text = file.Execute<Result>("BEGIN; INSERT INTO t VALUES('text'); COMMIT");
    EXPECT_TRUE(text.boSuccess()) << text.sErrorMessageGet();
    // Each route has its own label, so a count other than 1 names the route that lost its row or
    // wrote it twice.
    for (const char* label : {"guard", "transaction", "text"}) {
        EXPECT_EQ(other.count(label), 1) << label;
    }
}

// Another connection holds the write lock while `begin` runs.
std::function<void(SqlTransactionFailureFixture&)> busyBegin(Begin begin, bool byGuard) {
    // begin and byGuard are captured by value, because the lambda is stored in a Failure and runs
    // long after busyBegin has returned.
    return [begin, byGuard](SqlTransactionFailureFixture& f) {
        // BEGIN IMMEDIATE takes the write lock at once, without a write. Immediate and Exclusive
        // on the File both need that lock and so fail in the begin itself.
        ASSERT_EQ(f.other.run("BEGIN IMMEDIATE"), SQLITE_OK);
        if (byGuard) {
            // A guard has no status of its own: a failed begin shows as a guard without an action,
            // and the reason is read from the File.
            EXPECT_FALSE(f.file.createTransaction(OnUnwind::Rollback, begin).hasAction());
            EXPECT_EQ(f.file.sTransactionErrorGet(), "database is locked");
        } else {
            const Transaction transaction = f.file.begin(begin);
            EXPECT_FALSE(transaction.isActive());
            EXPECT_EQ(transaction.status().iErrorCodeGet(), SQLITE_BUSY);
        }
        // Gives the write lock back, so that a lock found by the shared checks can only be the
        // File's.
        ASSERT_EQ(f.other.run("COMMIT"), SQLITE_OK);
    };
}

// The END of work that `work` did fails as `error` says and rolls the work back.
std::function<void(SqlTransactionFailureFixture&)> failedEnd(
    bool byGuard, const char* error,
    const std::function<void(SqlTransactionFailureFixture&)>& work) {
    // Copies work, which is only a reference to the caller's argument and may be gone when the
    // case runs. The pointer in error is copied without its text, so callers must pass a string
    // that lives on, such as a literal.
    return [byGuard, error, work](SqlTransactionFailureFixture& f) {
        if (byGuard) {
            {
                // The end happens in the guard's destructor, which can return nothing, so the
                // error is read from the File after the block.
                const quor::ScopeGuard guard = f.file.createTransaction();
                f.insert("undone");
                work(f);
            }
            EXPECT_EQ(f.file.sTransactionErrorGet(), error);
        } else {
            Transaction transaction = f.file.begin();
            f.insert("undone");
            work(f);
            // Here the failed commit ends the transaction as well. That differs from a commit
            // refused while a statement is writing, after which the transaction stays active and
            // can be committed again.
            EXPECT_EQ(transaction.commit().sErrorMessageGet(), error);
            EXPECT_FALSE(transaction.isActive());
        }
    };
}

// Another connection reads throughout, so that the commit cannot take the file.
void readerHolds(SqlTransactionFailureFixture& f) {
    // The BEGIN keeps the read lock after the SELECT has finished; without it the lock would be
    // gone when run returns. Every call needs a later readerLetsGo, or the write in the shared
    // checks starts inside this transaction.
    ASSERT_EQ(f.other.run("BEGIN; SELECT count(*) FROM t"), SQLITE_OK);
}
// Uses no assertion; CommitBusyBriefly calls it from a second thread.
void readerLetsGo(SqlTransactionFailureFixture& f) {
    f.other.run("COMMIT");
}
// The INSERT succeeds although parent has no row 7, because the constraint is deferred. The
// violation surfaces when the transaction commits.
void orphanChild(SqlTransactionFailureFixture& f) {
    EXPECT_TRUE(f.file.Execute<Result>("INSERT INTO child VALUES(7)").boSuccess());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SqlTransactionFailureTest,
    ::testing::Values(
        Failure{"BusyImmediateTransaction", busyBegin(Begin::Immediate, false), 0},
        Failure{"BusyExclusiveTransaction", busyBegin(Begin::Exclusive, false), 0},
        Failure{"BusyImmediateGuard", busyBegin(Begin::Immediate, true), 0},
        Failure{"BusyExclusiveGuard", busyBegin(Begin::Exclusive, true), 0},
        Failure{"ExclusiveAgainstAReader",
                [](SqlTransactionFailureFixture& f) {
                    readerHolds(f);
                    // An immediate begin can live beside a reader, but an exclusive one cannot, so
                    // a read lock alone is enough to refuse it.
                    EXPECT_FALSE(f.file.begin(Begin::Exclusive).isActive());
                    readerLetsGo(f);
                },
                0},
        Failure{"GuardEndBusyThroughout",
                [](SqlTransactionFailureFixture& f) {
                    // readerHolds is passed as the work, so the reader starts after the row was
                    // inserted and before the guard ends. It is let go only after the end has
                    // failed, so waiting cannot help.
                    failedEnd(true, "database is locked", readerHolds)(f);
                    readerLetsGo(f);
                },
                0},
        Failure{"CommitBusyThroughout",
                [](SqlTransactionFailureFixture& f) {
                    failedEnd(false, "database is locked", readerHolds)(f);
                    readerLetsGo(f);
                },
                0},
        Failure{"CommitBusyBriefly",
                [](SqlTransactionFailureFixture& f) {
                    Transaction transaction = f.file.begin();
                    f.insert("kept");
                    readerHolds(f);
                    // Lets the reader go after 300 milliseconds, while the commit below is already
                    // waiting. Until the join, the main thread must leave f.other to this thread.
                    std::thread reader([&f] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        readerLetsGo(f);
                    });
                    // The commit has to outlast the reader's 300 milliseconds. EXPECT is needed
                    // here: an ASSERT would return before the join, and destroying a joinable
                    // thread terminates the program.
                    EXPECT_TRUE(transaction.commit().boSuccess());
                    reader.join();
                },
                1},
        Failure{"GuardEndDeferredForeignKey",
                failedEnd(true, "FOREIGN KEY constraint failed", orphanChild), 0},
        Failure{"CommitDeferredForeignKey",
                failedEnd(false, "FOREIGN KEY constraint failed", orphanChild), 0},
        // SQLite refuses a savepoint, and its release, while a statement that writes runs.
        Failure{"SavepointInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    Transaction outer = f.file.begin();
                    EXPECT_TRUE(f.insertVisiting("kept", [&f] {
                                     // Inside outer this begin needs a savepoint, which is
                                     // refused. The refusal must touch neither outer nor the
                                     // running INSERT, whose row is committed below.
                                     const Transaction nested = f.file.begin();
                                     EXPECT_FALSE(nested.isActive());
                                     EXPECT_EQ(nested.status().iErrorCodeGet(), SQLITE_BUSY);
                                 }).boSuccess());
                    EXPECT_TRUE(outer.commit().boSuccess());
                },
                1},
        Failure{"ReleaseInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    Transaction outer = f.file.begin();
                    Transaction nested = f.file.begin();
                    EXPECT_TRUE(f.insertVisiting("kept", [&nested] {
                                     // The refused commit leaves nested active, so the same object
                                     // can be committed once the statement has ended.
                                     EXPECT_EQ(nested.commit().iErrorCodeGet(), SQLITE_BUSY);
                                     EXPECT_TRUE(nested.isActive());
                                 }).boSuccess());
                    // Inner before outer: committing outer first would undo the row that was
                    // written inside nested.
                    EXPECT_TRUE(nested.commit().boSuccess());
                    EXPECT_TRUE(outer.commit().boSuccess());
                },
                1},
        // The commit would take the running statement's rows with it, and its fallback rollback
        // would undo them: it changes nothing, and can be made once the statement has ended.
        Failure{"CommitInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    Transaction transaction = f.file.begin();
                    f.insert("kept");
                    EXPECT_TRUE(f.insertVisiting("kept", [&transaction] {
                                     const Status commit = transaction.commit();
                                     EXPECT_EQ(commit.iErrorCodeGet(), SQLITE_BUSY);
                                     EXPECT_EQ(commit.sErrorMessageGet(),
                                               "cannot commit transaction - SQL statements in "
                                               "progress");
                                     EXPECT_TRUE(transaction.isActive());
                                 }).boSuccess());
                    EXPECT_TRUE(transaction.commit().boSuccess());
                },
                2},
        Failure{"GuardEndInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    // Held in an optional so that reset can end the guard in the middle of the
                    // visitor.
                    std::optional<quor::ScopeGuard> guard(f.file.createTransaction());
                    f.insert("kept");
                    // After reset there is no guard left to try again, so the commit must follow
                    // when the statement ends. Both rows on disk and an empty error show that it
                    // did.
                    EXPECT_TRUE(f.insertVisiting("kept", [&guard] { guard.reset(); }).boSuccess());
                    EXPECT_EQ(f.file.sTransactionErrorGet(), "");
                },
                2},
        Failure{"GuardEndInsideAWriteThatThrows",
                [](SqlTransactionFailureFixture& f) {
                    std::optional<quor::ScopeGuard> guard(f.file.createTransaction());
                    f.insert("kept");
                    // The guard has already ended normally when the exception is thrown, so the
                    // exception does not turn its commit into a rollback. The statement ends by
                    // the unwinding, and both rows are still committed.
                    EXPECT_THROW((void)f.insertVisiting("kept",
                                                        [&guard] {
                                                            guard.reset();
                                                            throw std::runtime_error("visitor");
                                                        }),
                                 std::runtime_error);
                },
                2},
        // Closing rolls back the work of a guard that waited for the running write to end.
        Failure{"CloseAfterAGuardEndedInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    std::optional<quor::ScopeGuard> guard(f.file.createTransaction());
                    f.insert("undone");
                    (void)f.insertVisiting("undone", [&f, &guard] {
                        guard.reset();
                        // The INSERT is still running, so the guard's commit has not been made
                        // yet. Closing now loses both rows, and the File is opened again for the
                        // shared checks.
                        f.file.vClose();
                        EXPECT_TRUE(f.file.boOpen(f.path));
                    });
                },
                0},
        // A BEGIN would take the running statement's implicit transaction into its own.
        Failure{"BeginInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    // No unit is open here, so the INSERT runs in its own implicit transaction.
                    // Both ways to begin are refused, and the row is then committed by the
                    // statement itself.
                    EXPECT_TRUE(f.insertVisiting("kept", [&f] {
                                     const Transaction transaction = f.file.begin();
                                     EXPECT_FALSE(transaction.isActive());
                                     EXPECT_EQ(transaction.status().iErrorCodeGet(), SQLITE_MISUSE);
                                     EXPECT_EQ(transaction.status().sErrorMessageGet(),
                                               "A transaction cannot begin while a statement "
                                               "that writes is running on the File.");
                                     EXPECT_FALSE(f.file.createTransaction().hasAction());
                                 }).boSuccess());
                },
                1},
        // Undoing the nested unit's savepoint would abort the running statement.
        Failure{"CommitAroundANestedOneInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    Transaction outer = f.file.begin();
                    Transaction nested = f.file.begin();
                    // The row is written while nested is the innermost unit, so it belongs to
                    // nested and goes when outer ends first.
                    EXPECT_TRUE(f.insertVisiting("undone", [&outer] {
                                     const Status commit = outer.commit();
                                     EXPECT_EQ(commit.iErrorCodeGet(), SQLITE_BUSY);
                                     EXPECT_EQ(commit.sErrorMessageGet(),
                                               "The transaction cannot end while a statement "
                                               "that writes is running on the File.");
                                 }).boSuccess());
                    // Once the statement has ended the same commit succeeds. It discards the work
                    // of nested, which learns of that from its own commit on the next line.
                    EXPECT_TRUE(outer.commit().boSuccess());
                    EXPECT_EQ(nested.commit().iErrorCodeGet(), SQLITE_ABORT_ROLLBACK);
                },
                0},
        // A statement that only reads keeps nothing from beginning or ending.
        Failure{"BeginAndEndInsideARead",
                [](SqlTransactionFailureFixture& f) {
                    // Committed before the units begin; without a row the visitor would not run
                    // and the commit inside it would go untested.
                    f.insert("kept");
                    Transaction outer = f.file.begin();
                    const Transaction nested = f.file.begin();
                    const Status visited =
                        f.file.forEachRow("SELECT a FROM t", {}, [&outer](const Row&) {
                            // Ends outer while nested is still open. Nothing was written in
                            // nested, so there is no work to undo.
                            EXPECT_TRUE(outer.commit().boSuccess());
                            return false;
                        });
                    EXPECT_TRUE(visited.boSuccess());
                },
                1},
        Failure{"BeginInsideARead",
                [](SqlTransactionFailureFixture& f) {
                    f.insert("kept");
                    const Status visited =
                        f.file.forEachRow("SELECT a FROM t", {}, [&f](const Row&) {
                            Transaction inside = f.file.begin();
                            f.insert("kept");
                            EXPECT_TRUE(inside.commit().boSuccess());
                            // Stops after the first row. The scan of t could otherwise meet the
                            // row just inserted and call the visitor again, which would add more
                            // than the 2 rows expected.
                            return false;
                        });
                    EXPECT_TRUE(visited.boSuccess());
                },
                2},
        // The module's SQL function runs inside the statement that calls it.
        Failure{"BeginInsideAFunctionOfAWrite",
                [](SqlTransactionFailureFixture& f) {
                    // Registers a function without arguments that tries to begin and returns the
                    // error code, so that the SQL below can act on the outcome.
                    ASSERT_TRUE(f.file
                                    .createFunction("begins", 0,
                                                    [&f](const Arguments&) {
                                                        const Transaction inside = f.file.begin();
                                                        return Value(std::int64_t{
                                                            inside.status().iErrorCodeGet()});
                                                    })
                                    .boSuccess());
                    // 21 is SQLITE_MISUSE. If the begin is refused with it, the row is labelled
                    // 'kept' and the count is 1; any other outcome writes 'undone' and breaks both
                    // counts.
                    EXPECT_TRUE(f.file
                                    .Execute<Result>("INSERT INTO t SELECT CASE begins() WHEN 21 "
                                                     "THEN 'kept' ELSE 'undone' END")
                                    .boSuccess());
                },
                1},
        // A rollback that its owner asks for may abort the running statement.
        Failure{"RollbackInsideAWrite",
                [](SqlTransactionFailureFixture& f) {
                    Transaction transaction = f.file.begin();
                    f.insert("undone");
                    // The statement's rows went with the transaction; whether it then reports
                    // an abort is SQLite's to say.
                    (void)f.insertVisiting("undone", [&transaction] {
                        // Unlike a commit, the rollback is carried out at once, although the
                        // INSERT is still running.
                        EXPECT_TRUE(transaction.rollback().boSuccess());
                    });
                },
                0},
        Failure{"CloseInsideAVisitor",
                [](SqlTransactionFailureFixture& f) {
                    Transaction transaction = f.file.begin();
                    f.insert("undone");
                    const Status visited =
                        f.file.forEachRow("SELECT a FROM t", {}, [&f](const Row&) {
                            // Takes the connection away from the SELECT that is calling the
                            // visitor. The File is open again when the visitor returns, but on a
                            // new connection to which the old statement does not belong.
                            f.file.vClose();
                            EXPECT_TRUE(f.file.boOpen(f.path));
                            // Asks for the next row on purpose: forEachRow has to report misuse
                            // and not go on with the statement of the closed connection.
                            return true;
                        });
                    EXPECT_EQ(visited.iErrorCodeGet(), SQLITE_MISUSE);
                    EXPECT_EQ(f.file.iErrorCodeGet(), SQLITE_MISUSE);
                    // The transaction belonged to the closed connection, so its commit must report
                    // the lost work and not touch the reopened one.
                    EXPECT_EQ(transaction.commit().iErrorCodeGet(), SQLITE_ABORT_ROLLBACK);
                },
                0}),
    quor::test::CaseName());

// What SQLite's own signals tell a unit about its transaction and its work.
class SqlTransactionSignalTest : public ::testing::Test, public SqlTransactionFailureFixture {
protected:
    // The first column of the first row, as text. The at calls throw on an empty result, which
    // fails the test.
    std::string userVersion() {
        return file.Execute<Result>("PRAGMA user_version").result().at(0).at(0);
    }
};

TEST_F(SqlTransactionSignalTest, NestedWorkOfAnyKindIsLostWhenItsEnclosingUnitEndsFirst) {
    Transaction enclosing = file.begin();
    Transaction nested = file.begin();
    ASSERT_TRUE(file.Execute<Result>("PRAGMA user_version = 7").boSuccess());
    EXPECT_TRUE(enclosing.commit().boSuccess());
    EXPECT_EQ(nested.commit().iErrorCodeGet(), SQLITE_ABORT_ROLLBACK);
    // A new database has user_version 0, so "0" shows that the 7 was undone although the enclosing
    // commit succeeded.
    EXPECT_EQ(userVersion(), "0");
}

// The counterpart of the test above: the nested unit has only read, so nothing is lost when the
// enclosing one ends, and its own commit still succeeds with a row added afterwards.
TEST_F(SqlTransactionSignalTest, NestedUnitThatOnlyReadGoesOnWhenItsEnclosingUnitEndsFirst) {
    Transaction enclosing = file.begin();
    Transaction nested = file.begin();
    ASSERT_TRUE(file.Execute<Result>("SELECT count(*) FROM t").boSuccess());
    EXPECT_TRUE(enclosing.commit().boSuccess());
    insert("kept");
    EXPECT_TRUE(nested.commit().boSuccess());
    EXPECT_EQ(other.count("kept"), 1);
}

// SQL text that commits the unit's transaction and begins one of its own: the unit's end
// touches neither, and says what happened to its work.
class SqlTransactionTextFixture : public SqlTransactionFailureFixture {
protected:
    // Leaves two traces: 'kept' is committed by the text, while 'text' waits in a transaction that
    // the unit did not begin.
    void commitAndBeginAgain() const {
        ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES('kept'); COMMIT; BEGIN;"
                                         "INSERT INTO t VALUES('text')")
                        .boSuccess());
    }
    // The text's own transaction is still open; its end commits its row.
    void textCommitsItsOwn() {
        // Must come before the COMMIT. A count of 1 here would mean that the unit's end had
        // committed the text's transaction; had it rolled that back, the COMMIT below would fail
        // for want of a transaction.
        EXPECT_EQ(other.count("text"), 0);
        EXPECT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
        EXPECT_EQ(other.count("kept"), 1);
        EXPECT_EQ(other.count("text"), 1);
    }
};

class SqlTransactionTextTest : public ::testing::Test, public SqlTransactionTextFixture {};

TEST_F(SqlTransactionTextTest, RollbackAfterTextCommittedAndBeganAgainSaysSo) {
    Transaction transaction = file.begin();
    commitAndBeginAgain();
    // The 'kept' row is already committed and cannot be undone, so the rollback reports misuse and
    // leaves the open transaction as it is.
    EXPECT_EQ(transaction.rollback().iErrorCodeGet(), SQLITE_MISUSE);
    textCommitsItsOwn();
}

// Whether the guard ends by an exception, and then rolls back.
class SqlTransactionTextGuardTest : public ::testing::TestWithParam<bool>,
                                    public SqlTransactionTextFixture {};

TEST_P(SqlTransactionTextGuardTest, GuardLeavesTheTextsTransactionAlone) {
    const bool unwinding = GetParam();
    try {
        // The unwinding case asks for a rollback that is no longer possible. The guard stands
        // inside the try block, so it has ended before the handler runs and before the error is
        // read.
        const quor::ScopeGuard guard =
            file.createTransaction(unwinding ? OnUnwind::Rollback : OnUnwind::Commit);
        commitAndBeginAgain();
        if (unwinding) throw std::runtime_error("work failed after the text");
    } catch (const std::runtime_error&) {
    }
    // Only the unwinding guard has something to report: its work should have gone but was
    // committed. The normal guard wanted a commit, and the text has made it.
    EXPECT_EQ(file.sTransactionErrorGet(),
              unwinding ? "The transaction was committed by SQL text before it ended; its work "
                          "could not be rolled back."
                        : "");
    textCommitsItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Ends, SqlTransactionTextGuardTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unwinding" : "Normal";
                         });

// The unit wrote nothing, so no change of its own can tell its transaction from the one that the
// text began. Its rollback must still notice the difference.
TEST_F(SqlTransactionTextTest, ReadOnlyTransactionEndedByTextIsNotTakenForTheTextsNext) {
    Transaction transaction = file.begin();
    ASSERT_TRUE(file.Execute<Result>("SELECT count(*) FROM t; COMMIT; BEGIN;"
                                     "INSERT INTO t VALUES('text')")
                    .boSuccess());
    EXPECT_EQ(transaction.rollback().iErrorCodeGet(), SQLITE_MISUSE);
    // Succeeds only if the text's transaction is still open, and the count of 1 then shows that
    // the rollback did not take its row.
    EXPECT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    EXPECT_EQ(other.count("text"), 1);
}

}  // namespace
