// Compares File::Execute with bound parameters with the same work written by hand over one
// prepared statement, on a table in a temporary file created once per run:
//
//   (a) 10,000 point lookups "SELECT label FROM items WHERE id = ?" into ResultSingleColumn
//       records: Execute with the id bound, a hand-written bind/step/column/reset loop building
//       the same records, and Execute of the text with the id spliced in;
//   (b) 10,000 inserts of four values in one transaction: Execute<Result> with the values bound
//       inside a transaction guard (by position, and by name), a hand-written bind/step/reset loop
//       between BEGIN and COMMIT, and SQLiteCpp's Statement (bind, exec, reset) when the build
//       found it.
//
//   parameter_benchmark [benchmark flags]      times every contender, then prints the ratios
//   parameter_benchmark --once=<contender>     runs one contender once, for instruction counts
//
// Contenders: lookup, lookup-prepared, lookup-spliced, insert (one list of values reused),
// insert-list (a new list per insert), insert-named (a new list of values by name per insert),
// insert-prepared, insert-sqlitecpp. Under callgrind only the
// call of runContenderOnce is worth counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if QUOR_BENCH_SQLITECPP
#include <SQLiteCpp/SQLiteCpp.h>
#endif

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlResult.h"
#include "RecordingReporter.h"
#include "SqliteSupport.h"

namespace sql = quor::db::sql;

namespace {

constexpr int kItemCount = 10000;
constexpr int kLookups = 10000;
constexpr int kInserts = 10000;
constexpr const char* kLookup = "SELECT label FROM items WHERE id = ?";
constexpr const char* kSplicedLookup = "SELECT label FROM items WHERE id = ";
constexpr const char* kInsert = "INSERT INTO entries VALUES (?, ?, ?, ?)";
constexpr const char* kNamedInsert = "INSERT INTO entries VALUES (:id, :code, :label, :amount)";

using quor::bench::fail;
using quor::bench::prepare;
using quor::bench::run;

// Deterministic inputs: the ids looked up, spread over the table, and the rows inserted (an
// integer, an 8-character code, a 40-character label longer than any short-string buffer, a
// real).
struct Inputs {
    Inputs() {
        unsigned state = 12345;
        const auto letter = [&state] {
            state = state * 1103515245U + 12345U;
            return static_cast<char>('a' + (state >> 16) % 26);
        };
        for (int i = 0; i < kLookups; ++i) ids.push_back(1 + (i * 7919) % kItemCount);
        for (int i = 0; i < kInserts; ++i) {
            std::string code(8, ' ');
            std::string label(40, ' ');
            for (char& c : code) c = letter();
            for (int c = 0; c < 40; ++c) label[c] = c % 9 == 8 ? ' ' : letter();
            codes.push_back(code);
            labels.push_back(label);
            amounts.push_back(i * 0.37 + (i % 100) / 8.0);
        }
    }

    std::vector<std::int64_t> ids;
    std::vector<std::string> codes;
    std::vector<std::string> labels;
    std::vector<double> amounts;
};

const Inputs inputs;

// The tables live in a file of their own, removed when the program ends.
class TemporaryDatabase : public quor::bench::TemporaryFile {
public:
    TemporaryDatabase() : TemporaryFile("quorsql-parameter-benchmark") {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path.string());
        run(db, "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT)");
        run(db, "CREATE TABLE entries (id INTEGER, code TEXT, label TEXT, amount REAL)");
        run(db, "BEGIN");
        sqlite3_stmt* insert = prepare(db, "INSERT INTO items VALUES (?, ?)");
        for (int id = 1; id <= kItemCount; ++id) {
            const std::string& label = inputs.labels[static_cast<std::size_t>(id - 1)];
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, label.data(), static_cast<int>(label.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        run(db, "COMMIT");
        sqlite3_close(db);
    }
};

// A File and a plain connection on the same file, each with the schema loaded and, for the
// File, its statements prepared once, so that every contender measures the steady state.
struct Connections {
    explicit Connections(const std::filesystem::path& path)
#if QUOR_BENCH_SQLITECPP
        : wrapper(path.string(), SQLite::OPEN_READWRITE)
#endif
    {
        if (!file.boOpen(path)) fail("File cannot open " + path.string());
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("cannot open " + path.string());
        if (!file.Execute<sql::ResultSingleColumn>(kLookup, {1}).boSuccess()) fail("warm-up");
        run(raw, "SELECT count(*) FROM items");
#if QUOR_BENCH_SQLITECPP
        wrapper.exec("SELECT count(*) FROM items");
#endif
    }
    ~Connections() {
        sqlite3_close(raw);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    sql::File file;
    sqlite3* raw = nullptr;
#if QUOR_BENCH_SQLITECPP
    SQLite::Database wrapper;
#endif
};

Connections* connections = nullptr;

using Lookups = std::vector<sql::ResultSingleColumn>;

Lookups lookUpBound() {
    Lookups found;
    found.reserve(kLookups);
    for (const std::int64_t id : inputs.ids) {
        found.push_back(connections->file.Execute<sql::ResultSingleColumn>(kLookup, {id}));
    }
    return found;
}

Lookups lookUpSpliced() {
    Lookups found;
    found.reserve(kLookups);
    for (const std::int64_t id : inputs.ids) {
        found.push_back(connections->file.Execute<sql::ResultSingleColumn>(kSplicedLookup +
                                                                           std::to_string(id)));
    }
    return found;
}

// The yardstick for (a): one statement, prepared once, and the same records built by hand.
Lookups lookUpPrepared() {
    Lookups found;
    found.reserve(kLookups);
    sqlite3_stmt* lookup = prepare(connections->raw, kLookup);
    for (const std::int64_t id : inputs.ids) {
        sql::ResultSingleColumn record;
        sqlite3_bind_int64(lookup, 1, id);
        int status = SQLITE_OK;
        while ((status = sqlite3_step(lookup)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0));
            const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(lookup, 0));
            record.vAddRow(text != nullptr ? std::string(text, bytes) : std::string());
        }
        if (status == SQLITE_DONE) {
            record.vSuccessSet(true);
        } else {
            record.vErrorMessageSet(sqlite3_errmsg(connections->raw));
        }
        sqlite3_reset(lookup);
        found.push_back(std::move(record));
    }
    sqlite3_finalize(lookup);
    return found;
}

void clearEntries() {
    run(connections->raw, "DELETE FROM entries");
}

// The values go into one list that every insert reuses, as a loop over many rows would write
// it: assigning a text to a text keeps its buffer.
std::size_t insertBound() {
    std::size_t inserted = 0;
    std::vector<sql::Value> values(4);
    const quor::ScopeGuard transaction = connections->file.createTransaction();
    for (std::size_t i = 0; i < kInserts; ++i) {
        values[0] = static_cast<std::int64_t>(i);
        values[1] = inputs.codes[i];
        values[2] = inputs.labels[i];
        values[3] = inputs.amounts[i];
        inserted += connections->file.Execute<sql::Result>(kInsert, values).boSuccess() ? 1 : 0;
    }
    return inserted;
}

// The same with a new list built for every insert, which copies the texts twice more.
std::size_t insertBoundList() {
    std::size_t inserted = 0;
    const quor::ScopeGuard transaction = connections->file.createTransaction();
    for (std::size_t i = 0; i < kInserts; ++i) {
        const sql::Result insert = connections->file.Execute<sql::Result>(
            kInsert,
            {static_cast<std::int64_t>(i), inputs.codes[i], inputs.labels[i], inputs.amounts[i]});
        inserted += insert.boSuccess() ? 1 : 0;
    }
    return inserted;
}

// The README's way with names: a braced list of values by name per insert.
std::size_t insertBoundNamed() {
    std::size_t inserted = 0;
    const quor::ScopeGuard transaction = connections->file.createTransaction();
    for (std::size_t i = 0; i < kInserts; ++i) {
        const sql::Result insert = connections->file.Execute<sql::Result>(
            kNamedInsert, {{":id", static_cast<std::int64_t>(i)},
                           {":code", inputs.codes[i]},
                           {":label", inputs.labels[i]},
                           {":amount", inputs.amounts[i]}});
        inserted += insert.boSuccess() ? 1 : 0;
    }
    return inserted;
}

// The yardstick for (b): one statement, prepared once, between BEGIN and COMMIT.
std::size_t insertPrepared() {
    std::size_t inserted = 0;
    sqlite3* db = connections->raw;
    run(db, "BEGIN TRANSACTION");
    sqlite3_stmt* insert = prepare(db, kInsert);
    for (std::size_t i = 0; i < kInserts; ++i) {
        const std::string& code = inputs.codes[i];
        const std::string& label = inputs.labels[i];
        sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(i));
        sqlite3_bind_text(insert, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, label.data(), static_cast<int>(label.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, inputs.amounts[i]);
        inserted += sqlite3_step(insert) == SQLITE_DONE ? 1 : 0;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    run(db, "END TRANSACTION");
    return inserted;
}

#if QUOR_BENCH_SQLITECPP
std::size_t insertSqliteCpp() {
    std::size_t inserted = 0;
    SQLite::Transaction transaction(connections->wrapper);
    SQLite::Statement insert(connections->wrapper, kInsert);
    for (std::size_t i = 0; i < kInserts; ++i) {
        insert.bind(1, static_cast<std::int64_t>(i));
        insert.bind(2, inputs.codes[i]);
        insert.bind(3, inputs.labels[i]);
        insert.bind(4, inputs.amounts[i]);
        inserted += static_cast<std::size_t>(insert.exec());
        insert.reset();
    }
    transaction.commit();
    return inserted;
}
#endif

// Every contender must do the same work, or the comparison means nothing.
void checkContendersAgree() {
    const Lookups bound = lookUpBound();
    const Lookups spliced = lookUpSpliced();
    const Lookups prepared = lookUpPrepared();
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const std::string& label = inputs.labels[static_cast<std::size_t>(inputs.ids[i] - 1)];
        for (const Lookups* lookups : {&bound, &spliced, &prepared}) {
            const sql::ResultSingleColumn& record = (*lookups)[i];
            if (!record.boSuccess() || record.result() != std::vector<std::string>{label}) {
                fail("a lookup contender found another label");
            }
        }
    }
    for (const auto insert : {
             &insertBound, &insertBoundList, &insertBoundNamed, &insertPrepared
#if QUOR_BENCH_SQLITECPP
                 ,
                 &insertSqliteCpp
#endif
         }) {
        clearEntries();
        if (insert() != kInserts) fail("an insert contender did not insert every row");
        const sql::Result count = connections->file.Execute<sql::Result>(
            "SELECT count(*), sum(length(label)), sum(amount) FROM entries");
        const sql::Result expected = connections->file.Execute<sql::Result>(
            "SELECT 10000, 400000, sum(amount) FROM entries");
        if (count.result() != expected.result()) fail("an insert contender stored other rows");
    }
    clearEntries();
}

void BM_Lookups(benchmark::State& state, Lookups (*lookUp)()) {
    for (auto _ : state) {
        Lookups found = lookUp();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_Inserts(benchmark::State& state, std::size_t (*insert)()) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(insert());
        state.PauseTiming();
        clearEntries();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Lookups, bound, &lookUpBound)
    ->Name("lookup: Execute(sql, {id})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lookups, prepared, &lookUpPrepared)
    ->Name("lookup: prepared by hand")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lookups, spliced, &lookUpSpliced)
    ->Name("lookup: Execute(sql + id)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inserts, bound, &insertBound)
    ->Name("insert: Execute(sql, values)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inserts, list, &insertBoundList)
    ->Name("insert: Execute(sql, {values})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inserts, named, &insertBoundNamed)
    ->Name("insert: Execute(sql, {{name, value}})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inserts, prepared, &insertPrepared)
    ->Name("insert: prepared by hand")
    ->Unit(benchmark::kMillisecond);
#if QUOR_BENCH_SQLITECPP
BENCHMARK_CAPTURE(BM_Inserts, sqlitecpp, &insertSqliteCpp)
    ->Name("insert: SQLiteCpp Statement")
    ->Unit(benchmark::kMillisecond);
#endif

// Runs one contender once and drops what it built: the whole cost a caller pays. Kept out of
// line so that callgrind can collect this call alone.
__attribute__((noinline)) std::size_t runContenderOnce(const std::string& contender) {
    if (contender == "lookup") return lookUpBound().size();
    if (contender == "lookup-prepared") return lookUpPrepared().size();
    if (contender == "lookup-spliced") return lookUpSpliced().size();
    if (contender == "insert") return insertBound();
    if (contender == "insert-list") return insertBoundList();
    if (contender == "insert-named") return insertBoundNamed();
    if (contender == "insert-prepared") return insertPrepared();
#if QUOR_BENCH_SQLITECPP
    if (contender == "insert-sqlitecpp") return insertSqliteCpp();
#endif
    fail("unknown contender '" + contender +
         "' (lookup, lookup-prepared, lookup-spliced, insert, insert-list, insert-named,"
         " insert-prepared,"
         " insert-sqlitecpp when SQLiteCpp was found)");
}

namespace {

int runAll(int argc, char** argv) {
    const char* once = quor::bench::onceContender(argc, argv);

    const TemporaryDatabase database;
    Connections opened(database.path);
    connections = &opened;

    if (once != nullptr) {
        const std::size_t done = runContenderOnce(once);
        std::printf("%s: %zu\n", once, done);
        return done == static_cast<std::size_t>(kLookups) ? 0 : 1;
    }

    checkContendersAgree();
    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    std::printf("\nWall time (targets are set in instructions; see callgrind-ratio.sh):\n");
    reporter.printRatio("lookup: bound / prepared by hand", "lookup: Execute(sql, {id})",
                        "lookup: prepared by hand", 0.0);
    reporter.printRatio("lookup: spliced / bound", "lookup: Execute(sql + id)",
                        "lookup: Execute(sql, {id})", 0.0);
    reporter.printRatio("insert: bound / prepared by hand", "insert: Execute(sql, values)",
                        "insert: prepared by hand", 0.0);
    reporter.printRatio("insert: bound, new lists / prepared", "insert: Execute(sql, {values})",
                        "insert: prepared by hand", 0.0);
    reporter.printRatio("insert: bound by name / prepared", "insert: Execute(sql, {{name, value}})",
                        "insert: prepared by hand", 0.0);
    reporter.printRatio("insert: bound / SQLiteCpp", "insert: Execute(sql, values)",
                        "insert: SQLiteCpp Statement", 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quor::bench::guardedMain("parameter_benchmark", [&] { return runAll(argc, argv); });
}
