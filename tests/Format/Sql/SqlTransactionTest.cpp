#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

// SQLite refuses a nested BEGIN, which shows from outside whether a transaction is open.
bool transactionOpen(const File& file) {
    const Result begin = file.Execute<Result>("BEGIN");
    if (begin.boSuccess()) {
        file.Execute<Result>("END");
        return false;
    }
    EXPECT_EQ(begin.sErrorMessageGet(), "cannot start a transaction within a transaction");
    return true;
}

class SqlTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a)").boSuccess());
        ASSERT_TRUE(observer.boOpen(path));
    }

    void insert() const {
        ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(1)").boSuccess());
    }

    // Rows committed so far, as a second connection on the same file sees them.
    std::string committedRows() const {
        return observer.Execute<Result>("SELECT count(*) FROM t").result().at(0).at(0);
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "transaction.db";
    File file;
    File observer;
};

TEST_F(SqlTransactionTest, FileWithoutConnectionGivesAnEmptyGuard) {
    File neverOpened;
    EXPECT_FALSE(neverOpened.createTransaction().hasAction());
    EXPECT_EQ(neverOpened.sTransactionErrorGet(), "");
    EXPECT_EQ(file.sTransactionErrorGet(), "") << "no guard has ended yet";

    file.vClose();
    EXPECT_FALSE(file.createTransaction().hasAction());
}

TEST_F(SqlTransactionTest, GuardBeginsAtOnceAndCommitsWhenDestroyed) {
    {
        const quor::ScopeGuard guard = file.createTransaction();
        EXPECT_TRUE(guard.hasAction());
        EXPECT_TRUE(transactionOpen(file));
        insert();
        insert();
        EXPECT_EQ(committedRows(), "0");
    }
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), "2");
}

TEST_F(SqlTransactionTest, GuardDestroyedDuringUnwindingCommitsTheWorkSoFar) {
    try {
        const quor::ScopeGuard guard = file.createTransaction();
        insert();
        throw std::runtime_error("work failed half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), "1");
}

// A second guard is a savepoint in the first one's transaction. Destroyed first, the outer one
// commits its own work only; the inner one's work is rolled back and its end says so.
TEST_F(SqlTransactionTest, SecondGuardOutlivingTheFirstLosesItsWork) {
    std::optional<quor::ScopeGuard> first = file.createTransaction();
    std::optional<quor::ScopeGuard> second = file.createTransaction();
    EXPECT_TRUE(second->hasAction());
    insert();

    first.reset();
    EXPECT_EQ(file.sTransactionErrorGet(), "");
    EXPECT_EQ(committedRows(), "0");

    second.reset();
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), "0");
    EXPECT_EQ(file.sTransactionErrorGet(),
              "The enclosing transaction ended first; this transaction's work was rolled back.");
}

TEST_F(SqlTransactionTest, GuardOutlivingCloseSendsNothing) {
    std::optional<quor::ScopeGuard> guard = file.createTransaction();
    insert();
    file.vClose();

    guard.reset();

    EXPECT_FALSE(file.isOpened());
    EXPECT_EQ(committedRows(), "0") << "SQLite drops a transaction still open at close";
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_FALSE(transactionOpen(file));
}

TEST_F(SqlTransactionTest, MovedGuardEndsTheTransactionOnce) {
    std::optional<quor::ScopeGuard> source = file.createTransaction();
    {
        const quor::ScopeGuard target(std::move(*source));
        insert();
    }
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), "1");

    // A transaction begun by hand must outlive the moved-from guard.
    ASSERT_TRUE(file.Execute<Result>("BEGIN").boSuccess());
    source.reset();
    EXPECT_TRUE(transactionOpen(file));
    file.Execute<Result>("END");
}

TEST_F(SqlTransactionTest, GuardFromAClosedConnectionEndsNothingAfterAReopen) {
    for (const char* reopened : {"transaction.db", "other.db"}) {
        SCOPED_TRACE(reopened);
        const std::filesystem::path reopenedPath = directory / reopened;
        std::optional<quor::ScopeGuard> old = file.createTransaction();
        file.vClose();
        ASSERT_TRUE(file.boOpen(reopenedPath));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE IF NOT EXISTS t(a)").boSuccess());
        File reader;
        ASSERT_TRUE(reader.boOpen(reopenedPath));
        const auto rows = [&reader] {
            return reader.Execute<Result>("SELECT count(*) FROM t").result().at(0).at(0);
        };
        {
            const quor::ScopeGuard current = file.createTransaction();
            insert();
            old.reset();
            EXPECT_TRUE(transactionOpen(file));
            EXPECT_EQ(rows(), "0") << "the old guard committed the new transaction";
        }
        EXPECT_EQ(rows(), "1");
        file.vClose();
        ASSERT_TRUE(file.boOpen(path));
    }
}

// A guard whose END cannot commit rolls its transaction back, so that the statements after it
// run in autocommit again instead of joining a transaction that closing would drop.
struct EndFailure {
    const char* name;
    bool foreignKeys;  // the guarded orphan row breaks a deferred foreign key at END
    bool readerHolds;  // another connection holds a read transaction throughout
    int busyTimeout;   // milliseconds; the END's waiting must leave it as it was
    const char* error;
};

class SqlTransactionEndFailureTest
    : public SqlTransactionTest,
      public ::testing::WithParamInterface<quor::test::Named<EndFailure>> {};

TEST_P(SqlTransactionEndFailureTest, RollsBackAndLaterStatementsAreCommitted) {
    const EndFailure& failure = GetParam();
    OpenOptions options;
    options.busyTimeout = std::chrono::milliseconds(failure.busyTimeout);
    file.vClose();
    ASSERT_TRUE(file.boOpen(path, options));
    ASSERT_TRUE(file.Execute<Result>(std::string("PRAGMA foreign_keys = ") +
                                     (failure.foreignKeys ? "ON" : "OFF") +
                                     "; CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                                     "CREATE TABLE child(parent REFERENCES parent(id) "
                                     "DEFERRABLE INITIALLY DEFERRED)")
                    .boSuccess());
    if (failure.readerHolds) {
        ASSERT_TRUE(observer.Execute<Result>("BEGIN; SELECT count(*) FROM t").boSuccess());
    }
    {
        const quor::ScopeGuard guard = file.createTransaction();
        insert();
        ASSERT_TRUE(file.Execute<Result>("INSERT INTO child VALUES(7)").boSuccess());
    }
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(file.sTransactionErrorGet(), failure.error);
    EXPECT_EQ(file.Execute<Result>("PRAGMA busy_timeout").result().at(0).at(0),
              std::to_string(failure.busyTimeout));
    if (failure.readerHolds) observer.Execute<Result>("END");

    insert();
    insert();
    EXPECT_EQ(committedRows(), "2");
    file.vClose();
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(committedRows(), "2");
    EXPECT_EQ(file.Execute<Result>("SELECT count(*) FROM child").result().at(0).at(0), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SqlTransactionEndFailureTest,
    ::testing::Values(EndFailure{"ReaderHoldsTheFile", false, true, 0, "database is locked"},
                      EndFailure{"DeferredForeignKey", true, false, 0,
                                 "FOREIGN KEY constraint failed"},
                      // Longer than END's own wait: the second END does not wait again.
                      EndFailure{"DeferredForeignKeyLongTimeout", true, false, 8000,
                                 "FOREIGN KEY constraint failed"}),
    quor::test::CaseName());

TEST_F(SqlTransactionTest, EndWaitsForABriefReadLockAndCommits) {
    ASSERT_TRUE(observer.Execute<Result>("BEGIN; SELECT count(*) FROM t").boSuccess());
    std::thread reader;
    {
        const quor::ScopeGuard guard = file.createTransaction();
        insert();
        reader = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            observer.Execute<Result>("END");
        });
    }
    reader.join();
    EXPECT_EQ(file.sTransactionErrorGet(), "");
    EXPECT_EQ(committedRows(), "1");
}

// Whether a guard keeps its work when an exception's unwinding destroys it.
struct Unwinding {
    const char* name;
    std::optional<OnUnwind> onUnwind;  // empty: the overload without a choice
    bool throws;
    const char* committed;
};

class SqlTransactionUnwindTest
    : public SqlTransactionTest,
      public ::testing::WithParamInterface<quor::test::Named<Unwinding>> {};

TEST_P(SqlTransactionUnwindTest, KeepsOrDropsTheWork) {
    const Unwinding& unwinding = GetParam();
    try {
        const quor::ScopeGuard guard = unwinding.onUnwind
                                           ? file.createTransaction(*unwinding.onUnwind)
                                           : file.createTransaction();
        insert();
        if (unwinding.throws) throw std::runtime_error("work failed half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), unwinding.committed);
    EXPECT_EQ(file.sTransactionErrorGet(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SqlTransactionUnwindTest,
    ::testing::Values(Unwinding{"RollbackOnException", OnUnwind::Rollback, true, "0"},
                      Unwinding{"RollbackNormalExit", OnUnwind::Rollback, false, "1"},
                      Unwinding{"CommitOnException", OnUnwind::Commit, true, "1"},
                      Unwinding{"DefaultOnException", std::nullopt, true, "1"}),
    quor::test::CaseName());

// Work that was committed by hand inside the block stays committed when the guard's rollback
// finds no transaction, and the guard says so.
TEST_F(SqlTransactionTest, RollbackGuardWhoseTransactionWasEndedByHandKeepsTheWork) {
    try {
        const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert();
        ASSERT_TRUE(file.Execute<Result>("END").boSuccess());
        throw std::runtime_error("work failed after the commit");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(committedRows(), "1");
    EXPECT_EQ(file.sTransactionErrorGet(),
              "The transaction was committed by SQL text before it ended; its work could not be "
              "rolled back.");
}

// A guard made while an exception unwinds (in a destructor) and destroyed in the same unwinding
// leaves its block normally: it commits.
TEST_F(SqlTransactionTest, RollbackGuardMadeDuringUnwindingCommitsOnItsNormalExit) {
    struct InsertsWhenDestroyed {
        File& file;
        ~InsertsWhenDestroyed() {
            const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
            file.Execute<Result>("INSERT INTO t VALUES(1)");
        }
    };
    try {
        const InsertsWhenDestroyed inserts{file};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(committedRows(), "1");
}

}  // namespace
