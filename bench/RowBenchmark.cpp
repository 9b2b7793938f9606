// Compares File::forEachRow with the same work written by hand over one prepared statement, on a
// table of 1,000,000 rows (an integer key, a 20-byte text, a real, a 100-byte text) in a
// temporary file created once per run:
//
//   scan     one full read summing the real column through Row::value;
//   scan-options  the same on a File opened with options, which has no SQLite mutex, against
//            scan-raw-nomutex, a raw connection opened with SQLITE_OPEN_NOMUTEX;
//   lookup   100,000 point lookups by primary key, summing the real of each row;
//   range    1,000 range queries of 1,000 rows each, summing their reals.
//
// The hand-written contenders (scan-raw, lookup-raw, range-raw) prepare their statement once and
// bind, step, read with sqlite3_column_double and reset. heap reports the peak of the process's
// heap while forEachRow reads 10,000 rows and while it reads all 1,000,000.
//
//   row_benchmark [benchmark flags]      times every contender, then prints the ratios
//   row_benchmark --once=<contender>     runs one contender once, for instruction counts
//
// Under callgrind only the call of runContenderOnce is worth counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "RecordingReporter.h"
#include "SqliteSupport.h"

namespace sql = quor::db::sql;

namespace {

constexpr std::int64_t kRowCount = 1000000;
constexpr int kLookups = 100000;
constexpr int kRanges = 1000;
constexpr std::int64_t kRangeRows = 1000;
constexpr const char* kScan = "SELECT id, code, mass, label FROM parts";
constexpr const char* kLookup = "SELECT id, code, mass, label FROM parts WHERE id = ?";
constexpr const char* kRange = "SELECT mass FROM parts WHERE id BETWEEN ? AND ?";
constexpr const char* kFirstRows = "SELECT id, code, mass, label FROM parts LIMIT ?";

using quor::bench::fail;
using quor::bench::prepare;
using quor::bench::run;

// The ids looked up, spread over the table, and the first ids of the ranges.
struct Inputs {
    Inputs() {
        for (int i = 0; i < kLookups; ++i) ids.push_back(1 + (i * std::int64_t{7919}) % kRowCount);
        for (int i = 0; i < kRanges; ++i) {
            starts.push_back(1 + (i * std::int64_t{104729}) % (kRowCount - kRangeRows));
        }
    }
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> starts;
};

const Inputs inputs;

class TemporaryDatabase : public quor::bench::TemporaryFile {
public:
    TemporaryDatabase() : TemporaryFile("quorsql-row-benchmark") {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path.string());
        run(db, "CREATE TABLE parts (id INTEGER PRIMARY KEY, code TEXT, mass REAL, label TEXT)");
        run(db, "BEGIN");
        sqlite3_stmt* insert = prepare(db, "INSERT INTO parts VALUES (?, ?, ?, ?)");
        unsigned state = 12345;
        const auto letter = [&state] {
            state = state * 1103515245U + 12345U;
            return static_cast<char>('a' + (state >> 16) % 26);
        };
        std::string code(20, ' ');
        std::string label(100, ' ');
        for (std::int64_t id = 1; id <= kRowCount; ++id) {
            for (char& c : code) c = letter();
            for (char& c : label) c = letter();
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, code.data(), 20, SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, static_cast<double>(id) * 0.37 + (id % 100) / 8.0);
            sqlite3_bind_text(insert, 4, label.data(), 100, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        run(db, "COMMIT");
        sqlite3_close(db);
    }
};

// A File and a plain connection on the same file, each with the schema loaded and its
// statements prepared once, so that every contender measures the steady state.
struct Connections {
    explicit Connections(const std::filesystem::path& path) {
        if (!file.boOpen(path)) fail("File cannot open " + path.string());
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("cannot open " + path.string());
        // Opened with options, a File's connection has no mutex: so has the raw one beside it.
        if (!withOptions.open(path).boSuccess()) fail("File cannot open " + path.string());
        if (sqlite3_open_v2(path.c_str(), &rawWithoutMutex,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            fail("cannot open " + path.string());
        }
        scanWithoutMutex = prepare(rawWithoutMutex, kScan);
        if (!withOptions.forEachRow(kScan, {}, [](const sql::Row&) { return false; }).boSuccess()) {
            fail("warm-up with options");
        }
        scan = prepare(raw, kScan);
        lookup = prepare(raw, kLookup);
        range = prepare(raw, kRange);
        for (const char* sql : {kScan, kLookup, kRange}) {
            const sql::Status warm = file.forEachRow(sql,
                                                     std::vector<sql::Value>(sql == kScan     ? 0
                                                                             : sql == kLookup ? 1
                                                                                              : 2,
                                                                             1),
                                                     [](const sql::Row&) { return false; });
            if (!warm.boSuccess()) fail("warm-up: " + warm.sErrorMessageGet());
        }
    }
    ~Connections() {
        sqlite3_finalize(scan);
        sqlite3_finalize(lookup);
        sqlite3_finalize(range);
        sqlite3_close(raw);
        sqlite3_finalize(scanWithoutMutex);
        sqlite3_close(rawWithoutMutex);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    sql::File file;
    sqlite3* raw = nullptr;
    sqlite3_stmt* scan = nullptr;
    sqlite3_stmt* lookup = nullptr;
    sqlite3_stmt* range = nullptr;
    sql::File withOptions;
    sqlite3* rawWithoutMutex = nullptr;
    sqlite3_stmt* scanWithoutMutex = nullptr;
};

Connections* connections = nullptr;

void check(const sql::Status& status) {
    if (!status.boSuccess()) fail(status.sErrorMessageGet());
}

double scanRowsOf(const sql::File& file) {
    double sum = 0;
    check(file.forEachRow(kScan, {}, [&sum](const sql::Row& row) {
        sum += std::get<double>(row.value(2));
        return true;
    }));
    return sum;
}

double scanRows() {
    return scanRowsOf(connections->file);
}

double scanRowsWithOptions() {
    return scanRowsOf(connections->withOptions);
}

// The yardstick for every contender: step, read the real, and reset.
double sumOf(sqlite3_stmt* statement, int column) {
    double sum = 0;
    int status = SQLITE_OK;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        sum += sqlite3_column_double(statement, column);
    }
    if (status != SQLITE_DONE) fail(sqlite3_errmsg(connections->raw));
    sqlite3_reset(statement);
    return sum;
}

double scanRowsRaw() {
    return sumOf(connections->scan, 2);
}

double scanRowsRawWithoutMutex() {
    return sumOf(connections->scanWithoutMutex, 2);
}

double lookUp() {
    double sum = 0;
    const auto add = [&sum](const sql::Row& row) {
        sum += std::get<double>(row.value(2));
        return true;
    };
    for (const std::int64_t id : inputs.ids)
        check(connections->file.forEachRow(kLookup, {id}, add));
    return sum;
}

double lookUpRaw() {
    double sum = 0;
    for (const std::int64_t id : inputs.ids) {
        sqlite3_bind_int64(connections->lookup, 1, id);
        sum += sumOf(connections->lookup, 2);
    }
    return sum;
}

double readRanges() {
    double sum = 0;
    const auto add = [&sum](const sql::Row& row) {
        sum += std::get<double>(row.value(0));
        return true;
    };
    for (const std::int64_t start : inputs.starts) {
        check(connections->file.forEachRow(kRange, {start, start + kRangeRows - 1}, add));
    }
    return sum;
}

double readRangesRaw() {
    double sum = 0;
    for (const std::int64_t start : inputs.starts) {
        sqlite3_bind_int64(connections->range, 1, start);
        sqlite3_bind_int64(connections->range, 2, start + kRangeRows - 1);
        sum += sumOf(connections->range, 0);
    }
    return sum;
}

// The most the heap held while forEachRow read the first `rows` rows, sampled every 1,000 rows,
// SQLite's page cache included.
std::size_t peakHeapReading(std::int64_t rows) {
    std::size_t peak = mallinfo2().uordblks;
    std::int64_t seen = 0;
    check(connections->file.forEachRow(kFirstRows, {rows}, [&](const sql::Row& row) {
        if (++seen % 1000 == 0) peak = std::max(peak, mallinfo2().uordblks);
        return !row.isNull(0);
    }));
    if (seen != rows) fail("the heap contender read another number of rows");
    return std::max(peak, mallinfo2().uordblks);
}

void checkContendersAgree() {
    if (scanRows() != scanRowsRaw()) fail("scan contenders disagree");
    if (scanRowsWithOptions() != scanRowsRawWithoutMutex()) fail("scan contenders disagree");
    if (lookUp() != lookUpRaw()) fail("lookup contenders disagree");
    if (readRanges() != readRangesRaw()) fail("range contenders disagree");
}

void BM_Run(benchmark::State& state, double (*contender)(), std::int64_t items) {
    for (auto _ : state) benchmark::DoNotOptimize(contender());
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Run, scan, &scanRows, kRowCount)->Name("scan")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scanRaw, &scanRowsRaw, kRowCount)
    ->Name("scan-raw")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scanOptions, &scanRowsWithOptions, kRowCount)
    ->Name("scan-options")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scanRawNomutex, &scanRowsRawWithoutMutex, kRowCount)
    ->Name("scan-raw-nomutex")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, lookup, &lookUp, kLookups)->Name("lookup")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, lookupRaw, &lookUpRaw, kLookups)
    ->Name("lookup-raw")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, range, &readRanges, kRanges* kRangeRows)
    ->Name("range")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, rangeRaw, &readRangesRaw, kRanges* kRangeRows)
    ->Name("range-raw")
    ->Unit(benchmark::kMillisecond);

// Runs one contender once: the whole cost a caller pays. Kept out of line so that callgrind can
// collect this call alone.
__attribute__((noinline)) double runContenderOnce(const std::string& contender) {
    if (contender == "scan") return scanRows();
    if (contender == "scan-raw") return scanRowsRaw();
    if (contender == "scan-options") return scanRowsWithOptions();
    if (contender == "scan-raw-nomutex") return scanRowsRawWithoutMutex();
    if (contender == "lookup") return lookUp();
    if (contender == "lookup-raw") return lookUpRaw();
    if (contender == "range") return readRanges();
    if (contender == "range-raw") return readRangesRaw();
    fail("unknown contender '" + contender +
         "' (scan, scan-raw, scan-options, scan-raw-nomutex, lookup, lookup-raw, range, range-raw,"
         " heap)");
}

namespace {

int runAll(int argc, char** argv) {
    const char* once = quor::bench::onceContender(argc, argv);

    const TemporaryDatabase database;
    Connections opened(database.path);
    connections = &opened;

    if (once != nullptr && std::string(once) == "heap") {
        const std::size_t small = peakHeapReading(10000);
        const std::size_t large = peakHeapReading(kRowCount);
        std::printf(
            "peak heap: %zu bytes over 10,000 rows, %zu bytes over 1,000,000 rows "
            "(%+lld bytes)\n",
            small, large, static_cast<long long>(large) - static_cast<long long>(small));
        return large <= small + (std::size_t{1} << 20) ? 0 : 1;
    }
    if (once != nullptr) {
        std::printf("%s: %.17g\n", once, runContenderOnce(once));
        return 0;
    }

    checkContendersAgree();
    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    std::printf("\nWall time (targets are set in instructions; see callgrind-ratio.sh):\n");
    reporter.printRatio("scan / scan-raw", "scan", "scan-raw", 0.0);
    reporter.printRatio("scan-options / scan-raw-nomutex", "scan-options", "scan-raw-nomutex", 0.0);
    reporter.printRatio("lookup / lookup-raw", "lookup", "lookup-raw", 0.0);
    reporter.printRatio("range / range-raw", "range", "range-raw", 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quor::bench::guardedMain("row_benchmark", [&] { return runAll(argc, argv); });
}
