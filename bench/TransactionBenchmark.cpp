// Compares transactions on a File with the same transactions written by hand over statements
// prepared once, on a temporary file in each journal mode:
//
//   (a) 10,000 empty transactions: File::begin() and commit(), the createTransaction() guard, and
//       BEGIN and COMMIT prepared once and stepped by hand;
//   (b) 1,000 transactions of 10 inserts each, the values passed as the README writes them
//       (Execute<Result>(sql, {values})), against BEGIN, the INSERT with its values bound by hand
//       and COMMIT, all prepared once; with the rollback journal and with WAL.
//
//   transaction_benchmark [benchmark flags]      times every contender, then prints the ratios
//   transaction_benchmark --once=<contender>     runs one contender once, for instruction counts
//
// Contenders: empty-begin, empty-guard, empty-raw, insert-begin, insert-guard, insert-raw, the
// inserts also with "-wal", and each of them also with "-options": the File opened with options,
// which has no SQLite mutex, against the plain connection opened with SQLITE_OPEN_NOMUTEX. Both
// connections run with synchronous = OFF, so that the disk's syncs, which callgrind does not count,
// do not dominate the wall times. Under callgrind only the call of runContenderOnce is worth
// counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "RecordingReporter.h"
#include "SqliteSupport.h"

namespace sql = quor::db::sql;

namespace {

constexpr int kEmptyTransactions = 10000;
constexpr int kInsertTransactions = 1000;
constexpr int kInsertsPerTransaction = 10;
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS parts (id INTEGER PRIMARY KEY, name TEXT, mass REAL)";
constexpr const char* kInsert = "INSERT INTO parts (name, mass) VALUES (?, ?)";

using quor::bench::fail;
using quor::bench::run;

// One temporary file in one journal mode, with a File and a plain connection on it, both with
// the schema loaded.
class Database {
public:
    Database(bool wal, bool options)
        : file_(std::string(wal ? "transaction-wal" : "transaction-journal") +
                (options ? "-options" : "")) {
        const bool opened =
            options ? file.boOpen(file_.path, sql::OpenOptions()) : file.boOpen(file_.path);
        if (!opened) fail("cannot open " + file_.path.string());
        const std::string setUp = std::string(wal ? "PRAGMA journal_mode = WAL;" : "") +
                                  "PRAGMA synchronous = OFF;" + kCreate;
        if (!file.Execute<sql::Result>(setUp).boSuccess()) fail("cannot create the table");
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (options ? SQLITE_OPEN_NOMUTEX : 0);
        if (sqlite3_open_v2(file_.path.string().c_str(), &raw, flags, nullptr) != SQLITE_OK) {
            fail("cannot open");
        }
        run(raw, "PRAGMA synchronous = OFF; SELECT count(*) FROM parts");
    }
    ~Database() { sqlite3_close(raw); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Rows in the table; emptied, so that each run starts alike.
    long long rowsThenEmpty() {
        const sql::Result count = file.Execute<sql::Result>("SELECT count(*) FROM parts");
        if (!count.boSuccess() || !file.Execute<sql::Result>("DELETE FROM parts").boSuccess()) {
            fail("cannot count the rows");
        }
        return std::stoll(count.result().at(0).at(0));
    }

private:
    quor::bench::TemporaryFile file_;

public:
    sql::File file;
    sqlite3* raw = nullptr;
};

int emptyBegin(Database& db) {
    int committed = 0;
    for (int i = 0; i < kEmptyTransactions; ++i) {
        sql::Transaction transaction = db.file.begin();
        committed += transaction.commit().boSuccess() ? 1 : 0;
    }
    return committed;
}

int emptyGuard(Database& db) {
    int begun = 0;
    for (int i = 0; i < kEmptyTransactions; ++i) {
        const quor::ScopeGuard transaction = db.file.createTransaction();
        begun += transaction.hasAction() ? 1 : 0;
    }
    return begun;
}

struct Prepared {
    explicit Prepared(sqlite3* db) {
        for (auto [statement, text] : {std::pair{&begin, "BEGIN"}, std::pair{&commit, "COMMIT"},
                                       std::pair{&insert, kInsert}}) {
            if (sqlite3_prepare_v2(db, text, -1, statement, nullptr) != SQLITE_OK) {
                fail(std::string("cannot prepare ") + text);
            }
        }
    }
    ~Prepared() {
        sqlite3_finalize(begin);
        sqlite3_finalize(commit);
        sqlite3_finalize(insert);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    static bool step(sqlite3_stmt* statement) {
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return done;
    }

    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* insert = nullptr;
};

int emptyRaw(Database& db) {
    const Prepared prepared(db.raw);
    int committed = 0;
    for (int i = 0; i < kEmptyTransactions; ++i) {
        Prepared::step(prepared.begin);
        committed += Prepared::step(prepared.commit) ? 1 : 0;
    }
    return committed;
}

long long insertBegin(Database& db) {
    for (int i = 0; i < kInsertTransactions; ++i) {
        sql::Transaction transaction = db.file.begin();
        for (int row = 0; row < kInsertsPerTransaction; ++row) {
            if (!db.file.Execute<sql::Result>(kInsert, {"O'Brien bracket", 1.5}).boSuccess()) {
                fail("insert failed");
            }
        }
        if (!transaction.commit().boSuccess()) fail("commit failed");
    }
    return db.rowsThenEmpty();
}

long long insertGuard(Database& db) {
    for (int i = 0; i < kInsertTransactions; ++i) {
        const quor::ScopeGuard transaction = db.file.createTransaction();
        for (int row = 0; row < kInsertsPerTransaction; ++row) {
            if (!db.file.Execute<sql::Result>(kInsert, {"O'Brien bracket", 1.5}).boSuccess()) {
                fail("insert failed");
            }
        }
    }
    return db.rowsThenEmpty();
}

long long insertRaw(Database& db) {
    {
        const Prepared prepared(db.raw);
        const std::string name = "O'Brien bracket";
        for (int i = 0; i < kInsertTransactions; ++i) {
            Prepared::step(prepared.begin);
            for (int row = 0; row < kInsertsPerTransaction; ++row) {
                sqlite3_bind_text(prepared.insert, 1, name.c_str(), static_cast<int>(name.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_double(prepared.insert, 2, 1.5);
                if (!Prepared::step(prepared.insert)) fail("insert failed");
            }
            if (!Prepared::step(prepared.commit)) fail("commit failed");
        }
    }
    return db.rowsThenEmpty();
}

}  // namespace

// The work of one contender; outside the unnamed namespace, so that callgrind-ratio.sh finds it
// by name. What it counts (transactions or rows) must come out as `expected`.
__attribute__((noinline)) long long runContenderOnce(const std::string& contender, Database& db);

namespace {

bool has(const std::string& contender, const char* mode) {
    return contender.find(mode) != std::string::npos;
}

Database& database(const std::string& contender) {
    static Database journal(false, false);
    static Database writeAhead(true, false);
    static Database journalOptions(false, true);
    static Database writeAheadOptions(true, true);
    if (has(contender, "-options")) {
        return has(contender, "-wal") ? writeAheadOptions : journalOptions;
    }
    return has(contender, "-wal") ? writeAhead : journal;
}

long long expected(const std::string& contender) {
    return contender.rfind("empty", 0) == 0 ? kEmptyTransactions
                                            : kInsertTransactions * kInsertsPerTransaction;
}

void BM_Contender(benchmark::State& state, const std::string& contender) {
    Database& db = database(contender);
    for (auto _ : state) {
        if (runContenderOnce(contender, db) != expected(contender)) fail(contender + " lost work");
    }
}

const char* const kContenders[] = {
    "empty-begin",          "empty-guard",          "empty-raw",          "empty-begin-options",
    "empty-guard-options",  "empty-raw-options",    "insert-begin",       "insert-guard",
    "insert-raw",           "insert-begin-wal",     "insert-guard-wal",   "insert-raw-wal",
    "insert-begin-options", "insert-guard-options", "insert-raw-options",
};

}  // namespace

__attribute__((noinline)) long long runContenderOnce(const std::string& contender, Database& db) {
    if (contender.rfind("empty-begin", 0) == 0) return emptyBegin(db);
    if (contender.rfind("empty-guard", 0) == 0) return emptyGuard(db);
    if (contender.rfind("empty-raw", 0) == 0) return emptyRaw(db);
    if (contender.rfind("insert-begin", 0) == 0) return insertBegin(db);
    if (contender.rfind("insert-guard", 0) == 0) return insertGuard(db);
    if (contender.rfind("insert-raw", 0) == 0) return insertRaw(db);
    fail("unknown contender '" + contender +
         "' (empty-begin, empty-guard, empty-raw, insert-begin, insert-guard, insert-raw, the"
         " inserts also with -wal, each also with -options)");
}

int main(int argc, char** argv) {
    return quor::bench::guardedMain("transaction_benchmark", [&] {
        if (const char* once = quor::bench::onceContender(argc, argv)) {
            Database& db = database(once);
            const long long done = runContenderOnce(once, db);
            std::printf("%s: %lld\n", once, done);
            return done == expected(once) ? 0 : 1;
        }
        for (const char* contender : kContenders) {
            benchmark::RegisterBenchmark(contender, BM_Contender, std::string(contender))
                ->Unit(benchmark::kMillisecond);
        }
        quor::bench::RecordingReporter reporter;
        if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;
        std::printf("\nWall time (targets are set in instructions; see callgrind-ratio.sh):\n");
        for (const std::string mode : {"", "-options"}) {
            const std::string label = "empty" + mode + ": ";
            reporter.printRatio((label + "begin/commit / by hand").c_str(), "empty-begin" + mode,
                                "empty-raw" + mode, 0.0);
            reporter.printRatio((label + "guard / by hand").c_str(), "empty-guard" + mode,
                                "empty-raw" + mode, 0.0);
        }
        for (const std::string mode : {"", "-wal", "-options"}) {
            const std::string label = "inserts" + mode + ": ";
            reporter.printRatio((label + "begin/commit / by hand").c_str(), "insert-begin" + mode,
                                "insert-raw" + mode, 0.0);
            reporter.printRatio((label + "guard / by hand").c_str(), "insert-guard" + mode,
                                "insert-raw" + mode, 0.0);
        }
        return 0;
    });
}
