// Interrupter and the deadline: a statement stopped from other threads, from its own visitor and
// by time; handles that outlive their connection; and what an interrupted write rolls back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace std::chrono_literals;

// One statement that runs for minutes unless it is stopped.
constexpr const char* longCount =
    "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 1000000000) "
    "SELECT count(*) FROM n";
constexpr const char* counting =
    "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < ?) SELECT v FROM n";
constexpr int interrupted = 9;

// Threads that call interrupt() on every handle they are given, over and over, until they are
// stopped; handles may be added while they run.
class Hammer {
public:
    explicit Hammer(int threadCount) {
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([this] {
                while (!stop) {
                    std::vector<Interrupter> current;
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        current = handles;
                    }
                    for (const Interrupter& handle : current) handle.interrupt();
                    std::this_thread::yield();
                }
            });
        }
    }
    ~Hammer() {
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }
    Hammer(const Hammer&) = delete;
    Hammer& operator=(const Hammer&) = delete;

    void add(Interrupter handle) {
        const std::lock_guard<std::mutex> lock(mutex);
        handles.push_back(std::move(handle));
    }

private:
    std::mutex mutex;
    std::vector<Interrupter> handles;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

class SqlInterrupterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(v)").boSuccess());
    }

    // Whether the File still runs statements, as after any failure.
    void expectUsable() const {
        const Result one = file.Execute<Result>("SELECT 1", {});
        EXPECT_TRUE(one.boSuccess()) << one.sErrorMessageGet();
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "interrupt.db";
    File file;
};

// Each way of running a statement, giving its code and text.
struct RunCase {
    const char* name;
    std::function<Status(const File&)> run;
};

Status recordOutcome(const ResultBase& record, const File& file) {
    if (record.boSuccess()) return Status();
    return Status(file.iErrorCodeGet(), record.sErrorMessageGet());
}

class SqlInterruptRunTest : public SqlInterrupterTest,
                            public ::testing::WithParamInterface<quor::test::Named<RunCase>> {};

// Eight threads interrupt over and over, before the statement begins, while it runs and after it
// ended; the statement fails with SQLite's code and text, and the File goes on.
TEST_P(SqlInterruptRunTest, ThreadsInterruptingAtOnceStopTheRunningStatement) {
    {
        Hammer hammer(8);
        hammer.add(file.interrupter());
        const Status outcome = GetParam().run(file);
        EXPECT_EQ(outcome.iErrorCodeGet(), interrupted);
        EXPECT_EQ(outcome.sErrorMessageGet(), "interrupted");
        EXPECT_EQ(file.iErrorCodeGet(), interrupted);
    }
    expectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SqlInterruptRunTest,
    ::testing::Values(
        RunCase{"ExecuteText",
                [](const File& file) {
                    return recordOutcome(file.Execute<Result>(std::string(longCount)), file);
                }},
        RunCase{"ExecuteWithValues",
                [](const File& file) {
                    return recordOutcome(file.Execute<ResultSingleColumn>(longCount, {}), file);
                }},
        RunCase{"ForEachRow",
                [](const File& file) {
                    return file.forEachRow(longCount, {}, [](const Row&) { return true; });
                }},
        RunCase{"QueryValue", [](const File& file) { return file.queryValue(longCount).status; }}),
    quor::test::CaseName());

TEST_F(SqlInterrupterTest, VisitorThatInterruptsFailsAtTheNextRow) {
    const Interrupter interrupter = file.interrupter();
    int seen = 0;
    const Status status = file.forEachRow(counting, {10}, [&](const Row&) {
        if (++seen == 3) interrupter.interrupt();
        return true;
    });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(status.iErrorCodeGet(), interrupted);
    EXPECT_EQ(status.sErrorMessageGet(), "interrupted");
    EXPECT_FALSE(status.boStopped());
    expectUsable();
}

TEST_F(SqlInterrupterTest, InterruptWhileNothingRunsHasNoEffect) {
    const Interrupter interrupter = file.interrupter();
    interrupter.interrupt();
    const Interrupter copy = interrupter;
    copy.interrupt();
    file.interrupter().interrupt();
    const Status status = file.forEachRow(counting, {5}, [](const Row&) { return true; });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
}

// A handle of a Closed File, a default one, and one whose File was closed or opened again since,
// do nothing, also from the visitor of the reopened File.
TEST_F(SqlInterrupterTest, HandleWithoutItsConnectionDoesNothing) {
    const Interrupter before = file.interrupter();
    file.vClose();
    const Interrupter ofClosed = file.interrupter();
    before.interrupt();
    ofClosed.interrupt();
    Interrupter().interrupt();
    ASSERT_TRUE(file.boOpen(path));
    const Status status = file.forEachRow(counting, {5}, [&](const Row&) {
        before.interrupt();
        ofClosed.interrupt();
        return true;
    });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
}

// Handles of connections that open and close meanwhile never reach a closed one (the sanitizer
// and valgrind runs watch for that).
TEST_F(SqlInterrupterTest, InterruptRacingTheCloseIsSafe) {
    file.vClose();
    Hammer hammer(4);
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(file.boOpen(path));
        hammer.add(file.interrupter());
        ASSERT_FALSE(file.Execute<Result>(std::string(longCount)).boSuccess());
        file.vClose();
    }
}

// SQLite rolls back the transaction of an interrupted write; the Transaction says so.
TEST_F(SqlInterrupterTest, InterruptedWriteRollsItsTransactionBack) {
    Transaction transaction = file.begin();
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(0)", {}).boSuccess());
    const Interrupter interrupter = file.interrupter();
    const Status write =
        file.forEachRow("INSERT INTO t SELECT v FROM (" + std::string(counting) + ") RETURNING v",
                        {10}, [&](const Row&) {
                            interrupter.interrupt();
                            return true;
                        });
    EXPECT_EQ(write.iErrorCodeGet(), interrupted);
    const Status commit = transaction.commit();
    EXPECT_EQ(commit.sErrorMessageGet(), "The transaction was rolled back before it ended.");
    EXPECT_EQ(file.queryValue("SELECT count(*) FROM t").value, Value(0));
}

struct DeadlineCase {
    const char* name;
    std::function<void(File&)> arrange;
    bool stops;
};

class SqlDeadlineTest : public SqlInterrupterTest,
                        public ::testing::WithParamInterface<quor::test::Named<DeadlineCase>> {};

TEST_P(SqlDeadlineTest, DeadlineStopsTheStatementsThatRunPastIt) {
    GetParam().arrange(file);
    const Status status = file.forEachRow(counting, {GetParam().stops ? 1000000000 : 100000},
                                          [](const Row&) { return true; });
    if (GetParam().stops) {
        EXPECT_EQ(status.iErrorCodeGet(), interrupted);
        EXPECT_EQ(status.sErrorMessageGet(), "interrupted");
        // A statement shorter than SQLite's interval between looks still ends.
        EXPECT_TRUE(file.Execute<Result>("SELECT 1", {}).boSuccess());
    } else {
        EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, SqlDeadlineTest,
    ::testing::Values(
        DeadlineCase{"Passed",
                     [](File& file) { file.setDeadline(std::chrono::steady_clock::now()); }, true},
        DeadlineCase{"ReachedWhileRunning",
                     [](File& file) { file.setDeadline(std::chrono::steady_clock::now() + 50ms); },
                     true},
        DeadlineCase{"Far",
                     [](File& file) { file.setDeadline(std::chrono::steady_clock::now() + 1h); },
                     false},
        DeadlineCase{"Cleared",
                     [](File& file) {
                         file.setDeadline(std::chrono::steady_clock::now());
                         file.clearDeadline();
                     },
                     false},
        DeadlineCase{"OfTheConnectionClosedBefore",
                     [](File& file) {
                         file.setDeadline(std::chrono::steady_clock::now());
                         const std::filesystem::path reopened = file.dbFile();
                         file.vClose();
                         ASSERT_TRUE(file.boOpen(reopened));
                     },
                     false}),
    quor::test::CaseName());

TEST_F(SqlInterrupterTest, DeadlineNeedsAnOpenFile) {
    file.vClose();
    EXPECT_THAT([this] { file.setDeadline(std::chrono::steady_clock::now()); },
                ThrowsMessage<quor::exception>(StrEq("Db not opened")));
    EXPECT_NO_THROW(file.clearDeadline());
}

}  // namespace
