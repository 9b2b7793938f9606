// Failures that a healthy SQLite and a healthy heap never produce on demand: a close that SQLite
// refuses, an execution that fails without an error text, and memory running out inside a row
// callback; and what the File keeps prepared, which only the statements' preparation shows. The
// executable defines sqlite3_close, sqlite3_close_v2, sqlite3_exec and sqlite3_prepare_v2 itself,
// and links the counting allocator's global allocation functions; the dynamic linker prefers
// these definitions to the libraries' own, also for calls made from inside libQuorSql. Each one
// forwards to the real function until a test arms it.

#include <dlfcn.h>
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "AllocationSweep.h"
#include "CountingAllocator.h"
#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using quor::test::heap;

struct Faults {
    // sqlite3_close answers SQLITE_BUSY and closes nothing.
    bool refuseClose = false;
    int closeCalls = 0;
    sqlite3* refused = nullptr;
    sqlite3* handedOver = nullptr;  // the last connection passed to sqlite3_close_v2
    // Anything but SQLITE_OK: sqlite3_exec returns it at once and hands back no error text.
    int execStatus = SQLITE_OK;
    // sqlite3_exec delivers one result row of no columns, which SQLite itself never does, and
    // succeeds.
    bool deliverRowWithoutColumns = false;
    // The connection and the texts of the statements prepared with sqlite3_prepare_v2.
    sqlite3* preparedOn = nullptr;
    std::vector<std::string>* prepared = nullptr;
};

// Constant-initialised, so it is ready for the first allocation of any static constructor.
Faults faults;

void disarm() {
    faults.refuseClose = false;
    faults.execStatus = SQLITE_OK;
    faults.deliverRowWithoutColumns = false;
    heap.allocationsLeft = -1;
    heap.failOnce = false;
}

template <typename Function>
Function nextDefinition(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) std::abort();
    Function function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof symbol);
    return function;
}

}  // namespace

// The project builds with hidden visibility; these must be visible for the libraries to bind.
#define QUOR_TEST_INTERPOSE extern "C" __attribute__((visibility("default")))

QUOR_TEST_INTERPOSE int sqlite3_close(sqlite3* connection) {
    static const auto real = nextDefinition<int (*)(sqlite3*)>("sqlite3_close");
    ++faults.closeCalls;
    if (faults.refuseClose) {
        faults.refused = connection;
        return SQLITE_BUSY;
    }
    return real(connection);
}

QUOR_TEST_INTERPOSE int sqlite3_close_v2(sqlite3* connection) {
    static const auto real = nextDefinition<int (*)(sqlite3*)>("sqlite3_close_v2");
    faults.handedOver = connection;
    return real(connection);
}

QUOR_TEST_INTERPOSE int sqlite3_exec(sqlite3* connection, const char* sql,
                                     int (*callback)(void*, int, char**, char**), void* context,
                                     char** errorText) {
    using Exec = int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    static const auto real = nextDefinition<Exec>("sqlite3_exec");
    if (faults.execStatus != SQLITE_OK) {
        if (errorText != nullptr) *errorText = nullptr;
        return faults.execStatus;
    }
    if (faults.deliverRowWithoutColumns) {
        char* noCells[] = {nullptr};
        if (errorText != nullptr) *errorText = nullptr;
        return callback(context, 0, noCells, noCells) == 0 ? SQLITE_OK : SQLITE_ABORT;
    }
    return real(connection, sql, callback, context, errorText);
}

QUOR_TEST_INTERPOSE int sqlite3_prepare_v2(sqlite3* connection, const char* sql, int byteCount,
                                           sqlite3_stmt** statement, const char** tail) {
    using Prepare = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    static const auto real = nextDefinition<Prepare>("sqlite3_prepare_v2");
    if (faults.prepared != nullptr) {
        faults.preparedOn = connection;
        faults.prepared->emplace_back(sql);
    }
    return real(connection, sql, byteCount, statement, tail);
}

namespace {

using namespace quor::db::sql;
using quor::test::allocationsCounted;
using quor::test::allocationsNotCounted;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

const auto couldNotClose = ThrowsMessage<quor::exception>(StrEq("Could not close database."));

std::size_t rowCount(const Result& record) {
    return record.result().size();
}
std::size_t rowCount(const ResultSingleColumn& record) {
    return record.result().size();
}

class SqlFileFaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(file.boOpen(path)); }
    void TearDown() override { disarm(); }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "fault.db";
    File file;
};

TEST_F(SqlFileFaultTest, FailedCloseThrowsKeepsThePathAndStillReleasesTheConnection) {
    faults.refuseClose = true;
    EXPECT_THAT([this] { file.vClose(); }, couldNotClose);
    faults.refuseClose = false;

    ASSERT_NE(faults.refused, nullptr);
    EXPECT_EQ(faults.handedOver, faults.refused) << "the refused connection was never released";
    EXPECT_FALSE(file.isOpened());
    EXPECT_EQ(file.dbFile(), path);
    EXPECT_THAT([this] { file.boOpen(path); },
                ThrowsMessage<quor::exception>(StrEq("Double open.")));
    EXPECT_THAT([this] { return file.iLastInsertRowID(); },
                ThrowsMessage<quor::exception>(StrEq("Db not opened")));
    const Result nothingRan = file.Execute<Result>("SELECT 1");
    EXPECT_FALSE(nothingRan.boSuccess());
    EXPECT_EQ(nothingRan.sErrorMessageGet(), "");

    // The further close only forgets the path; the connection is not closed a second time.
    const int closeCalls = faults.closeCalls;
    EXPECT_NO_THROW(file.vClose());
    EXPECT_EQ(faults.closeCalls, closeCalls);
    EXPECT_TRUE(file.dbFile().empty());
    EXPECT_TRUE(file.boOpen(path));
}

TEST_F(SqlFileFaultTest, SqlCloseThrowsWhenRefusedAndHandsTheConnectionOver) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &connection), SQLITE_OK);
    faults.refuseClose = true;

    EXPECT_THAT([connection] { File::SqlClose{}(connection); }, couldNotClose);
    EXPECT_EQ(faults.refused, connection);
    EXPECT_EQ(faults.handedOver, connection);

    faults.refuseClose = false;
    ASSERT_EQ(sqlite3_open(":memory:", &connection), SQLITE_OK);
    EXPECT_NO_THROW(File::SqlClose{}(connection));
}

// Open descriptors of the process, to show that a connection's file was closed.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST_F(SqlFileFaultTest, DestroyingAFileWhoseCloseFailsNeitherThrowsNorTerminates) {
    const sqlite3_int64 memoryBefore = sqlite3_memory_used();
    const std::size_t descriptorsBefore = openDescriptors();
    auto doomed = std::make_unique<File>();
    ASSERT_TRUE(doomed->boOpen(directory / "doomed.db"));
    ASSERT_TRUE(
        doomed->Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('kept')").boSuccess());
    auto adapter = std::make_unique<SqlDatabaseAdapter>(directory / "adapter.db");
    ASSERT_TRUE(adapter->execute("CREATE TABLE t(a)").boSuccess());
    faults.refuseClose = true;

    // Each destructor meets a refused close and still hands its connection over.
    faults.refused = faults.handedOver = nullptr;
    doomed.reset();
    const sqlite3* const doomedConnection = faults.refused;
    EXPECT_NE(doomedConnection, nullptr);
    EXPECT_EQ(faults.handedOver, doomedConnection);
    adapter.reset();
    EXPECT_NE(faults.refused, doomedConnection);
    EXPECT_EQ(faults.handedOver, faults.refused);
    // A destructor that threw here, while another exception unwinds, would end the process.
    EXPECT_THROW(
        {
            File unwound;
            faults.refuseClose = false;
            EXPECT_TRUE(unwound.boOpen(directory / "unwound.db"));
            faults.refuseClose = true;
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
    EXPECT_EQ(faults.handedOver, faults.refused);
    faults.refuseClose = false;

    // Every refused connection was still released: its memory and its file are given back.
    EXPECT_EQ(sqlite3_memory_used(), memoryBefore);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    File reopened;
    ASSERT_TRUE(reopened.boOpen(directory / "doomed.db"));
    EXPECT_EQ(reopened.Execute<Result>("SELECT a FROM t").result(),
              std::vector<std::vector<std::string>>{{"kept"}});
}

TEST_F(SqlFileFaultTest, AdapterCloseFailurePropagatesAndLeavesItOpen) {
    SqlDatabaseAdapter adapter(directory / "adapter.db");
    faults.refuseClose = true;
    EXPECT_THAT([&adapter] { adapter.close(); }, couldNotClose);
    faults.refuseClose = false;

    // Still open by its own flag, so execute reaches a File that holds no connection.
    EXPECT_TRUE(adapter.isOpen());
    const Result forwarded = adapter.execute("SELECT 1");
    EXPECT_FALSE(forwarded.boSuccess());
    EXPECT_EQ(forwarded.sErrorMessageGet(), "");
    EXPECT_TRUE(forwarded.result().empty());
    EXPECT_FALSE(adapter.createTransaction().hasAction());

    EXPECT_NO_THROW(adapter.close());
    EXPECT_FALSE(adapter.isOpen());
    EXPECT_EQ(adapter.execute("SELECT 1").sErrorMessageGet(),
              "Sqlite database was not opened correctly!");
}

std::size_t statementsOn(sqlite3* connection) {
    std::size_t count = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        ++count;
    }
    return count;
}

// Many texts pass through, one of them between each two others: the File keeps a bounded number
// of statements, and the one in constant use stays prepared.
TEST_F(SqlFileFaultTest, KeptStatementsAreBoundedAndOneInUseStays) {
    const std::string hot = "SELECT ? AS hot";
    std::vector<std::string> prepared;
    faults.prepared = &prepared;
    for (int text = 0; text < 200; ++text) {
        const std::string other = "SELECT ? + " + std::to_string(text);
        ASSERT_EQ(file.Execute<Result>(other, {1}).result(),
                  (std::vector<std::vector<std::string>>{{std::to_string(text + 1)}}));
        ASSERT_EQ(file.Execute<Result>(hot, {"h"}).result(),
                  (std::vector<std::vector<std::string>>{{"h"}}));
        ASSERT_LE(statementsOn(faults.preparedOn), 32u);
    }
    // A text met again long after is prepared again.
    ASSERT_TRUE(file.Execute<Result>("SELECT ? + 0", {1}).boSuccess());
    faults.prepared = nullptr;

    EXPECT_EQ(std::count(prepared.begin(), prepared.end(), hot), 1);
    EXPECT_EQ(std::count(prepared.begin(), prepared.end(), "SELECT ? + 0"), 2);
    EXPECT_EQ(prepared.size(), 202u);
    EXPECT_EQ(statementsOn(faults.preparedOn), 32u);
    EXPECT_NO_THROW(file.vClose());
}

// A value longer than the connection allows is refused by SQLite when it is bound: a failure
// with SQLite's text, nothing run, and the statement usable with the next values.
TEST_F(SqlFileFaultTest, AValueThatSqliteRefusesToBindIsAFailureWithItsText) {
    std::vector<std::string> prepared;
    faults.prepared = &prepared;
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a)").boSuccess());
    faults.prepared = nullptr;
    sqlite3_limit(faults.preparedOn, SQLITE_LIMIT_LENGTH, 100);
    const std::string insert = "INSERT INTO t VALUES(?)";

    const Result tooLong = file.Execute<Result>(insert, {std::string(101, 'x')});
    EXPECT_FALSE(tooLong.boSuccess());
    EXPECT_EQ(tooLong.sErrorMessageGet(), "string or blob too big");
    EXPECT_EQ(file.iErrorCodeGet(), SQLITE_TOOBIG);
    const Result tooLongByName =
        file.Execute<Result>("INSERT INTO t VALUES(:a)", {{":a", std::string(101, 'x')}});
    EXPECT_EQ(tooLongByName.sErrorMessageGet(), "string or blob too big");
    const Result tooLongInAnotherOrder = file.Execute<Result>(
        "INSERT INTO t VALUES(:a + :b)", {{":b", 1}, {":a", std::string(101, 'x')}});
    EXPECT_EQ(tooLongInAnotherOrder.sErrorMessageGet(), "string or blob too big");
    EXPECT_TRUE(file.Execute<Result>(insert, {std::string(50, 'x')}).boSuccess());
    EXPECT_EQ(file.Execute<Result>("SELECT length(a) FROM t", {}).result(),
              (std::vector<std::vector<std::string>>{{"50"}}));
}

// A function's result longer than the connection allows fails its statement with SQLite's text
// for it; the File runs the same function with a shorter result.
TEST_F(SqlFileFaultTest, FunctionResultBeyondTheLengthLimitFailsTheStatement) {
    std::vector<std::string> prepared;
    faults.prepared = &prepared;
    ASSERT_TRUE(file.Execute<Result>("SELECT 1", {}).boSuccess());
    faults.prepared = nullptr;
    sqlite3_limit(faults.preparedOn, SQLITE_LIMIT_LENGTH, 100);
    ASSERT_TRUE(file.createFunction("made", 2,
                                    [](const Arguments& arguments) {
                                        const auto size = static_cast<std::size_t>(
                                            std::get<std::int64_t>(arguments.value(1)));
                                        if (arguments.text(0) == "text")
                                            return Value(std::string(size, 'x'));
                                        return Value(Blob(size));
                                    })
                    .boSuccess());

    for (const char* kind : {"text", "blob"}) {
        const Status tooLong =
            file.forEachRow("SELECT made(?, 101)", {kind}, [](const Row&) { return true; });
        EXPECT_EQ(tooLong.iErrorCodeGet(), SQLITE_TOOBIG) << kind;
        EXPECT_EQ(tooLong.sErrorMessageGet(), "string or blob too big");
        EXPECT_EQ(file.Execute<Result>("SELECT length(made(?, 100))", {kind}).result(),
                  (std::vector<std::vector<std::string>>{{"100"}}));
    }
}

template <typename Record>
class SqlExecuteFaultTest : public SqlFileFaultTest {};
using RecordTypes = ::testing::Types<Result, ResultSingleColumn, ResultWithColumns>;
TYPED_TEST_SUITE(SqlExecuteFaultTest, RecordTypes, );

TYPED_TEST(SqlExecuteFaultTest, ExecFailingWithoutErrorTextIsAFailureWithSqlitesFixedText) {
    faults.execStatus = SQLITE_NOMEM;
    const TypeParam record = this->file.template Execute<TypeParam>("SELECT 1");
    disarm();

    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), sqlite3_errstr(SQLITE_NOMEM));
    EXPECT_EQ(rowCount(record), 0u);
}

// A collector must not read a first cell that is not there, and still keeps the row.
TYPED_TEST(SqlExecuteFaultTest, ARowWithoutColumnsIsKeptAsAnEmptyRow) {
    faults.deliverRowWithoutColumns = true;
    const TypeParam record = this->file.template Execute<TypeParam>("SELECT 1");
    disarm();

    EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
    ASSERT_EQ(rowCount(record), 1u);
    EXPECT_TRUE(record.result().front().empty());
    if constexpr (std::is_same_v<TypeParam, ResultWithColumns>) {
        EXPECT_TRUE(record.columns().empty());
    }
}

// Runs `execute` with its allocation number `failing` failing, of the `needed` that a successful
// run makes. Every allocation of Execute serves the record, so each failure must surface as the
// std::bad_alloc it was, and a run past the last allocation must give the `expected` record;
// either way nothing may leak.
template <typename Record, typename Execute>
void expectFailingAllocation(long failing, long needed, const Record& expected, Execute execute) {
    const long liveBefore = heap.liveBlocks;
    bool threw = false;
    bool sameAsExpected = false;
    heap.allocationsLeft = failing - 1;
    try {
        const Record record = execute();
        disarm();
        sameAsExpected = record.boSuccess() == expected.boSuccess() &&
                         record.sErrorMessageGet() == expected.sErrorMessageGet() &&
                         record.result() == expected.result();
    } catch (const std::bad_alloc&) {
        disarm();
        threw = true;
    } catch (...) {
        disarm();
        ADD_FAILURE() << "another exception when allocation " << failing << " failed";
    }

    EXPECT_EQ(heap.liveBlocks, liveBefore)
        << "blocks leaked when allocation " << failing << " failed";
    EXPECT_EQ(threw, failing <= needed) << "allocation " << failing;
    EXPECT_EQ(sameAsExpected, !threw) << "allocation " << failing;
}

// Memory runs out at every allocation in turn: the failure must reach the caller as the
// std::bad_alloc it was, free everything on the way, and leave the connection usable.
TYPED_TEST(SqlExecuteFaultTest, BadAllocInARowCallbackReachesTheCallerAndLeaksNothing) {
    if (!allocationsCounted()) GTEST_SKIP() << allocationsNotCounted;
    // The long text comes first so that every row needs blocks of its own, also for the first
    // column alone.
    const std::string select =
        "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 300) "
        "SELECT printf('%040d', n) AS padded, n, 'row number ' || n || ' of three hundred' "
        "FROM seq";
    for (const std::string& sql : {select, select + "; SELECT * FROM missing_table_name"}) {
        const long before = heap.allocations;
        const TypeParam expected = this->file.template Execute<TypeParam>(sql);
        const long needed = heap.allocations - before;
        ASSERT_EQ(rowCount(expected), 300u);
        ASSERT_GT(needed, 300);

        for (long failing = 1; failing <= needed + 1; ++failing) {
            expectFailingAllocation(failing, needed, expected,
                                    [&] { return this->file.template Execute<TypeParam>(sql); });
            EXPECT_TRUE(this->file.isOpened());
            const Result usable = this->file.template Execute<Result>("BEGIN; SELECT 7; END");
            EXPECT_TRUE(usable.boSuccess()) << usable.sErrorMessageGet();
            EXPECT_EQ(rowCount(usable), 1u);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The same with bound parameters, where the statement is kept for the next call: after each
// failure the kept statement must be reset (a second connection can write), run again with new
// values, and be finalized when the File closes.
TYPED_TEST(SqlExecuteFaultTest, BadAllocWithParametersLeavesTheKeptStatementReusable) {
    if (!allocationsCounted()) GTEST_SKIP() << allocationsNotCounted;
    ASSERT_TRUE(this->file.template Execute<Result>("CREATE TABLE w(a)").boSuccess());
    File other;
    ASSERT_TRUE(other.boOpen(this->path));
    const std::string select =
        "WITH RECURSIVE seq(n) AS (SELECT ? UNION ALL SELECT n + 1 FROM seq WHERE n < 300) "
        "SELECT ? || n AS padded, n, 'row number ' || n || ' of three hundred' FROM seq";
    const std::vector<Value> parameters{1, std::string(40, '0')};
    const std::vector<std::pair<std::string, std::vector<Value>>> calls = {
        {select, parameters},
        {select, {1}},
        {select + "; SELECT 1", parameters},
        {"SELECT n, abs(? - n) FROM (" + select + ")",
         {parameters[0], parameters[1], std::int64_t{-9223372036854775807}}}};
    for (const auto& call : calls) {
        // Named apart, not bound as a pair: C++17 lambdas cannot capture structured bindings.
        const std::string& sql = call.first;
        const std::vector<Value>& values = call.second;
        // From the second run on, the File runs the statement it kept.
        static_cast<void>(this->file.template Execute<TypeParam>(sql, values));
        const long before = heap.allocations;
        const TypeParam expected = this->file.template Execute<TypeParam>(sql, values);
        const long needed = heap.allocations - before;
        ASSERT_GT(needed, 0);

        for (long failing = 1; failing <= needed + 1; ++failing) {
            expectFailingAllocation(failing, needed, expected, [&] {
                return this->file.template Execute<TypeParam>(sql, values);
            });
            const Result write = other.Execute<Result>("INSERT INTO w VALUES(1)");
            EXPECT_TRUE(write.boSuccess()) << write.sErrorMessageGet();
            const TypeParam again = this->file.template Execute<TypeParam>(sql, values);
            EXPECT_EQ(again.result(), expected.result());
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_NO_THROW(this->file.vClose());
}

// What one unit of work under failing allocations came to. Filled while operator new is armed,
// so nothing here allocates; it is judged once the allocator is disarmed.
struct UnitOutcome {
    bool openThrew = false;
    bool opened = false;
    bool tableCreated = false;
    int inserted = 0;
    bool insertFailedWithoutThrowing = false;
    std::optional<Result> rows;
    std::optional<ResultSingleColumn> ids;
    std::optional<ResultWithColumns> named;
    std::optional<Result> bound;
};

const std::string selectParts = "SELECT id, name FROM part ORDER BY id";
const std::vector<std::string> insertParts = {"INSERT INTO part VALUES(1, 'bracket')",
                                              "INSERT INTO part VALUES(2, 'hinge')",
                                              "INSERT INTO part VALUES(3, 'rivet')"};
const std::vector<std::vector<std::string>> allParts = {
    {"1", "bracket"}, {"2", "hinge"}, {"3", "rivet"}};

const std::string selectBoundParts = "SELECT id, name FROM part WHERE id >= ? ORDER BY id";

void runUnitOfWork(File& file, const std::filesystem::path& path, UnitOutcome& outcome) {
    try {
        outcome.opened = file.boOpen(path);
    } catch (const std::bad_alloc&) {
        outcome.openThrew = true;
    }
    if (!outcome.opened) return;
    try {
        outcome.tableCreated =
            file.Execute<Result>("CREATE TABLE part(id INTEGER PRIMARY KEY, name TEXT NOT NULL)")
                .boSuccess();
    } catch (const std::bad_alloc&) {
    }
    try {
        // An insert that throws unwinds through the guard, which still ends the transaction.
        const quor::ScopeGuard transaction = file.createTransaction();
        for (std::size_t part = 0; part < insertParts.size(); ++part) {
            // Every second one with bound values.
            const Result insert =
                part % 2 == 0 ? file.Execute<Result>(insertParts[part])
                              : file.Execute<Result>(
                                    "INSERT INTO part VALUES(?, ?)",
                                    {static_cast<std::int64_t>(part + 1), allParts[part][1]});
            if (insert.boSuccess()) {
                ++outcome.inserted;
            } else if (outcome.tableCreated) {
                outcome.insertFailedWithoutThrowing = true;
            }
        }
        // A nested transaction that rolls back, also when an allocation throws: its row is
        // never committed.
        Transaction nested = file.begin();
        if (nested.isActive()) {
            (void)file.Execute<Result>("INSERT INTO part VALUES(9, 'ghost')");
            EXPECT_TRUE(nested.rollback().boSuccess());
        }
    } catch (const std::bad_alloc&) {
    }
    try {
        outcome.rows.emplace(file.Execute<Result>(selectParts));
    } catch (const std::bad_alloc&) {
    }
    try {
        outcome.ids.emplace(file.Execute<ResultSingleColumn>(selectParts));
    } catch (const std::bad_alloc&) {
    }
    try {
        outcome.named.emplace(file.Execute<ResultWithColumns>(selectParts));
    } catch (const std::bad_alloc&) {
    }
    try {
        outcome.bound.emplace(file.Execute<Result>(selectBoundParts, {1}));
    } catch (const std::bad_alloc&) {
    }
}

class SqlFileAllocationTest : public quor::test::CaseTest<quor::test::AllocationFailure> {
protected:
    void TearDown() override { disarm(); }

    quor::test::TempDirectory directory;
};

// Open, create, fill inside a transaction, read through each record type, with operator new
// failing at the Nth allocation (once, or from then on) for N = 1, 2, ... until the unit of work
// runs through. Each step either completes or throws std::bad_alloc, and the File stays open,
// usable and consistent: exactly the inserts that reported success are committed.
TEST_P(SqlFileAllocationTest, EachStepCompletesOrThrowsBadAllocAndTheFileStaysUsable) {
    if (!allocationsCounted()) GTEST_SKIP() << allocationsNotCounted;
    quor::test::sweepFailingAllocations(heap.liveBlocks, [&](long failing) {
        const std::filesystem::path path = directory / ("unit-" + std::to_string(failing) + ".db");
        const long refusedBefore = heap.refusedAllocations;
        File file;
        UnitOutcome outcome;
        heap.failOnce = !GetParam().persistent;
        heap.allocationsLeft = failing - 1;
        runUnitOfWork(file, path, outcome);
        disarm();
        const bool completed = heap.refusedAllocations == refusedBefore;

        EXPECT_EQ(outcome.opened, !outcome.openThrew);
        EXPECT_EQ(file.isOpened(), outcome.opened);
        if (outcome.opened) {
            EXPECT_FALSE(outcome.insertFailedWithoutThrowing);
            const std::vector<std::vector<std::string>> committed(
                allParts.begin(), allParts.begin() + outcome.inserted);
            // SQLite refuses a nested BEGIN while the guard's transaction is still open.
            const Result begin = file.Execute<Result>("BEGIN; END");
            EXPECT_TRUE(begin.boSuccess()) << begin.sErrorMessageGet();
            const Result onDisk = file.Execute<Result>(selectParts);
            EXPECT_EQ(onDisk.boSuccess(), outcome.tableCreated) << onDisk.sErrorMessageGet();
            EXPECT_EQ(onDisk.result(), committed);
            if (outcome.rows) {
                EXPECT_EQ(outcome.rows->boSuccess(), outcome.tableCreated);
                EXPECT_EQ(outcome.rows->result(), committed);
            }
            if (outcome.ids) {
                EXPECT_EQ(outcome.ids->boSuccess(), outcome.tableCreated);
                EXPECT_EQ(outcome.ids->result().size(), committed.size());
            }
            if (outcome.named) {
                EXPECT_EQ(outcome.named->boSuccess(), outcome.tableCreated);
                EXPECT_EQ(outcome.named->result(), committed);
                EXPECT_EQ(outcome.named->columns().size(), committed.empty() ? 0u : 2u);
            }
            if (outcome.bound) {
                EXPECT_EQ(outcome.bound->boSuccess(), outcome.tableCreated);
                EXPECT_EQ(outcome.bound->result(), committed);
            }
            EXPECT_NO_THROW(file.vClose());
        } else {
            EXPECT_TRUE(file.dbFile().empty());
        }
        if (completed) {
            EXPECT_TRUE(outcome.tableCreated);
            EXPECT_EQ(outcome.inserted, 3);
            EXPECT_TRUE(outcome.rows && outcome.ids && outcome.named && outcome.bound);
        }
        return completed;
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, SqlFileAllocationTest, quor::test::allocationFailures,
                         quor::test::CaseName());

}  // namespace
