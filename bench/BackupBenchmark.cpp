// Compares File::backupTo with the same copy written by hand on SQLite's backup API, from a
// database file of about 100 MB (100,000 rows of 1,000 random bytes) created once per run:
//
//   backup       File::backupTo(target) on a File opened with boOpen;
//   backup-raw   a second connection opened the same way, a new file opened for the copy, then
//                sqlite3_backup_init, sqlite3_backup_step of 256 pages until done,
//                sqlite3_backup_finish, the close and the rename onto the target.
//
// Both use the step size of backupTo and write the copy beside the target before renaming it.
//
//   backup_benchmark [benchmark flags]     times both, then prints the ratio
//   backup_benchmark --once=<contender>    runs one contender once, for instruction counts
//
// Under callgrind only the call of runContenderOnce is worth counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "RecordingReporter.h"
#include "SqliteSupport.h"

namespace sql = quor::db::sql;

namespace {

constexpr int kRowCount = 100000;
constexpr int kPagesPerStep = 256;

using quor::bench::fail;
using quor::bench::run;

class TemporaryDatabase : public quor::bench::TemporaryFile {
public:
    TemporaryDatabase() : TemporaryFile("quorsql-backup-benchmark") {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path.string());
        run(db,
            "CREATE TABLE parts (id INTEGER PRIMARY KEY, drawing BLOB);"
            "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 100000) "
            "INSERT INTO parts (drawing) SELECT randomblob(1000) FROM n");
        sqlite3_close(db);
    }
};

// The copy's names; the target is removed before each run, outside what is counted.
struct Targets {
    explicit Targets(const std::filesystem::path& source)
        : target(source.string() + ".copy"), beside(source.string() + ".copy.new") {}
    void clear() const {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        std::filesystem::remove(beside, ignored);
    }
    const std::filesystem::path target;
    const std::filesystem::path beside;
};

struct Connections {
    explicit Connections(const std::filesystem::path& path) : targets(path) {
        if (!file.boOpen(path)) fail("File cannot open " + path.string());
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("cannot open " + path.string());
    }
    ~Connections() {
        sqlite3_close(raw);
        targets.clear();
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    sql::File file;
    sqlite3* raw = nullptr;
    Targets targets;
};

Connections* connections = nullptr;

// Each contender returns the pages it copied.
std::int64_t backUp() {
    int total = 0;
    const sql::Status status =
        connections->file.backupTo(connections->targets.target, [&total](int, int pages) {
            total = pages;
            return true;
        });
    if (!status.boSuccess()) fail(status.sErrorMessageGet());
    return total;
}

std::int64_t backUpRaw() {
    const Targets& targets = connections->targets;
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(targets.beside.c_str(), &copy,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(sqlite3_errmsg(copy));
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", connections->raw, "main");
    if (backup == nullptr) fail(sqlite3_errmsg(copy));
    int status = SQLITE_OK;
    while ((status = sqlite3_backup_step(backup, kPagesPerStep)) == SQLITE_OK) {
    }
    const int total = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (status != SQLITE_DONE) fail(sqlite3_errmsg(copy));
    sqlite3_close(copy);
    std::filesystem::rename(targets.beside, targets.target);
    return total;
}

void checkContendersAgree() {
    connections->targets.clear();
    const std::int64_t pages = backUp();
    connections->targets.clear();
    if (pages != backUpRaw() || pages < 25000) fail("the contenders copied different pages");
}

void BM_Run(benchmark::State& state, std::int64_t (*contender)()) {
    std::int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        connections->targets.clear();
        state.ResumeTiming();
        pages = contender();
    }
    state.SetItemsProcessed(state.iterations() * pages);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Run, backup, &backUp)
    ->Name("backup")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Run, backupRaw, &backUpRaw)
    ->Name("backup-raw")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Runs one contender once: the whole cost a caller pays. Kept out of line so that callgrind can
// collect this call alone.
__attribute__((noinline)) std::int64_t runContenderOnce(const std::string& contender) {
    if (contender == "backup") return backUp();
    if (contender == "backup-raw") return backUpRaw();
    fail("unknown contender '" + contender + "' (backup, backup-raw)");
}

namespace {

int runAll(int argc, char** argv) {
    const char* once = quor::bench::onceContender(argc, argv);

    const TemporaryDatabase database;
    Connections opened(database.path);
    connections = &opened;

    if (once != nullptr) {
        opened.targets.clear();
        std::printf("%s: %lld pages\n", once, static_cast<long long>(runContenderOnce(once)));
        return 0;
    }

    checkContendersAgree();
    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    std::printf("\nWall time (the target is set in instructions; see callgrind-ratio.sh):\n");
    reporter.printRatio("backup / backup-raw", "backup", "backup-raw", 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quor::bench::guardedMain("backup_benchmark", [&] { return runAll(argc, argv); });
}
