#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "Format/Sql/SqlFile.h"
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

TEST_F(SqlTransactionTest, TwoGuardsShareTheOneTransactionTheFirstToDieEnds) {
    std::optional<quor::ScopeGuard> first = file.createTransaction();
    std::optional<quor::ScopeGuard> second = file.createTransaction();
    EXPECT_TRUE(second->hasAction()) << "a refused BEGIN is not noticed";
    insert();

    first.reset();
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_EQ(committedRows(), "1");

    EXPECT_NO_THROW(second.reset());
    EXPECT_FALSE(transactionOpen(file));
    EXPECT_TRUE(file.Execute<Result>("SELECT 1").boSuccess());
}

TEST_F(SqlTransactionTest, GuardOutlivingCloseSendsNothing) {
    std::optional<quor::ScopeGuard> guard = file.createTransaction();
    insert();
    file.vClose();

    EXPECT_NO_THROW(guard.reset());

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

}  // namespace
