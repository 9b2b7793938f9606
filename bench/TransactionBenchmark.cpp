// Compares a guarded transaction of one insert on a File with the same three statements run by
// hand through sqlite3_exec, both on an in-memory database, so that the guard's own cost is not
// hidden behind the disk.
//
//   transaction_benchmark [benchmark flags]   times both contenders, then prints the ratio

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "RecordingReporter.h"

namespace sql = quor::db::sql;

namespace {

constexpr const char* kCreate = "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT)";
constexpr const char* kInsert = "INSERT INTO items (label) VALUES ('bracket')";

using quor::bench::fail;

void BM_Guard(benchmark::State& state) {
    sql::File file;
    if (!file.boOpen(":memory:") || !file.Execute<sql::Result>(kCreate).boSuccess()) {
        fail("cannot create the table");
    }
    const std::string insert = kInsert;
    for (auto _ : state) {
        const quor::ScopeGuard transaction = file.createTransaction();
        benchmark::DoNotOptimize(file.Execute<sql::Result>(insert).boSuccess());
    }
    if (file.iLastInsertRowID64() != static_cast<std::int64_t>(state.iterations())) {
        fail("the guarded inserts were not all committed");
    }
}

void BM_ByHand(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot create the table");
    }
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(sqlite3_exec(db, kInsert, nullptr, nullptr, nullptr));
        sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_Guard)->Name("guarded transaction");
BENCHMARK(BM_ByHand)->Name("by hand");

int main(int argc, char** argv) {
    return quor::bench::guardedMain("transaction_benchmark", [&] {
        quor::bench::RecordingReporter reporter;
        if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;
        std::printf("\nWall time against the hand-written transaction:\n");
        reporter.printRatio("guarded transaction / by hand", "guarded transaction", "by hand", 0.0);
        return 0;
    });
}
