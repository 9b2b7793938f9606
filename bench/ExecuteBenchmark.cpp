// Compares File::Execute with the plainest sqlite3_exec collector that builds the same rows, on
// one 200,000-row table created once per run in a temporary file.
//
//   execute_benchmark [benchmark flags]      times every contender, then prints the ratios
//   execute_benchmark --once=<contender>     runs one contender once, for instruction counts
//
// Contenders: result, single, columns, collector. Under callgrind, only the call of
// runContenderOnce is worth counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlResult.h"
#include "RecordingReporter.h"

namespace sql = quor::db::sql;

namespace {

constexpr int kRowCount = 200000;
constexpr const char* kQuery = "SELECT id, code, label, amount FROM items";
// Touches the table without reading it, so that both connections have the schema loaded before
// anything is measured.
constexpr const char* kWarmUp = "SELECT id FROM items LIMIT 1";

using quor::bench::fail;

// The table lives in a file of its own, removed when the program ends.
class TemporaryDatabase : public quor::bench::TemporaryFile {
public:
    TemporaryDatabase() : TemporaryFile("quorsql-execute-benchmark") { fill(); }

private:
    // Deterministic rows: an integer, an 8-character code, a 40-character label and a real. The
    // label is longer than any short-string buffer, so that every row costs one cell allocation
    // as well as its row allocation.
    void fill() const {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path.string());
        const auto run = [db](const char* statement) {
            if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
                fail(std::string(statement) + ": " + sqlite3_errmsg(db));
            }
        };
        run("CREATE TABLE items (id INTEGER, code TEXT, label TEXT, amount REAL)");
        run("BEGIN");
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &insert, nullptr) !=
            SQLITE_OK) {
            fail(sqlite3_errmsg(db));
        }
        unsigned state = 12345;
        const auto letter = [&state] {
            state = state * 1103515245U + 12345U;
            return static_cast<char>('a' + (state >> 16) % 26);
        };
        char code[9] = {};
        char label[41] = {};
        for (int id = 1; id <= kRowCount; ++id) {
            for (int i = 0; i < 8; ++i) code[i] = letter();
            for (int i = 0; i < 40; ++i) label[i] = i % 9 == 8 ? ' ' : letter();
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, code, 8, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, label, 40, SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, id * 0.37 + (id % 100) / 8.0);
            if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        run("COMMIT");
        sqlite3_close(db);
    }
};

using Rows = std::vector<std::vector<std::string>>;

// The yardstick: what a caller would write by hand on top of sqlite3_exec, with the row
// reserved to its column count, each cell built from pointer and length, and the row moved
// into the list.
int collectRow(void* context, int columnCount, char** cells, char** /*names*/) {
    auto& rows = *static_cast<Rows*>(context);
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(columnCount));
    for (int column = 0; column < columnCount; ++column) {
        const char* cell = cells[column];
        if (cell != nullptr) {
            row.emplace_back(cell, std::strlen(cell));
        } else {
            row.emplace_back();
        }
    }
    rows.push_back(std::move(row));
    return 0;
}

Rows collect(sqlite3* db, const char* query) {
    Rows rows;
    char* error = nullptr;
    if (sqlite3_exec(db, query, collectRow, &rows, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "sqlite3_exec failed";
        sqlite3_free(error);
        fail(message);
    }
    return rows;
}

// The two connections, each opened on the same file.
struct Connections {
    explicit Connections(const std::filesystem::path& path) {
        if (!file.boOpen(path)) fail("File cannot open " + path.string());
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("cannot open " + path.string());
        if (!file.Execute<sql::Result>(kWarmUp).boSuccess()) fail("warm-up failed");
        collect(raw, kWarmUp);
    }
    ~Connections() { sqlite3_close(raw); }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    sql::File file;
    sqlite3* raw = nullptr;
};

Connections* connections = nullptr;

// Every contender must deliver the table as it is, or the comparison means nothing.
void checkContendersAgree() {
    const sql::Result result = connections->file.Execute<sql::Result>(kQuery);
    const Rows collected = collect(connections->raw, kQuery);
    if (!result.boSuccess() || result.result() != collected ||
        collected.size() != static_cast<std::size_t>(kRowCount)) {
        fail("Execute<Result> and the collector disagree");
    }
    const sql::ResultSingleColumn single =
        connections->file.Execute<sql::ResultSingleColumn>(kQuery);
    const sql::ResultWithColumns withColumns =
        connections->file.Execute<sql::ResultWithColumns>(kQuery);
    if (single.result().size() != collected.size() || single.result().front() != "1" ||
        withColumns.result() != collected || withColumns.columns().size() != 4) {
        fail("the other records do not hold the table");
    }
}

template <typename Record>
void BM_Execute(benchmark::State& state) {
    for (auto _ : state) {
        Record record = connections->file.Execute<Record>(kQuery);
        benchmark::DoNotOptimize(record.result().data());
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

void BM_Collector(benchmark::State& state) {
    for (auto _ : state) {
        Rows rows = collect(connections->raw, kQuery);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

}  // namespace

BENCHMARK(BM_Execute<sql::Result>)->Name("Execute<Result>")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute<sql::ResultSingleColumn>)
    ->Name("Execute<ResultSingleColumn>")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute<sql::ResultWithColumns>)
    ->Name("Execute<ResultWithColumns>")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collector)->Name("collector")->Unit(benchmark::kMillisecond);

// Runs the query once through one contender and drops what it built: the whole cost a caller
// pays for one call. Kept out of line so that callgrind can collect this call alone.
__attribute__((noinline)) std::size_t runContenderOnce(const std::string& contender) {
    if (contender == "result") {
        return connections->file.Execute<sql::Result>(kQuery).result().size();
    }
    if (contender == "single") {
        return connections->file.Execute<sql::ResultSingleColumn>(kQuery).result().size();
    }
    if (contender == "columns") {
        return connections->file.Execute<sql::ResultWithColumns>(kQuery).result().size();
    }
    if (contender == "collector") {
        return collect(connections->raw, kQuery).size();
    }
    fail("unknown contender '" + contender + "' (result, single, columns, collector)");
}

namespace {

int run(int argc, char** argv) {
    const char* once = quor::bench::onceContender(argc, argv);

    const TemporaryDatabase database;
    Connections opened(database.path);
    connections = &opened;

    if (once != nullptr) {
        const std::size_t rows = runContenderOnce(once);
        std::printf("%s: %zu rows\n", once, rows);
        return rows == static_cast<std::size_t>(kRowCount) ? 0 : 1;
    }

    checkContendersAgree();
    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    std::printf("\nWall time against the collector:\n");
    reporter.printRatio("Execute<Result> / collector", "Execute<Result>", "collector", 1.10);
    reporter.printRatio("Execute<ResultWithColumns> / collector", "Execute<ResultWithColumns>",
                        "collector", 0.0);
    reporter.printRatio("Execute<ResultSingleColumn> / collector", "Execute<ResultSingleColumn>",
                        "collector", 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quor::bench::guardedMain("execute_benchmark", [&] { return run(argc, argv); });
}
