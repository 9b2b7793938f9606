// Compares an SQL function registered through File::createFunction with the same function
// registered by hand with sqlite3_create_function_v2, each called once per row over a table of
// 1,000,000 rows (an integer key and a 20-byte text of mixed case) in a temporary file created
// once per run:
//
//   fold     SELECT count(*) FROM parts WHERE fold(code) = ?, fold being the README's
//            case fold (a new text per call);
//   twice    SELECT sum(twice(id)) FROM parts, twice returning its integer doubled (the least
//            work a function can do, so that the cost of the call itself shows).
//
// The hand-written contenders (fold-raw, twice-raw) run on a plain connection to the same file,
// with their statement prepared once: bind, step, reset. The File runs its statement through
// forEachRow.
//
//   function_benchmark [benchmark flags]      times every contender, then prints the ratios
//   function_benchmark --once=<contender>     runs one contender once, for instruction counts
//
// Under callgrind only the call of runContenderOnce is worth counting (see callgrind-ratio.sh).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "Format/Sql/SqlFile.h"
#include "RecordingReporter.h"
#include "SqliteSupport.h"

namespace sql = quor::db::sql;

namespace {

constexpr std::int64_t kRowCount = 1000000;
constexpr const char* kFold = "SELECT count(*) FROM parts WHERE fold(code) = ?";
constexpr const char* kTwice = "SELECT sum(twice(id)) FROM parts";
// Matches no row, so that every row is folded and compared.
constexpr const char* kSought = "no such code";

using quor::bench::fail;
using quor::bench::prepare;
using quor::bench::run;

// A to Z, and the capitals from À to Þ but × in UTF-8 (0xC3 0x80 to 0xC3 0x9E), to lower case.
std::string fold(std::string_view text) {
    std::string folded(text);
    for (std::size_t at = 0; at < folded.size(); ++at) {
        const auto byte = static_cast<unsigned char>(folded[at]);
        const bool latin =
            at > 0 && folded[at - 1] == '\xc3' && byte >= 0x80 && byte <= 0x9e && byte != 0x97;
        if ((byte >= 'A' && byte <= 'Z') || latin) folded[at] = static_cast<char>(byte + 0x20);
    }
    return folded;
}

class TemporaryDatabase : public quor::bench::TemporaryFile {
public:
    TemporaryDatabase() : TemporaryFile("quorsql-function-benchmark") {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path.string());
        run(db, "CREATE TABLE parts (id INTEGER PRIMARY KEY, code TEXT)");
        run(db, "BEGIN");
        sqlite3_stmt* insert = prepare(db, "INSERT INTO parts VALUES (?, ?)");
        unsigned state = 12345;
        const auto letter = [&state] {
            state = state * 1103515245U + 12345U;
            const unsigned pick = (state >> 16) % 52;
            return static_cast<char>(pick < 26 ? 'a' + pick : 'A' + pick - 26);
        };
        std::string code(20, ' ');
        for (std::int64_t id = 1; id <= kRowCount; ++id) {
            for (char& c : code) c = letter();
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, code.data(), 20, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        run(db, "COMMIT");
        sqlite3_close(db);
    }
};

// The functions as a caller writes them against SQLite's own interface.
void foldRaw(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (text == nullptr && sqlite3_value_type(values[0]) != SQLITE_NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::string folded = fold(std::string_view(
        text == nullptr ? "" : text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void twiceRaw(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    sqlite3_result_int64(context, sqlite3_value_int64(values[0]) * 2);
}

// A File and a plain connection on the same file, each with its functions registered, the
// schema loaded and its statements prepared once, so that every contender measures the steady
// state.
struct Connections {
    explicit Connections(const std::filesystem::path& path) {
        if (!file.boOpen(path)) fail("File cannot open " + path.string());
        check(file.createFunction(
            "fold", 1, [](const sql::Arguments& arguments) { return fold(arguments.text(0)); }));
        check(file.createFunction("twice", 1, [](const sql::Arguments& arguments) {
            return std::get<std::int64_t>(arguments.value(0)) * 2;
        }));
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("cannot open " + path.string());
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        if (sqlite3_create_function_v2(raw, "fold", 1, flags, nullptr, foldRaw, nullptr, nullptr,
                                       nullptr) != SQLITE_OK ||
            sqlite3_create_function_v2(raw, "twice", 1, flags, nullptr, twiceRaw, nullptr, nullptr,
                                       nullptr) != SQLITE_OK) {
            fail(sqlite3_errmsg(raw));
        }
        foldStatement = prepare(raw, kFold);
        twiceStatement = prepare(raw, kTwice);
        check(file.forEachRow("SELECT fold('A'), twice(1) FROM parts LIMIT 1", {},
                              [](const sql::Row&) { return false; }));
    }
    ~Connections() {
        sqlite3_finalize(foldStatement);
        sqlite3_finalize(twiceStatement);
        sqlite3_close(raw);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    static void check(const sql::Status& status) {
        if (!status.boSuccess()) fail(status.sErrorMessageGet());
    }

    sql::File file;
    sqlite3* raw = nullptr;
    sqlite3_stmt* foldStatement = nullptr;
    sqlite3_stmt* twiceStatement = nullptr;
};

Connections* connections = nullptr;

std::int64_t firstInteger(const char* sql, std::initializer_list<sql::ValueView> values) {
    std::int64_t result = -1;
    Connections::check(connections->file.forEachRow(sql, values, [&result](const sql::Row& row) {
        result = std::get<std::int64_t>(row.value(0));
        return false;
    }));
    return result;
}

std::int64_t firstIntegerRaw(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_ROW) fail(sqlite3_errmsg(connections->raw));
    const std::int64_t result = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return result;
}

std::int64_t foldRows() {
    return firstInteger(kFold, {kSought});
}

std::int64_t foldRowsRaw() {
    sqlite3_bind_text(connections->foldStatement, 1, kSought, -1, SQLITE_STATIC);
    return firstIntegerRaw(connections->foldStatement);
}

std::int64_t doubleRows() {
    return firstInteger(kTwice, {});
}

std::int64_t doubleRowsRaw() {
    return firstIntegerRaw(connections->twiceStatement);
}

void checkContendersAgree() {
    if (foldRows() != foldRowsRaw()) fail("fold contenders disagree");
    if (firstInteger("SELECT count(*) FROM parts WHERE fold(code) = lower(code)", {}) !=
        kRowCount) {
        fail("fold does not fold");
    }
    if (doubleRows() != doubleRowsRaw() || doubleRows() != kRowCount * (kRowCount + 1)) {
        fail("twice contenders disagree");
    }
}

void BM_Run(benchmark::State& state, std::int64_t (*contender)()) {
    for (auto _ : state) benchmark::DoNotOptimize(contender());
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Run, fold, &foldRows)->Name("fold")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, foldRaw, &foldRowsRaw)->Name("fold-raw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, twice, &doubleRows)->Name("twice")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, twiceRaw, &doubleRowsRaw)
    ->Name("twice-raw")
    ->Unit(benchmark::kMillisecond);

// Runs one contender once: the whole cost a caller pays. Kept out of line so that callgrind can
// collect this call alone.
__attribute__((noinline)) std::int64_t runContenderOnce(const std::string& contender) {
    if (contender == "fold") return foldRows();
    if (contender == "fold-raw") return foldRowsRaw();
    if (contender == "twice") return doubleRows();
    if (contender == "twice-raw") return doubleRowsRaw();
    fail("unknown contender '" + contender + "' (fold, fold-raw, twice, twice-raw)");
}

namespace {

int runAll(int argc, char** argv) {
    const char* once = quor::bench::onceContender(argc, argv);

    const TemporaryDatabase database;
    Connections opened(database.path);
    connections = &opened;

    if (once != nullptr) {
        std::printf("%s: %lld\n", once, static_cast<long long>(runContenderOnce(once)));
        std::printf("%s: %lld rows\n", once, static_cast<long long>(kRowCount));
        return 0;
    }

    checkContendersAgree();
    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    std::printf("\nWall time (targets are set in instructions; see callgrind-ratio.sh):\n");
    reporter.printRatio("fold / fold-raw", "fold", "fold-raw", 0.0);
    reporter.printRatio("twice / twice-raw", "twice", "twice-raw", 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quor::bench::guardedMain("function_benchmark", [&] { return runAll(argc, argv); });
}
