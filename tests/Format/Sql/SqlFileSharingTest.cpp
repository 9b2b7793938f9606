// Several processes on one database file, each with a File of its own, as the product's modules
// use it: writers in guarded transactions beside readers, and a writer killed at random moments.
// Every child is started with fork before the parent holds a connection, exits by itself, and is
// killed by the parent after a deadline at the latest.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int writerCount = 8;
constexpr int transactionsPerWriter = 500;
constexpr int rowsPerTransaction = 3;
// Far beyond what the work takes; only a hung child gets there.
constexpr auto deadline = std::chrono::seconds(60);

OpenOptions waitingOptions() {
    OpenOptions options;
    options.busyTimeout = std::chrono::seconds(10);
    return options;
}

std::string single(const File& file, const std::string& sql) {
    const Result result = file.Execute<Result>(sql);
    if (!result.boSuccess() || result.result().empty() || result.result()[0].empty()) {
        return "error: " + result.sErrorMessageGet();
    }
    return result.result()[0][0];
}

// Runs `work` in a child process, which exits with 0 when it returns true.
template <typename Work>
pid_t startChild(Work work) {
    const pid_t child = fork();
    if (child == 0) {
        bool passed = false;
        try {
            passed = work();
        } catch (...) {
        }
        _exit(passed ? 0 : 1);
    }
    return child;
}

// Waits for every child until the deadline and kills those still running then. Returns the
// number of children that did not exit with 0.
int waitForAll(std::vector<pid_t> children) {
    int failed = 0;
    const Clock::time_point end = Clock::now() + deadline;
    while (!children.empty()) {
        for (auto child = children.begin(); child != children.end();) {
            int status = 0;
            if (waitpid(*child, &status, WNOHANG) == *child) {
                failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
                child = children.erase(child);
            } else {
                ++child;
            }
        }
        if (Clock::now() > end) {
            for (const pid_t child : children) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
            return failed + static_cast<int>(children.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return failed;
}

void createTable(const fs::path& path, const std::string& sql) {
    File file;
    ASSERT_TRUE(file.boOpen(path));
    ASSERT_TRUE(file.Execute<Result>(sql).boSuccess());
}

// Every writer runs its transactions of a few inserts, each of which must report success, as
// must the end of every guard.
bool writeAll(const fs::path& path, int writer) {
    File file;
    if (!file.boOpen(path, waitingOptions())) return false;
    // Durability against a power cut is not what this test is about; syncing thousands of
    // commits would only make it slow.
    if (!file.Execute<Result>("PRAGMA synchronous = OFF").boSuccess()) return false;
    bool allReported = true;
    for (int transaction = 0; transaction < transactionsPerWriter; ++transaction) {
        {
            const quor::ScopeGuard guard = file.createTransaction();
            for (int item = 0; item < rowsPerTransaction; ++item) {
                const Result insert = file.Execute<Result>(
                    "INSERT INTO t VALUES(" + std::to_string(writer) + ", " +
                    std::to_string(transaction) + ", " + std::to_string(item) + ")");
                allReported = allReported && insert.boSuccess();
            }
        }
        allReported = allReported && file.sTransactionErrorGet().empty();
    }
    return allReported;
}

// A reader counts the rows until every writer is done, and every read must succeed.
bool readUntilComplete(const fs::path& path) {
    File file;
    if (!file.boOpen(path, waitingOptions())) return false;
    const std::string complete =
        std::to_string(writerCount * transactionsPerWriter * rowsPerTransaction);
    const Clock::time_point end = Clock::now() + deadline;
    while (Clock::now() < end) {
        const std::string rows = single(file, "SELECT count(*) FROM t");
        if (rows.rfind("error", 0) == 0) return false;
        if (rows == complete) return true;
    }
    return false;
}

struct LoadCase {
    const char* name;
    int readers;
};

class SqlFileLoadTest : public quor::test::CaseTest<LoadCase> {};

TEST_P(SqlFileLoadTest, EveryGuardedTransactionOfEightWritersIsKept) {
    quor::test::TempDirectory directory;
    const fs::path path = directory / "shared.db";
    createTable(path, "CREATE TABLE t(writer INTEGER, txn INTEGER, item INTEGER)");

    std::vector<pid_t> children;
    for (int writer = 0; writer < writerCount; ++writer) {
        children.push_back(startChild([&path, writer] { return writeAll(path, writer); }));
    }
    for (int reader = 0; reader < GetParam().readers; ++reader) {
        children.push_back(startChild([&path] { return readUntilComplete(path); }));
    }
    EXPECT_EQ(waitForAll(children), 0) << "a child failed, or did not finish in time";

    File file;
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(single(file, "PRAGMA integrity_check"), "ok");
    const int expected = writerCount * transactionsPerWriter * rowsPerTransaction;
    EXPECT_EQ(single(file, "SELECT count(*) FROM t"), std::to_string(expected));
    EXPECT_EQ(single(file,
                     "SELECT count(*) FROM (SELECT DISTINCT writer, txn, item FROM t "
                     "WHERE writer BETWEEN 0 AND 7 AND txn BETWEEN 0 AND 499 AND item "
                     "BETWEEN 0 AND 2)"),
              std::to_string(expected));
}

INSTANTIATE_TEST_SUITE_P(Readers, SqlFileLoadTest,
                         ::testing::Values(LoadCase{"0Readers", 0}, LoadCase{"4Readers", 4}),
                         quor::test::CaseName());

// A child runs guarded transactions and reports each one whose guard has ended through a pipe;
// the parent kills it with SIGKILL at a random moment. Afterwards the file must be sound, hold
// every reported transaction, and hold each other one whole or not at all: the kill can fall
// between a guard's end and its report.
TEST(SqlFileCrashTest, KilledWriterLosesNoReportedTransactionAndLeavesNoneHalfDone) {
    quor::test::TempDirectory directory;
    const fs::path path = directory / "crash.db";
    createTable(path, "CREATE TABLE t(txn INTEGER, item INTEGER)");
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMicroseconds(0, 40000);

    std::set<std::int64_t> reported;
    for (int round = 0; round < 20; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = startChild([&path, round, pipeEnds] {
            close(pipeEnds[0]);
            File file;
            if (!file.boOpen(path)) return false;
            const Clock::time_point end = Clock::now() + deadline;
            for (std::int64_t transaction = std::int64_t(round) * 1000000; Clock::now() < end;
                 ++transaction) {
                {
                    const quor::ScopeGuard guard = file.createTransaction();
                    for (int item = 0; item < rowsPerTransaction; ++item) {
                        file.Execute<Result>("INSERT INTO t VALUES(" + std::to_string(transaction) +
                                             ", " + std::to_string(item) + ")");
                    }
                }
                if (!file.sTransactionErrorGet().empty()) return false;
                if (write(pipeEnds[1], &transaction, sizeof transaction) != sizeof transaction) {
                    return false;
                }
            }
            return false;
        });
        close(pipeEnds[1]);
        // The random moment starts with the first finished transaction, so that every round
        // kills the writer at work however slowly it runs (under valgrind, say).
        std::int64_t transaction = 0;
        if (read(pipeEnds[0], &transaction, sizeof transaction) == sizeof transaction) {
            reported.insert(transaction);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
        while (read(pipeEnds[0], &transaction, sizeof transaction) == sizeof transaction) {
            reported.insert(transaction);
        }
        close(pipeEnds[0]);

        File file;
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_EQ(single(file, "PRAGMA integrity_check"), "ok") << "round " << round;
        EXPECT_EQ(single(file,
                         "SELECT count(*) FROM (SELECT txn FROM t GROUP BY txn HAVING "
                         "count(*) != 3)"),
                  "0")
            << "a transaction was kept in part, round " << round;
        const Result kept = file.Execute<Result>("SELECT DISTINCT txn FROM t");
        std::set<std::int64_t> present;
        for (const auto& row : kept.result()) present.insert(std::stoll(row.at(0)));
        for (const std::int64_t done : reported) {
            ASSERT_EQ(present.count(done), 1u) << "reported transaction " << done << " is lost";
        }
    }
}

}  // namespace
