// One database file under a long, mixed load: transactions of inserts, reads through each record
// type, statements that SQLite rejects and calls through the adapter, 100,000 statements in all
// (a tenth of that under valgrind or wine).
// Afterwards every committed row must be there, and the memory held by the process must not have
// grown beyond what SQLite caches of the rows. On Linux the executable counts the bytes that
// operator new hands out, the library's included; SQLite counts its own.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "TempDirectory.h"

#if defined(__linux__)
#include "CountingAllocator.h"
#endif
#if defined(_WIN32)
#include <windows.h>
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

using namespace quor::db::sql;

// Bytes that operator new handed out and that are not yet given back; where the executable
// cannot count them (outside Linux), none.
long long newBytesInUse() {
#if defined(__linux__)
    return quor::test::heap.liveBytes;
#else
    return 0;
#endif
}

// Whether the test runs under valgrind or wine, where a tenth of the load takes as long as all of
// it natively.
bool slowlyEmulated() {
#if defined(_WIN32)
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) return true;
#endif
    return RUNNING_ON_VALGRIND != 0;
}

// A round runs 100 statements: 82 in the transaction of inserts (BEGIN, 80 INSERTs, END), 4
// reads, 5 that SQLite rejects (one text of two statements among them) and 9 through the adapter
// (BEGIN, INSERT, SELECT, DELETE, END, DELETE, DROP, SELECT, SELECT).
constexpr int statementsPerRound = 100;
constexpr int rowsPerRound = 80;

std::string partName(long id) {
    return "part number " + std::to_string(id) + " of the soak";
}

class SqlFileSoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        // What is measured here is the library under load, not how fast the disk syncs.
        ASSERT_TRUE(file.Execute<Result>("PRAGMA synchronous = OFF").boSuccess());
        ASSERT_TRUE(
            file.Execute<Result>("CREATE TABLE part(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                                 "CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT)")
                .boSuccess());
        adapter = std::make_unique<SqlDatabaseAdapter>(path);
        ASSERT_TRUE(adapter->execute("PRAGMA synchronous = OFF").boSuccess());
    }

    template <typename Record>
    void expectRejected(const Record& record, const std::string& message) {
        EXPECT_FALSE(record.boSuccess());
        EXPECT_EQ(record.sErrorMessageGet(), message);
    }

    // One round: a transaction of inserts, reads of what it wrote, rejected statements, and a
    // transaction through the adapter on its own connection.
    void runRound(long round) {
        const long first = round * rowsPerRound + 1;
        const long last = first + rowsPerRound - 1;
        const std::string range = std::to_string(first) + " AND " + std::to_string(last);
        {
            const quor::ScopeGuard transaction = file.createTransaction();
            for (long id = first; id <= last; ++id) {
                const Result insert = file.Execute<Result>(
                    "INSERT INTO part VALUES(" + std::to_string(id) + ", '" + partName(id) + "')");
                ASSERT_TRUE(insert.boSuccess()) << insert.sErrorMessageGet();
            }
        }

        const Result rows =
            file.Execute<Result>("SELECT id, name FROM part WHERE id BETWEEN " + range);
        ASSERT_EQ(rows.result().size(), static_cast<std::size_t>(rowsPerRound));
        EXPECT_EQ(rows.result().back(),
                  (std::vector<std::string>{std::to_string(last), partName(last)}));
        const ResultSingleColumn count =
            file.Execute<ResultSingleColumn>("SELECT count(*) FROM part");
        EXPECT_EQ(count.result(), std::vector<std::string>{std::to_string(last)});
        const ResultWithColumns lastRow = file.Execute<ResultWithColumns>(
            "SELECT id, name FROM part WHERE id = " + std::to_string(last));
        EXPECT_EQ(lastRow.columns(), (std::vector<std::string>{"id", "name"}));
        EXPECT_EQ(file.Execute<Result>("SELECT max(id) FROM part").result().at(0).at(0),
                  std::to_string(last));

        expectRejected(file.Execute<Result>("SELECT FROM part"), "near \"FROM\": syntax error");
        expectRejected(file.Execute<Result>("INSERT INTO missing VALUES(1)"),
                       "no such table: missing");
        expectRejected(
            file.Execute<Result>("INSERT INTO part VALUES(" + std::to_string(first) + ", 'x')"),
            "UNIQUE constraint failed: part.id");
        const ResultWithColumns partly = file.Execute<ResultWithColumns>(
            "SELECT id FROM part WHERE id = " + std::to_string(first) + "; SELECT nonsense");
        expectRejected(partly, "no such column: nonsense");
        EXPECT_EQ(partly.result().size(), 1u);

        {
            const quor::ScopeGuard transaction = adapter->createTransaction();
            const std::string note = std::to_string(round);
            EXPECT_TRUE(
                adapter->execute("INSERT INTO note VALUES(" + note + ", 'note')").boSuccess());
            EXPECT_EQ(adapter->getAllEntriesFrom("note").result(),
                      (std::vector<std::vector<std::string>>{{note, "note"}}));
            EXPECT_TRUE(adapter->deleteEntriesByIds("note", note).boSuccess());
        }
        EXPECT_TRUE(adapter->deleteEntriesByIds("note", "").boSuccess());
        expectRejected(adapter->execute("DROP TABLE missing"), "no such table: missing");
        EXPECT_EQ(adapter->execute("SELECT count(*) FROM note").result().at(0).at(0), "0");
        EXPECT_EQ(
            adapter->getAllEntriesFrom("part WHERE id = " + std::to_string(first)).result().size(),
            1u);
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "soak.db";
    File file;
    std::unique_ptr<SqlDatabaseInterface> adapter;
};

TEST_F(SqlFileSoakTest, ManyMixedStatementsKeepEveryRowAndNoMemory) {
    const long statements = slowlyEmulated() ? 10000 : 100000;
    const long rounds = statements / statementsPerRound;
    const long warmUpRounds = rounds / 10;

    long long sqliteAfterWarmUp = 0;
    long long newAfterWarmUp = 0;
    for (long round = 0; round < rounds; ++round) {
        if (round == warmUpRounds) {
            sqliteAfterWarmUp = sqlite3_memory_used();
            newAfterWarmUp = newBytesInUse();
        }
        runRound(round);
        if (HasFailure()) FAIL() << "in round " << round;
    }

    // SQLite may cache the pages of the rows written since the warm-up. The library keeps
    // nothing between calls, so what operator new handed out must all have come back.
    long long rowBytes = 0;
    for (long id = warmUpRounds * rowsPerRound + 1; id <= rounds * rowsPerRound; ++id) {
        rowBytes += static_cast<long long>(partName(id).size() + sizeof(long));
    }
    EXPECT_LE(sqlite3_memory_used() - sqliteAfterWarmUp, 2 * rowBytes);
    EXPECT_LE(newBytesInUse() - newAfterWarmUp, 4096);

    adapter.reset();
    file.vClose();
    ASSERT_TRUE(file.boOpen(path));
    const Result all = file.Execute<Result>("SELECT id, name FROM part ORDER BY id");
    ASSERT_TRUE(all.boSuccess()) << all.sErrorMessageGet();
    ASSERT_EQ(all.result().size(), static_cast<std::size_t>(rounds * rowsPerRound));
    for (long id = 1; id <= rounds * rowsPerRound; ++id) {
        const std::vector<std::string>& row = all.result()[static_cast<std::size_t>(id - 1)];
        ASSERT_EQ(row, (std::vector<std::string>{std::to_string(id), partName(id)}));
    }
}

}  // namespace
