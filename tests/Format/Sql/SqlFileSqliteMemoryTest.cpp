// Memory running out inside SQLite. The executable hands SQLite a counting allocator before SQLite
// initialises, then runs one realistic unit of work again and again, failing the Nth allocation
// that SQLite makes (once, or from then on), for N = 1, 2, ... until the work runs through
// without meeting the failure. Whatever N is, nothing may crash or leak, and no record may call a
// failure a success.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "AllocationSweep.h"
#include "Format/Sql/SqlFile.h"
#include "Rows.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
namespace fs = std::filesystem;
using quor::test::Rows;

struct Heap {
    // How many more allocations succeed before one fails; -1 while nothing is armed.
    long allocationsLeft = -1;
    // Whether the allocations after the failing one fail too.
    bool persistent = false;
    bool failed = false;
    long outstanding = 0;
};

Heap heap;

bool failsNow() {
    if (heap.allocationsLeft < 0) return false;
    if (heap.allocationsLeft > 0) {
        --heap.allocationsLeft;
        return false;
    }
    heap.failed = true;
    if (!heap.persistent) heap.allocationsLeft = -1;
    return true;
}

// Each block carries its size in front, aligned as SQLite expects of its allocator.
constexpr std::size_t headerSize = 16;

void* allocate(int size) {
    if (failsNow()) return nullptr;
    auto* block =
        static_cast<unsigned char*>(std::malloc(headerSize + static_cast<std::size_t>(size)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    ++heap.outstanding;
    return block + headerSize;
}

void release(void* memory) {
    if (memory == nullptr) return;
    --heap.outstanding;
    std::free(static_cast<unsigned char*>(memory) - headerSize);
}

int blockSize(void* memory) {
    int size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(memory) - headerSize, sizeof size);
    return size;
}

void* reallocate(void* memory, int size) {
    if (failsNow()) return nullptr;
    auto* block = static_cast<unsigned char*>(memory) - headerSize;
    auto* moved = static_cast<unsigned char*>(
        std::realloc(block, headerSize + static_cast<std::size_t>(size)));
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, &size, sizeof size);
    return moved + headerSize;
}

int roundUp(int size) {
    return (size + 7) & ~7;
}
int initialise(void*) {
    return SQLITE_OK;
}
void shutDown(void*) {}

sqlite3_mem_methods countingAllocator = {allocate, release,    reallocate, blockSize,
                                         roundUp,  initialise, shutDown,   nullptr};

// Runs while the executable's statics are initialised, before anything can reach SQLite. Without
// lookaside memory, which each connection otherwise keeps for its small allocations, every
// allocation of SQLite's goes through the counting allocator and can fail.
const int configured = sqlite3_config(SQLITE_CONFIG_MALLOC, &countingAllocator) |
                       sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);

void arm(long failing, bool persistent) {
    heap.allocationsLeft = failing - 1;
    heap.persistent = persistent;
    heap.failed = false;
}
void disarm() {
    heap.allocationsLeft = -1;
}

const std::string selectParts = "SELECT id, name FROM part ORDER BY id";
// The comment after it makes SQLite read on past the statement, to see that no other follows.
const std::string selectBoundParts =
    "SELECT id, name FROM part WHERE id >= ? ORDER BY id; -- and no more";
const Rows allParts = {{"1", "bracket"}, {"2", "hinge"}, {"3", "rivet"}};

template <typename Record>
void expectHonest(const Record& record, const std::string& step) {
    if (record.boSuccess()) {
        EXPECT_EQ(record.sErrorMessageGet(), "") << step;
    } else {
        EXPECT_NE(record.sErrorMessageGet(), "") << step << ": a failure without a message";
    }
}

std::vector<std::string> firstCells(const Rows& rows) {
    std::vector<std::string> cells;
    for (const auto& row : rows) cells.push_back(row.at(0));
    return cells;
}

struct UnitOutcome {
    bool opened = false;
    // Not a promise that the rows are committed: SQLite may roll a whole transaction back when
    // memory runs out in a later statement.
    bool allInserted = false;
    Rows committed;
};

// Open, create, fill inside a transaction, read through each record type, close. The state the
// reads saw is read again with the allocator disarmed, on the same connection, and every read
// that reported success must have seen exactly that.
UnitOutcome runUnitOfWork(const fs::path& path) {
    UnitOutcome run;
    File file;
    run.opened = file.boOpen(path);
    if (!run.opened) {
        EXPECT_FALSE(file.isOpened());
        EXPECT_TRUE(file.dbFile().empty());
        return run;
    }
    // Waiting for the disk to sync hundreds of small files would only make the loop slow.
    expectHonest(file.Execute<Result>("PRAGMA synchronous = OFF"), "pragma");
    expectHonest(
        file.Execute<Result>("CREATE TABLE part(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"),
        "create");
    run.allInserted = true;
    {
        const quor::ScopeGuard transaction = file.createTransaction();
        for (const auto& row : allParts) {
            // Every second one with bound values, which keeps its statement for the next.
            const Result insert = row[0] == "2"
                                      ? file.Execute<Result>("INSERT INTO part VALUES(?, ?)",
                                                             {std::stoll(row[0]), row[1]})
                                      : file.Execute<Result>("INSERT INTO part VALUES(" + row[0] +
                                                             ", '" + row[1] + "')");
            expectHonest(insert, "insert");
            run.allInserted = run.allInserted && insert.boSuccess();
        }
        {
            // A nested guard, first of the savepoints: when its savepoint cannot begin, it ends
            // nothing of the enclosing guard's.
            const quor::ScopeGuard inner = file.createTransaction();
        }
        // A nested transaction that rolls back, and one whose enclosing transaction ends first:
        // their rows are never committed.
        Transaction nested = file.begin();
        if (nested.isActive()) {
            expectHonest(file.Execute<Result>("INSERT INTO part VALUES(4, 'ghost')"), "nested");
            EXPECT_TRUE(nested.rollback().boSuccess());
        }
        Transaction enclosing = file.begin();
        Transaction outlived = file.begin();
        if (enclosing.isActive() && outlived.isActive()) {
            const Result ghost = file.Execute<Result>("INSERT INTO part VALUES(5, 'ghost')");
            expectHonest(ghost, "outlived");
            (void)enclosing.commit();
            const Status outcome = outlived.commit();
            if (ghost.boSuccess()) {
                EXPECT_FALSE(outcome.boSuccess()) << "its row was rolled back";
            }
        }
    }
    const Result rows = file.Execute<Result>(selectParts);
    const ResultSingleColumn ids = file.Execute<ResultSingleColumn>(selectParts);
    const ResultWithColumns named = file.Execute<ResultWithColumns>(selectParts);
    const ResultWithColumns bound = file.Execute<ResultWithColumns>(selectBoundParts, {1});
    const ResultSingleColumn boundIds = file.Execute<ResultSingleColumn>(selectBoundParts, {1});

    const long allocationsLeft = heap.allocationsLeft;
    disarm();
    // A guard whose END TRANSACTION failed for want of memory tries once more, so a single
    // failure leaves no transaction open (closing would roll it back). A failure that persists
    // can leave it open: commit it then, so that what the reads saw is what the next connection
    // must see.
    const Result leftover = file.Execute<Result>("COMMIT");
    if (!heap.persistent) {
        EXPECT_FALSE(leftover.boSuccess()) << "the guard left its transaction open";
    }
    file.Execute<Result>("CREATE TABLE IF NOT EXISTS part(id INTEGER PRIMARY KEY, name TEXT)");
    {
        // Whatever failed, the File holds no lock: another connection writes at once.
        sqlite3* other = nullptr;
        sqlite3_open(path.u8string().c_str(), &other);
        EXPECT_EQ(
            sqlite3_exec(other, "CREATE TABLE IF NOT EXISTS other(a)", nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(other);
        sqlite3_close(other);
    }
    const Result seen = file.Execute<Result>(selectParts);
    EXPECT_TRUE(seen.boSuccess()) << seen.sErrorMessageGet();
    run.committed = seen.result();
    for (const auto& row : run.committed) {
        EXPECT_NE(std::find(allParts.begin(), allParts.end(), row), allParts.end())
            << "a row nobody inserted: " << row.at(0);
    }

    expectHonest(rows, "select");
    expectHonest(ids, "select single column");
    expectHonest(named, "select with columns");
    expectHonest(bound, "select with parameters");
    expectHonest(boundIds, "select single column with parameters");
    const std::vector<std::string> columns =
        run.committed.empty() ? std::vector<std::string>() : std::vector<std::string>{"id", "name"};
    if (rows.boSuccess()) {
        EXPECT_EQ(rows.result(), run.committed);
    }
    if (ids.boSuccess()) {
        EXPECT_EQ(ids.result(), firstCells(run.committed));
    }
    if (named.boSuccess()) {
        EXPECT_EQ(named.result(), run.committed);
        EXPECT_EQ(named.columns(), columns);
    }
    if (bound.boSuccess()) {
        EXPECT_EQ(bound.result(), run.committed);
        EXPECT_EQ(bound.columns(), (std::vector<std::string>{"id", "name"}));
    }
    if (boundIds.boSuccess()) {
        EXPECT_EQ(boundIds.result(), firstCells(run.committed));
    }
    // With bound values, the rows kept before a failure are right as far as they go: a value
    // whose text could not be made stops the rows rather than arriving as an empty cell.
    const auto isStart = [](const auto& part, const auto& whole) {
        return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
    };
    EXPECT_TRUE(isStart(bound.result(), run.committed)) << "rows with parameters";
    EXPECT_TRUE(isStart(boundIds.result(), firstCells(run.committed))) << "first cells";

    heap.allocationsLeft = allocationsLeft;
    EXPECT_NO_THROW(file.vClose());
    disarm();
    EXPECT_FALSE(file.isOpened());
    return run;
}

class SqlFileSqliteMemoryTest : public quor::test::CaseTest<quor::test::AllocationFailure> {};

TEST_P(SqlFileSqliteMemoryTest, EveryFailingAllocationIsReportedAndNothingLeaks) {
    ASSERT_EQ(configured, SQLITE_OK) << "SQLite was initialised before the allocator was set";
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    const bool persistent = GetParam().persistent;
    quor::test::TempDirectory directory;

    quor::test::sweepFailingAllocations(heap.outstanding, [&](long failing) {
        const fs::path path = directory / ("unit-" + std::to_string(failing) + ".db");
        arm(failing, persistent);
        const UnitOutcome run = runUnitOfWork(path);
        const bool completed = !heap.failed;
        disarm();

        if (run.opened) {
            // What was committed is on disk for the next connection.
            File reopened;
            EXPECT_TRUE(reopened.boOpen(path));
            const Result onDisk = reopened.Execute<Result>(selectParts);
            EXPECT_EQ(onDisk.result(), run.committed) << "allocation " << failing;
        }
        if (completed) {
            EXPECT_TRUE(run.opened);
            EXPECT_TRUE(run.allInserted);
            EXPECT_EQ(run.committed, allParts);
        }
        std::error_code ignored;
        for (const char* suffix : {"", "-journal"}) {
            fs::remove(path.string() + suffix, ignored);
        }
        return completed;
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, SqlFileSqliteMemoryTest, quor::test::allocationFailures,
                         quor::test::CaseName());

}  // namespace
