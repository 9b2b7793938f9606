// Guards and Transactions inside one another: savepoints, ends in every order, SQL text that ends
// their transaction, a File closed under them, and the BEGIN forms.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

const std::string lost =
    "The enclosing transaction ended first; this transaction's work was rolled back.";
const std::string rolledBackBefore = "The transaction was rolled back before it ended.";
const std::string committedBefore =
    "The transaction was committed by SQL text before it ended; its work could not be rolled "
    "back.";
const std::string notActive = "The transaction is not active.";
const std::string closedBefore =
    "The database was closed before the transaction ended; its work was rolled back.";

class SqlTransactionNestingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a)").boSuccess());
        ASSERT_TRUE(observer.boOpen(path));
    }

    void insert(const std::string& value) const {
        ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(?)", {value}).boSuccess());
    }

    // Tables `parent` and `child` whose foreign key is checked only at the END, so that a
    // transaction that inserts a child without its parent fails to commit.
    void deferForeignKeys() const {
        ASSERT_TRUE(file.Execute<Result>("PRAGMA foreign_keys = ON; CREATE TABLE parent(id INTEGER "
                                         "PRIMARY KEY); CREATE TABLE child(parent REFERENCES "
                                         "parent(id) DEFERRABLE INITIALLY DEFERRED)")
                        .boSuccess());
    }

    // The rows committed so far, in order, as a second connection sees them.
    std::string committed() const {
        const Result record = observer.Execute<Result>("SELECT a FROM t ORDER BY a");
        EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
        std::string rows;
        for (const auto& row : record.result()) rows += row.at(0);
        return rows;
    }

    // Whether a transaction is open on `file`: SQLite refuses a BEGIN inside one.
    bool transactionOpen() const {
        if (!file.Execute<Result>("BEGIN").boSuccess()) return true;
        EXPECT_TRUE(file.Execute<Result>("END").boSuccess());
        return false;
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "nesting.db";
    File file;
    File observer;
};

// Module A calls module B, which calls module C, each bracketing its own work; A fails after B
// returned. Nothing of any of them stays. When B fails instead and A carries on, only B's and
// C's work goes.
TEST_F(SqlTransactionNestingTest, ModulesThreeLevelsDeepKeepOrDropTheirWorkTogether) {
    const auto moduleC = [this] {
        Transaction transaction = file.begin();
        insert("c");
        EXPECT_TRUE(transaction.commit().boSuccess());
    };
    const auto moduleB = [&](bool fails) {
        const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert("b");
        moduleC();
        if (fails) throw std::runtime_error("module B failed");
    };
    try {
        const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert("a");
        moduleB(false);
        insert("d");
        throw std::runtime_error("module A failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(committed(), "");
    EXPECT_FALSE(transactionOpen());
    EXPECT_EQ(file.sTransactionErrorGet(), "");

    {
        const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert("a");
        try {
            moduleB(true);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(committed(), "");
        insert("d");
    }
    EXPECT_EQ(committed(), "ad");
    EXPECT_FALSE(transactionOpen());
    EXPECT_EQ(file.sTransactionErrorGet(), "");
}

// Transactions 0, 1, 2, ... begun, given rows and ended in the order of `steps`: "b1" begins
// transaction 1 (nested in those still open), "i1" inserts the row "1", "c1" commits it and "r1"
// rolls it back. `outcomes` are the messages of the ends, in the order they ran ("" for success).
struct Nesting {
    const char* name;
    std::vector<const char*> steps;
    const char* committed;
    std::vector<std::string> outcomes;
};

class SqlTransactionNestingOrderTest
    : public SqlTransactionNestingTest,
      public ::testing::WithParamInterface<quor::test::Named<Nesting>> {};

TEST_P(SqlTransactionNestingOrderTest, CommitsWhatEveryOwnerAskedForOnly) {
    const Nesting& nesting = GetParam();
    std::vector<std::optional<Transaction>> transactions(4);
    std::vector<std::string> outcomes;
    for (const std::string step : nesting.steps) {
        std::optional<Transaction>& transaction =
            transactions.at(static_cast<std::size_t>(step[1] - '0'));
        if (step[0] == 'b') {
            transaction.emplace(file.begin());
            ASSERT_TRUE(transaction->isActive()) << step;
            ASSERT_TRUE(transaction->status().boSuccess()) << step;
        } else if (step[0] == 'i') {
            insert(step.substr(1));
        } else {
            const Status ended = step[0] == 'c' ? transaction->commit() : transaction->rollback();
            EXPECT_FALSE(transaction->isActive()) << step;
            // A refused call runs nothing, so the status stays that of the end before it.
            if (ended.sErrorMessageGet() != notActive) {
                EXPECT_EQ(ended.sErrorMessageGet(), transaction->status().sErrorMessageGet());
            }
            outcomes.push_back(ended.sErrorMessageGet());
        }
    }
    EXPECT_EQ(committed(), nesting.committed);
    EXPECT_EQ(outcomes, nesting.outcomes);
    EXPECT_FALSE(transactionOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SqlTransactionNestingOrderTest,
    ::testing::Values(
        Nesting{"InnerCommitsOuterCommits", {"b0", "i0", "b1", "i1", "c1", "c0"}, "01", {"", ""}},
        Nesting{"InnerRollsBackOuterCommits",
                {"b0", "i0", "b1", "i1", "r1", "i2", "c0"},
                "02",
                {"", ""}},
        Nesting{"InnerCommitsOuterRollsBack", {"b0", "i0", "b1", "i1", "c1", "r0"}, "", {"", ""}},
        Nesting{"ThreeLevelsMiddleRollsBack",
                {"b0", "i0", "b1", "i1", "b2", "i2", "c2", "r1", "c0"},
                "0",
                {"", "", ""}},
        Nesting{"OuterCommitsFirst", {"b0", "i0", "b1", "i1", "c0", "i2", "c1"}, "0", {"", lost}},
        Nesting{"OuterRollsBackFirst", {"b0", "i0", "b1", "i1", "r0", "c1"}, "", {"", lost}},
        Nesting{
            "OuterCommitsFirstInnerRollsBack", {"b0", "i0", "b1", "i1", "c0", "r1"}, "0", {"", ""}},
        Nesting{"MiddleCommitsFirst",
                {"b0", "i0", "b1", "i1", "b2", "i2", "c1", "c2", "c0"},
                "01",
                {"", lost, ""}},
        Nesting{"OutermostCommitsFirstOfThree",
                {"b0", "i0", "b1", "i1", "b2", "i2", "c0", "c2", "c1"},
                "0",
                {"", lost, lost}},
        // An inner one that changed nothing yet goes on as a transaction of its own.
        Nesting{
            "UntouchedInnerOutlivesOuter", {"b0", "i0", "b1", "c0", "i1", "c1"}, "01", {"", ""}},
        Nesting{"UntouchedInnerOutlivesOuterRollsBack",
                {"b0", "i0", "b1", "c0", "i1", "r1"},
                "0",
                {"", ""}},
        Nesting{"SecondCallRunsNothing",
                {"b0", "i0", "c0", "c0", "r0"},
                "0",
                {"", notActive, notActive}}),
    quor::test::CaseName());

// `g = file.createTransaction()` begins the new one before the old one ends; the old one's work
// is committed and the new one is a transaction of its own.
TEST_F(SqlTransactionNestingTest, ReassignedGuardAndTransactionEachKeepTheirOwnWork) {
    try {
        quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert("1");
        guard = file.createTransaction(OnUnwind::Rollback);
        EXPECT_EQ(committed(), "1");
        insert("2");
        throw std::runtime_error("second unit failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(committed(), "1");
    EXPECT_EQ(file.sTransactionErrorGet(), "");

    Transaction transaction = file.begin();
    insert("3");
    transaction = file.begin();
    EXPECT_EQ(committed(), "1") << "the replaced transaction rolls back";
    insert("4");
    EXPECT_TRUE(transaction.commit().boSuccess());
    EXPECT_EQ(committed(), "14");

    Transaction moved = file.begin();
    Transaction target(std::move(moved));
    EXPECT_FALSE(moved.isActive());
    EXPECT_EQ(moved.commit().sErrorMessageGet(), notActive);
    Transaction& same = target;
    target = std::move(same);
    EXPECT_TRUE(target.isActive());
    insert("5");
    EXPECT_TRUE(target.commit().boSuccess());
    moved = file.begin();
    insert("6");
    EXPECT_TRUE(moved.commit().boSuccess());
    EXPECT_EQ(committed(), "1456");
    EXPECT_FALSE(transactionOpen());
}

// SQL text that ends the transaction under guards and Transactions: they run nothing at their
// end, report the work as SQL text left it, and leave a transaction that SQL text began alone.
struct TextEnd {
    const char* name;
    const char* text;
    bool unwinds;  // the guards end by an exception, asking to roll back
    const char* committed;
    const std::string* guardError;
    bool textTransactionOpen;  // the text began a transaction that must stay open
};

class SqlTransactionTextEndTest : public SqlTransactionNestingTest,
                                  public ::testing::WithParamInterface<quor::test::Named<TextEnd>> {
};

TEST_P(SqlTransactionTextEndTest, GuardsRunNothingAndSayWhatHappened) {
    const TextEnd& end = GetParam();
    const std::string none;
    try {
        const quor::ScopeGuard outer = file.createTransaction(OnUnwind::Rollback);
        insert("1");
        const quor::ScopeGuard inner = file.createTransaction(OnUnwind::Rollback);
        insert("2");
        ASSERT_TRUE(file.Execute<Result>(end.text).boSuccess());
        if (end.unwinds) throw std::runtime_error("work failed after the text");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(file.sTransactionErrorGet(), end.guardError ? *end.guardError : none);
    EXPECT_EQ(transactionOpen(), end.textTransactionOpen);
    if (end.textTransactionOpen) {
        ASSERT_TRUE(file.Execute<Result>("ROLLBACK").boSuccess());
    }
    EXPECT_EQ(committed(), end.committed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SqlTransactionTextEndTest,
    ::testing::Values(TextEnd{"Commit", "COMMIT", false, "12", nullptr, false},
                      TextEnd{"CommitThenUnwind", "COMMIT", true, "12", &committedBefore, false},
                      TextEnd{"Rollback", "ROLLBACK", false, "", &rolledBackBefore, false},
                      TextEnd{"RollbackThenUnwind", "ROLLBACK", true, "", nullptr, false},
                      TextEnd{"RollbackAndBegin", "ROLLBACK; BEGIN; INSERT INTO t VALUES(3)", false,
                              "", &rolledBackBefore, true}),
    quor::test::CaseName());

TEST_F(SqlTransactionNestingTest, TransactionWhoseTransactionSqlTextEndedRunsNothing) {
    Transaction committedByText = file.begin();
    insert("1");
    ASSERT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    EXPECT_FALSE(committedByText.isActive());
    EXPECT_TRUE(committedByText.commit().boSuccess()) << "the work is committed";

    Transaction committedUnasked = file.begin();
    insert("2");
    ASSERT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    EXPECT_TRUE(committedUnasked.commit().boSuccess()) << "without a look at isActive first";
    EXPECT_FALSE(transactionOpen());

    Transaction stillCommitted = file.begin();
    insert("3");
    ASSERT_TRUE(file.Execute<Result>("END").boSuccess());
    const Status undone = stillCommitted.rollback();
    EXPECT_EQ(undone.sErrorMessageGet(), committedBefore);
    EXPECT_EQ(undone.iErrorCodeGet(), 21);

    Transaction rolledBackByText = file.begin();
    insert("4");
    ASSERT_TRUE(file.Execute<Result>("ROLLBACK").boSuccess());
    const Status lostWork = rolledBackByText.commit();
    EXPECT_EQ(lostWork.sErrorMessageGet(), rolledBackBefore);
    EXPECT_EQ(lostWork.iErrorCodeGet(), 516);
    EXPECT_EQ(committed(), "123");
}

// An outer transaction committed while one nested in it is still active: the nested one's work
// is undone first; when the END then fails (a deferred foreign key here), everything is rolled
// back. The nested one goes on in a transaction of its own, which its end rolls back, since its
// earlier work is lost.
TEST_F(SqlTransactionNestingTest, OuterCommitThatFailsBeforeItsNestedOneRollsBackEverything) {
    deferForeignKeys();
    Transaction outer = file.begin();
    insert("1");
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO child VALUES(7)").boSuccess());
    Transaction nested = file.begin();
    insert("2");

    const Status failed = outer.commit();
    EXPECT_EQ(failed.sErrorMessageGet(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(failed.iErrorCodeGet(), 787);
    EXPECT_FALSE(outer.isActive());
    EXPECT_TRUE(nested.isActive());
    insert("3");
    EXPECT_EQ(nested.commit().sErrorMessageGet(), lost);
    EXPECT_FALSE(transactionOpen());
    EXPECT_EQ(committed(), "");
}

// A guard whose transaction SQL text committed may live on while other transactions begin and
// end, in and out of order; it stays out of their way.
TEST_F(SqlTransactionNestingTest, GuardLeftBehindBySqlTextStaysOutOfTheWay) {
    std::optional<quor::ScopeGuard> leftBehind = file.createTransaction();
    insert("1");
    ASSERT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    {
        Transaction outer = file.begin();
        insert("2");
        Transaction inner = file.begin();
        EXPECT_TRUE(outer.commit().boSuccess());
        insert("3");
        EXPECT_TRUE(inner.commit().boSuccess());
    }
    Transaction again = file.begin();
    insert("4");
    ASSERT_TRUE(file.Execute<Result>("ROLLBACK").boSuccess());
    EXPECT_EQ(again.commit().sErrorMessageGet(), rolledBackBefore);
    leftBehind.reset();
    EXPECT_EQ(file.sTransactionErrorGet(), "");
    EXPECT_EQ(committed(), "123");
    EXPECT_FALSE(transactionOpen());
}

// SQL text that releases a savepoint of its own, made before a Transaction's, releases the
// Transaction's too: its commit finds none and says so, and the enclosing transaction stays.
TEST_F(SqlTransactionNestingTest, SavepointReleasedBySqlTextIsReported) {
    const quor::ScopeGuard outer = file.createTransaction();
    ASSERT_TRUE(file.Execute<Result>("SAVEPOINT mine").boSuccess());
    Transaction inner = file.begin();
    insert("1");
    ASSERT_TRUE(file.Execute<Result>("RELEASE mine").boSuccess());
    EXPECT_EQ(inner.commit().sErrorMessageGet().rfind("no such savepoint", 0), 0u);
    EXPECT_TRUE(transactionOpen());
}

// Inside a transaction that SQL text began, a guard is a savepoint: its rollback undoes its own
// work only, and the text's COMMIT decides the rest.
TEST_F(SqlTransactionNestingTest, GuardInsideATransactionBegunByTextIsASavepoint) {
    ASSERT_TRUE(file.Execute<Result>("BEGIN; INSERT INTO t VALUES(1)").boSuccess());
    try {
        const quor::ScopeGuard guard = file.createTransaction(OnUnwind::Rollback);
        insert("2");
        throw std::runtime_error("guarded work failed");
    } catch (const std::runtime_error&) {
    }
    {
        const quor::ScopeGuard guard = file.createTransaction();
        insert("3");
    }
    {
        Transaction outer = file.begin();
        Transaction inner = file.begin();
        EXPECT_TRUE(outer.commit().boSuccess());
        insert("4");
        EXPECT_TRUE(inner.commit().boSuccess());
    }
    EXPECT_TRUE(transactionOpen());
    EXPECT_EQ(committed(), "");
    ASSERT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    EXPECT_EQ(committed(), "134");
}

TEST_F(SqlTransactionNestingTest, NothingRunsAfterTheFileClosedOrReopened) {
    std::optional<quor::ScopeGuard> guard = file.createTransaction();
    Transaction outer = file.begin();
    Transaction inner = file.begin();
    insert("1");
    file.vClose();
    EXPECT_FALSE(inner.isActive());
    EXPECT_EQ(inner.commit().sErrorMessageGet(), closedBefore);
    ASSERT_TRUE(file.boOpen(path));
    Transaction current = file.begin();
    insert("2");
    EXPECT_TRUE(outer.rollback().boSuccess()) << "the close rolled the work back";
    guard.reset();
    EXPECT_TRUE(current.isActive());
    EXPECT_EQ(committed(), "");
    EXPECT_TRUE(current.commit().boSuccess());
    EXPECT_EQ(committed(), "2");

    File closed;
    Transaction never = closed.begin();
    EXPECT_FALSE(never.isActive());
    EXPECT_EQ(never.status().sErrorMessageGet(), "The database is not open.");
    EXPECT_EQ(never.status().iErrorCodeGet(), 21);
    EXPECT_EQ(never.rollback().iErrorCodeGet(), 21);
}

TEST_F(SqlTransactionNestingTest, DestroyedTransactionRollsBackAndEndsAreReported) {
    {
        Transaction transaction = file.begin();
        insert("1");
    }
    EXPECT_EQ(committed(), "");
    EXPECT_FALSE(transactionOpen());

    deferForeignKeys();
    Transaction orphan = file.begin();
    insert("2");
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO child VALUES(7)").boSuccess());
    const Status ended = orphan.commit();
    EXPECT_EQ(ended.sErrorMessageGet(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(ended.iErrorCodeGet(), 787);
    EXPECT_FALSE(transactionOpen());
    EXPECT_EQ(committed(), "");

    // A guard's end that succeeds clears what the failed one before it said.
    for (const char* child : {"INSERT INTO child VALUES(8)", "SELECT 1"}) {
        const quor::ScopeGuard guard = file.createTransaction();
        ASSERT_TRUE(file.Execute<Result>(child).boSuccess());
    }
    EXPECT_EQ(file.sTransactionErrorGet(), "");
}

// The BEGIN forms, as another connection on the file sees their locks.
TEST_F(SqlTransactionNestingTest, BeginFormsTakeTheirLocks) {
    const auto otherCanWrite = [this] {
        const bool wrote = observer.Execute<Result>("BEGIN IMMEDIATE").boSuccess();
        if (wrote) {
            EXPECT_TRUE(observer.Execute<Result>("END").boSuccess());
        }
        return wrote;
    };
    const auto otherCanRead = [this] {
        return observer.Execute<Result>("SELECT count(*) FROM t").boSuccess();
    };
    {
        Transaction deferred = file.begin();
        EXPECT_TRUE(otherCanWrite());
        Transaction immediate = file.begin(Begin::Immediate);  // nested: a savepoint, no lock
        EXPECT_TRUE(immediate.status().boSuccess());
        EXPECT_TRUE(otherCanWrite());
    }
    {
        Transaction immediate = file.begin(Begin::Immediate);
        EXPECT_FALSE(otherCanWrite());
        EXPECT_TRUE(otherCanRead());
    }
    {
        const quor::ScopeGuard exclusive =
            file.createTransaction(OnUnwind::Commit, Begin::Exclusive);
        EXPECT_FALSE(otherCanRead());
    }
    const quor::ScopeGuard deferred = file.createTransaction(OnUnwind::Commit, Begin::Deferred);
    EXPECT_TRUE(otherCanWrite());
}

// Read, then write, while another connection writes for a moment: an Immediate transaction
// waits for the lock at its BEGIN and then runs through. A Transaction whose BEGIN cannot wait
// says so, and its guard form is empty.
TEST_F(SqlTransactionNestingTest, ImmediateWaitsForTheWriterAndAFailedBeginShows) {
    OpenOptions waiting;
    waiting.busyTimeout = std::chrono::seconds(5);
    file.vClose();
    ASSERT_TRUE(file.boOpen(path, waiting));
    ASSERT_TRUE(observer.Execute<Result>("BEGIN IMMEDIATE; INSERT INTO t VALUES('w')").boSuccess());
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        observer.Execute<Result>("COMMIT");
    });
    {
        Transaction transaction = file.begin(Begin::Immediate);
        EXPECT_TRUE(transaction.status().boSuccess()) << transaction.status().sErrorMessageGet();
        EXPECT_EQ(file.Execute<Result>("SELECT count(*) FROM t").result().at(0).at(0), "1");
        insert("x");
        EXPECT_TRUE(transaction.commit().boSuccess());
    }
    writer.join();
    EXPECT_EQ(committed(), "wx");

    File impatient;
    ASSERT_TRUE(impatient.boOpen(path));
    // An Immediate one nested in a deferred one, which ends first: it cannot begin on its own.
    Transaction deferred = impatient.begin();
    Transaction nestedImmediate = impatient.begin(Begin::Immediate);
    ASSERT_TRUE(observer.Execute<Result>("BEGIN IMMEDIATE").boSuccess());
    EXPECT_TRUE(deferred.commit().boSuccess());
    EXPECT_FALSE(nestedImmediate.isActive());
    EXPECT_EQ(nestedImmediate.commit().sErrorMessageGet(), rolledBackBefore);

    Transaction refused = impatient.begin(Begin::Immediate);
    EXPECT_FALSE(refused.isActive());
    EXPECT_EQ(refused.status().sErrorMessageGet(), "database is locked");
    EXPECT_EQ(refused.status().iErrorCodeGet(), 5);
    EXPECT_EQ(refused.commit().sErrorMessageGet(), notActive);
    EXPECT_FALSE(impatient.createTransaction(OnUnwind::Commit, Begin::Immediate).hasAction());
    ASSERT_TRUE(observer.Execute<Result>("END").boSuccess());
}

// The statements that transactions keep prepared are not the statement cache's to drop, however
// many other statements pass through it.
TEST_F(SqlTransactionNestingTest, TransactionStatementsOutlastTheStatementCache) {
    for (int round = 0; round < 2; ++round) {
        Transaction outer = file.begin();
        Transaction inner = file.begin();
        for (int distinct = 0; distinct < 40; ++distinct) {
            const std::string text = "SELECT ? + " + std::to_string(distinct);
            ASSERT_TRUE(file.Execute<Result>(text, {1}).boSuccess());
        }
        insert(std::to_string(round));
        EXPECT_TRUE(inner.commit().boSuccess());
        EXPECT_TRUE(outer.commit().boSuccess());
    }
    EXPECT_EQ(committed(), "01");
}

TEST_F(SqlTransactionNestingTest, AdapterHandsOutBothKinds) {
    SqlDatabaseAdapter adapter(path);
    {
        const quor::ScopeGuard guard =
            adapter.createTransaction(OnUnwind::Commit, Begin::Immediate);
        Transaction nested = adapter.begin();
        ASSERT_TRUE(adapter.execute("INSERT INTO t VALUES(1)").boSuccess());
        EXPECT_TRUE(nested.rollback().boSuccess());
        ASSERT_TRUE(adapter.execute("INSERT INTO t VALUES(2)").boSuccess());
    }
    EXPECT_EQ(committed(), "2");
    adapter.close();
    EXPECT_FALSE(adapter.begin().isActive());
    EXPECT_FALSE(adapter.createTransaction(OnUnwind::Commit, Begin::Immediate).hasAction());
}

}  // namespace
