// Runs the input as SQL text through File::Execute, once for each record type, each time on a
// fresh ":memory:" database, and checks the records against what SQLite itself delivers for the
// text on another fresh database: the same outcome, SQLite's own error text, the same rows (the
// first cells only for ResultSingleColumn), NULL as empty text, nothing after a NUL in a value.
// Each record also holds on its own: success without a message, a failure with one, column
// names with the rows, a dump that is empty exactly when there is nothing to show. Text with a
// NUL runs as the text before it, and the text runs once more inside a transaction guard.
//
// The input also drives the form with bound parameters: the text before its first 0xFF byte is
// the statement, the bytes after it encode the values (see decodeValues). It runs twice on one
// File for each record type and for forEachRow, so that the second run reuses the kept
// statement, and each run is checked against a plain prepare/bind/step collector doing the same
// on a connection of its own: forEachRow's texts and values, and the records' cells, where a
// real must read back as SQLite's double.
//
// SQL text can loop or allocate without end, and it can name files. The library does not hand
// out its connection, so the harness bounds every connection SQLite opens from the inside: an
// automatic extension installs a progress handler (a budget of virtual machine steps, and a
// ceiling on the process's heap, which also holds the rows collected so far), limits and an
// authorizer. A VFS in front of the system's one maps relative file names into a private
// temporary directory, refuses files outside it, and makes randomness, time and sleeps
// deterministic, so that every run of one input sees the same database.

#include <sanitizer/allocator_interface.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlValue.h"
#include "Utils/ScopeGuard.h"

namespace {

namespace sql = quor::db::sql;

// Every connection gets this many progress callbacks, one per kProgressPeriod virtual machine
// steps, before its statement is interrupted.
constexpr int kProgressPeriod = 100;
constexpr int kProgressBudget = 1000;
// How far the heap may grow during one run before its statement is interrupted.
constexpr std::size_t kHeapGrowth = std::size_t{16} << 20;
// SQLite's own allocations, over all connections.
constexpr sqlite3_int64 kSqliteHeapLimit = sqlite3_int64{64} << 20;
// The longest value SQLite builds. Growing a text to it costs time that rises steeply with the
// limit under AddressSanitizer's allocator, and it bounds the bytes per cell.
constexpr int kLengthLimit = 10000;

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

struct Bounds {
    int progressCalls = 0;
    std::size_t heapCeiling = 0;
    bool heapCeilingReached = false;
};
Bounds bounds;

std::filesystem::path workDirectory;  // canonical
std::string workPrefix;               // workDirectory and "/"
sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs confinedVfs;

bool insideWorkDirectory(const char* path) {
    // SQLite opens temporary files without a name; the system VFS picks one.
    return path == nullptr || std::strncmp(path, workPrefix.c_str(), workPrefix.size()) == 0;
}

int confinedFullPathname(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) noexcept {
    if (name[0] == '/') return systemVfs->xFullPathname(systemVfs, name, size, out);
    try {
        const std::string inside = workPrefix + name;
        return systemVfs->xFullPathname(systemVfs, inside.c_str(), size, out);
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int confinedOpen(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags,
                 int* outFlags) noexcept {
    if (!insideWorkDirectory(name)) {
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
}

int confinedDelete(sqlite3_vfs* /*vfs*/, const char* name, int syncDirectory) noexcept {
    if (!insideWorkDirectory(name)) return SQLITE_IOERR_DELETE;
    return systemVfs->xDelete(systemVfs, name, syncDirectory);
}

// Fixed within the process, so that every connection draws the same random values once
// sqlite3_randomness is reseeded; different between processes, whose temporary file names
// (drawn from the same generator) must not collide.
int processRandomness(sqlite3_vfs* /*vfs*/, int size, char* out) noexcept {
    const unsigned pid = static_cast<unsigned>(getpid());
    for (int i = 0; i < size; ++i) out[i] = static_cast<char>(pid >> (8 * (i % 4)));
    return size;
}

int noSleep(sqlite3_vfs* /*vfs*/, int microseconds) noexcept {
    return microseconds;
}

// 2001-01-01 00:00:00 UTC.
constexpr sqlite3_int64 kFixedTimeMs = sqlite3_int64{211845067200000};

int fixedTimeInt64(sqlite3_vfs* /*vfs*/, sqlite3_int64* now) noexcept {
    *now = kFixedTimeMs;
    return SQLITE_OK;
}

int fixedTime(sqlite3_vfs* /*vfs*/, double* now) noexcept {
    *now = static_cast<double>(kFixedTimeMs) / 86400000.0;
    return SQLITE_OK;
}

int onProgress(void* /*context*/) noexcept {
    if (++bounds.progressCalls > kProgressBudget) return 1;
    if (__sanitizer_get_current_allocated_bytes() > bounds.heapCeiling) {
        bounds.heapCeilingReached = true;
        return 1;
    }
    return 0;
}

// These pragmas change SQLite's process-wide state, which would carry over into later runs.
// printf (and its other name, format) can spend minutes inside one virtual machine step, out of
// the progress handler's reach: printf('%.*c', 20000000000, 'x') counts its precision down one
// character at a time.
int authorize(void* /*context*/, int action, const char* name, const char* value,
              const char* /*schema*/, const char* /*trigger*/) noexcept {
    if (action == SQLITE_PRAGMA && name != nullptr &&
        (sqlite3_stricmp(name, "temp_store_directory") == 0 ||
         sqlite3_stricmp(name, "data_store_directory") == 0)) {
        return SQLITE_DENY;
    }
    if (action == SQLITE_FUNCTION && value != nullptr &&
        (sqlite3_stricmp(value, "printf") == 0 || sqlite3_stricmp(value, "format") == 0)) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

int boundConnection(sqlite3* connection, char** /*error*/,
                    const sqlite3_api_routines* /*api*/) noexcept {
    bounds.progressCalls = 0;
    bounds.heapCeiling = __sanitizer_get_current_allocated_bytes() + kHeapGrowth;
    sqlite3_progress_handler(connection, kProgressPeriod, &onProgress, nullptr);
    sqlite3_set_authorizer(connection, &authorize, nullptr);
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, kLengthLimit);
    sqlite3_randomness(0, nullptr);
    return SQLITE_OK;
}

// Before every run: the SQL of an earlier run may have changed the heap limits (PRAGMA
// hard_heap_limit), which are SQLite's process-wide state.
void resetHeapLimits() {
    sqlite3_hard_heap_limit64(kSqliteHeapLimit);
    sqlite3_soft_heap_limit64(0);
}

void emptyWorkDirectory() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(workDirectory, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void removeWorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory, ignored);
}

bool noNul(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

// What SQLite itself delivers for the text, collected without the library: the reference for
// the records' outcome, message and rows.
struct Reference {
    bool failed = false;
    const char* errorText = nullptr;  // into `message`, or null when SQLite handed back none
    std::string message;
    std::vector<std::vector<std::string>> rows;
    bool bounded = false;  // the heap ceiling or SQLite's heap limit cut the run short
};

int collectReferenceRow(void* context, int columnCount, char** cells, char** /*names*/) noexcept {
    if (cells == nullptr) return 0;
    try {
        std::vector<std::string>& row = static_cast<Reference*>(context)->rows.emplace_back();
        for (int column = 0; column < columnCount; ++column) {
            row.emplace_back(cells[column] != nullptr ? cells[column] : "");
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

void runOnSqlite(const std::string& text, Reference& reference) {
    resetHeapLimits();
    sqlite3* connection = nullptr;
    check(sqlite3_open(":memory:", &connection) == SQLITE_OK, "SQLite did not open :memory:");
    bounds.heapCeilingReached = false;
    char* error = nullptr;
    const int status =
        sqlite3_exec(connection, text.c_str(), &collectReferenceRow, &reference, &error);
    reference.failed = status != SQLITE_OK || error != nullptr;
    if (error != nullptr) {
        reference.message = error;
        reference.errorText = reference.message.c_str();
    }
    sqlite3_free(error);
    reference.bounded = bounds.heapCeilingReached || status == SQLITE_NOMEM;
    check(sqlite3_close(connection) == SQLITE_OK, "SQLite did not close :memory:");
    emptyWorkDirectory();
}

// Holds for every record of an open File: success comes without a message, and a failure with
// one, unless SQLite's own error text was empty (RAISE with an empty text in a trigger).
void checkOutcome(const sql::ResultBase& record, bool silentFailurePossible, const char* type) {
    const bool agree = record.boSuccess()
                           ? record.sErrorMessageGet().empty()
                           : !record.sErrorMessageGet().empty() || silentFailurePossible;
    if (!agree) {
        std::fprintf(stderr, "%s: success %d, message \"%s\"\n", type, record.boSuccess(),
                     record.sErrorMessageGet().c_str());
        check(false, "the success flag and the message disagree");
    }
}

void checkRows(const sql::Result& record, bool silentFailurePossible, const char* type) {
    checkOutcome(record, silentFailurePossible, type);
    for (const auto& row : record.result()) {
        for (const std::string& cell : row) check(noNul(cell), "a cell holds a NUL");
    }
    check(record.to_string().empty() == (!record.boSuccess() || record.result().empty()),
          "the dump is empty although there are rows, or shows rows of a failure");
}

struct Run {
    bool silentFailurePossible = false;
    bool bounded = false;
    std::int64_t lastInsertRowId = 0;
};

// Runs `text` on a fresh in-memory database through a File. `transactionRound` runs it once
// more afterwards inside a transaction guard, on whatever state the first run left behind.
template <typename Record>
Record runOnFile(const std::string& text, Run& run, bool transactionRound = false) {
    resetHeapLimits();
    sql::File file;
    check(file.boOpen(":memory:"), "a fresh in-memory database did not open");
    bounds.heapCeilingReached = false;
    Record record = file.Execute<Record>(text);
    run.bounded = run.bounded || bounds.heapCeilingReached ||
                  record.sErrorMessageGet() == sqlite3_errstr(SQLITE_NOMEM);
    run.lastInsertRowId = file.iLastInsertRowID64();
    if (transactionRound) {
        const quor::ScopeGuard transaction = file.createTransaction();
        checkRows(file.Execute<sql::Result>(text), true, "Result in a transaction");
    }
    file.vClose();
    check(!file.isOpened(), "a closed File still holds its connection");
    emptyWorkDirectory();
    return record;
}

bool sameOutcome(const sql::ResultBase& record, const Reference& reference) {
    if (record.boSuccess() == reference.failed) return false;
    // Without a text of SQLite's, the library names the failure by its code.
    return reference.errorText == nullptr || record.sErrorMessageGet() == reference.errorText;
}

// The run of `text` through one record type, checked against SQLite's own run.
void checkResult(const sql::Result& record, const Reference& reference, const Run& run) {
    checkRows(record, run.silentFailurePossible, "Result");
    if (run.bounded) return;
    check(sameOutcome(record, reference), "Result tells another outcome than SQLite");
    check(record.result() == reference.rows, "Result holds other rows than SQLite delivered");
}

void checkFirstCells(const sql::ResultSingleColumn& record, const Reference& reference,
                     const Run& run) {
    checkOutcome(record, run.silentFailurePossible, "ResultSingleColumn");
    for (const std::string& cell : record.result()) check(noNul(cell), "a cell holds a NUL");
    if (run.bounded) return;
    check(sameOutcome(record, reference), "ResultSingleColumn tells another outcome than SQLite");
    const auto& values = record.result();
    check(values.size() == reference.rows.size(), "ResultSingleColumn holds another row count");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& row = reference.rows[i];
        check(values[i] == (row.empty() ? std::string() : row.front()),
              "ResultSingleColumn holds another value than the row's first cell");
    }
}

void checkWithColumns(const sql::ResultWithColumns& record, const Reference& reference,
                      const Run& run) {
    checkRows(record, run.silentFailurePossible, "ResultWithColumns");
    for (const std::string& name : record.columns())
        check(noNul(name), "a column name holds a NUL");
    const auto& rows = record.result();
    check(rows.empty() || rows.front().empty() || !record.columns().empty(),
          "rows came without column names");
    if (run.bounded) return;
    check(sameOutcome(record, reference), "ResultWithColumns tells another outcome than SQLite");
    check(rows == reference.rows, "ResultWithColumns holds other rows than SQLite delivered");
}

// The values after the statement: a tag byte per value, then its data. A tag from 0x80 is a BLOB
// of the next (tag - 0x80) bytes. Otherwise tag % 5 is 0 for NULL, 1 for an integer (the next 8
// bytes, fewer at the end), 2 for a real (likewise; NaN included), 3 for a text of the length the
// next byte gives, 4 for a text of 1000 times the next byte.
std::vector<sql::Value> decodeValues(const std::string& bytes) {
    constexpr std::size_t kMostValues = 40;
    std::vector<sql::Value> values;
    std::size_t at = 0;
    const auto take = [&](std::size_t count) {
        const std::string piece = bytes.substr(at, count);
        at += piece.size();
        return piece;
    };
    while (at < bytes.size() && values.size() < kMostValues) {
        const unsigned byte = static_cast<unsigned char>(bytes[at++]);
        const unsigned tag = byte % 5;
        if (byte >= 0x80) {
            const std::string piece = take(byte - 0x80);
            const auto* bytes = reinterpret_cast<const std::byte*>(piece.data());
            values.emplace_back(sql::Blob(bytes, bytes + piece.size()));
        } else if (tag == 0) {
            values.emplace_back(nullptr);
        } else if (tag == 1 || tag == 2) {
            char raw[8] = {};
            const std::string piece = take(8);
            std::memcpy(raw, piece.data(), piece.size());
            if (tag == 1) {
                std::int64_t integer = 0;
                std::memcpy(&integer, raw, sizeof integer);
                values.emplace_back(integer);
            } else {
                double real = 0;
                std::memcpy(&real, raw, sizeof real);
                values.emplace_back(real);
            }
        } else {
            const std::string length = take(1);
            const std::size_t count = length.empty() ? 0 : static_cast<unsigned char>(length[0]);
            values.emplace_back(tag == 3 ? take(count) : std::string(count * 1000, 'v'));
        }
    }
    return values;
}

// One run of a statement with values, as the plain collector or a record saw it.
struct BoundRun {
    bool refused = false;  // the collector's judgement: no statement, several, wrong count
    bool failed = false;
    std::string message;
    std::vector<std::vector<std::string>> rows;
    // The values of the cells, as the collector and forEachRow see them; none for a record.
    std::vector<std::vector<sql::Value>> values;
    std::vector<std::string> columns;
    bool bounded = false;
};

sql::Value valueOf(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        case SQLITE_BLOB: {
            const auto* bytes =
                static_cast<const std::byte*>(sqlite3_column_blob(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            return size == 0 ? sql::Blob() : sql::Blob(bytes, bytes + size);
        }
        default:
            return nullptr;
    }
}

std::string cellOf(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int bytes = sqlite3_column_bytes(statement, column);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
}

int bindValue(sqlite3_stmt* statement, int index, const sql::Value& value) {
    if (const auto* blob = std::get_if<sql::Blob>(&value)) {
        return blob->empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                             : sqlite3_bind_blob64(statement, index, blob->data(), blob->size(),
                                                   SQLITE_TRANSIENT);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return sqlite3_bind_int64(statement, index, *integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return sqlite3_bind_double(statement, index, *real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    return sqlite3_bind_null(statement, index);
}

// Whether SQLite finds another statement in `tail`.
bool anotherStatement(sqlite3* connection, const char* tail) {
    while (*tail != '\0') {
        sqlite3_stmt* next = nullptr;
        const int status = sqlite3_prepare_v2(connection, tail, -1, &next, &tail);
        sqlite3_finalize(next);
        if (status != SQLITE_OK || next != nullptr) return true;
    }
    return false;
}

// The plain collector: prepares the statement afresh, binds, steps, collects.
BoundRun runBoundOnSqlite(sqlite3* connection, const std::string& text,
                          const std::vector<sql::Value>& values) {
    BoundRun run;
    bounds.heapCeilingReached = false;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int status = sqlite3_prepare_v2(connection, text.c_str(), -1, &statement, &tail);
    const quor::ScopeGuard finalize([&statement] { sqlite3_finalize(statement); });
    if (status == SQLITE_OK &&
        (statement == nullptr || anotherStatement(connection, tail) ||
         sqlite3_bind_parameter_count(statement) != static_cast<int>(values.size()))) {
        run.refused = run.failed = true;
        return run;
    }
    for (int index = 1; status == SQLITE_OK && index <= static_cast<int>(values.size()); ++index) {
        status = bindValue(statement, index, values[static_cast<std::size_t>(index - 1)]);
    }
    if (status == SQLITE_OK) {
        bool first = true;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            const int columnCount = sqlite3_column_count(statement);
            if (first) {
                for (int column = 0; column < columnCount; ++column) {
                    run.columns.emplace_back(sqlite3_column_name(statement, column));
                }
            }
            first = false;
            std::vector<std::string>& row = run.rows.emplace_back();
            std::vector<sql::Value>& values = run.values.emplace_back();
            for (int column = 0; column < columnCount; ++column) {
                values.push_back(valueOf(statement, column));
                row.push_back(cellOf(statement, column));
            }
        }
        if (first && status == SQLITE_DONE) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                run.columns.emplace_back(sqlite3_column_name(statement, column));
            }
        }
    }
    run.failed = status != SQLITE_OK && status != SQLITE_DONE;
    if (run.failed) run.message = sqlite3_errmsg(connection);
    run.bounded = bounds.heapCeilingReached || status == SQLITE_NOMEM ||
                  bounds.progressCalls > kProgressBudget;
    return run;
}

template <typename Record>
BoundRun seenIn(const Record& record) {
    BoundRun run;
    run.failed = !record.boSuccess();
    run.message = record.sErrorMessageGet();
    if constexpr (std::is_same_v<Record, sql::ResultSingleColumn>) {
        for (const std::string& value : record.result()) run.rows.push_back({value});
    } else {
        run.rows = record.result();
    }
    if constexpr (std::is_same_v<Record, sql::ResultWithColumns>) run.columns = record.columns();
    run.bounded = bounds.heapCeilingReached || run.message == sqlite3_errstr(SQLITE_NOMEM) ||
                  run.message == "interrupted" || bounds.progressCalls > kProgressBudget;
    return run;
}

// The first cells alone, as ResultSingleColumn keeps them.
BoundRun firstCells(BoundRun run) {
    for (auto& row : run.rows) row.resize(1);
    for (auto& row : run.values) row.resize(1);
    run.columns.clear();
    return run;
}

bool readsBackAs(const std::string& text, double real) {
    double back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    return error == std::errc() && end == text.data() + text.size() &&
           std::memcmp(&back, &real, sizeof real) == 0;
}

// The library writes a real exactly, where SQLite's text may lose digits: such a cell must read
// back as SQLite's double. Every other cell is SQLite's text.
bool sameCells(const std::vector<std::vector<std::string>>& rows, const BoundRun& reference) {
    if (rows.size() != reference.rows.size()) return false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].size() != reference.rows[row].size()) return false;
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const sql::Value& value = reference.values[row][column];
            const std::string& cell = rows[row][column];
            if (!(value.index() == 2 ? readsBackAs(cell, std::get<double>(value))
                                     : cell == reference.rows[row][column])) {
                return false;
            }
        }
    }
    return true;
}

void checkBound(const BoundRun& record, const BoundRun& reference, bool withColumns) {
    check(record.failed != record.message.empty() || (record.failed && !reference.refused),
          "a bound run's success flag and message disagree");
    if (record.bounded || reference.bounded) return;
    check(record.failed == reference.failed, "a bound run tells another outcome than SQLite");
    if (reference.refused) {
        check(record.rows.empty() && record.columns.empty(), "a refused run delivered rows");
        return;
    }
    check(record.message == reference.message, "a bound run has another message than SQLite");
    check(sameCells(record.rows, reference), "a bound run holds other rows than SQLite delivered");
    check(record.values.empty() || record.values == reference.values,
          "forEachRow read other values than SQLite delivered");
    check(!withColumns || record.columns == reference.columns,
          "a bound run has other column names than SQLite gave");
}

// The rows as forEachRow visits them: every cell's text and value, the column names of the
// first row.
BoundRun visitRows(const sql::File& file, const std::string& text,
                   const std::vector<sql::Value>& values) {
    BoundRun run;
    bounds.heapCeilingReached = false;
    try {
        const sql::Status status = file.forEachRow(text, values, [&run](const sql::Row& row) {
            const int columnCount = row.columnCount();
            for (int column = 0; run.rows.empty() && column < columnCount; ++column) {
                run.columns.emplace_back(row.columnName(column));
            }
            std::vector<std::string>& cells = run.rows.emplace_back();
            std::vector<sql::Value>& read = run.values.emplace_back();
            for (int column = 0; column < columnCount; ++column) {
                cells.emplace_back(row.text(column));
                read.push_back(row.value(column));
            }
            return true;
        });
        run.failed = !status.boSuccess();
        run.message = status.sErrorMessageGet();
        check(status.boSuccess() == (status.iErrorCodeGet() == 0),
              "forEachRow's code and outcome disagree");
        check(file.iErrorCodeGet() == status.iErrorCodeGet(),
              "the File tells another code than forEachRow returned");
    } catch (const std::bad_alloc&) {
        run.bounded = true;
    }
    run.bounded = run.bounded || bounds.heapCeilingReached ||
                  run.message == sqlite3_errstr(SQLITE_NOMEM) || run.message == "interrupted" ||
                  bounds.progressCalls > kProgressBudget;
    return run;
}

// Two runs of the statement with its values through the plain collector, on one fresh database.
std::vector<BoundRun> referenceRuns(const std::string& text,
                                    const std::vector<sql::Value>& values) {
    resetHeapLimits();
    sqlite3* connection = nullptr;
    check(sqlite3_open(":memory:", &connection) == SQLITE_OK, "SQLite did not open :memory:");
    std::vector<BoundRun> references;
    for (int round = 0; round < 2; ++round) {
        references.push_back(runBoundOnSqlite(connection, text, values));
    }
    check(sqlite3_close(connection) == SQLITE_OK, "SQLite did not close :memory:");
    emptyWorkDirectory();
    return references;
}

// The statement with its values, twice on one fresh database through a File and twice through
// the plain collector, once for each record type and once through forEachRow (`Record` void).
template <typename Record>
void runBound(const std::string& text, const std::vector<sql::Value>& values) {
    const std::vector<BoundRun> references = referenceRuns(text, values);
    resetHeapLimits();
    sql::File file;
    check(file.boOpen(":memory:"), "a fresh in-memory database did not open");
    for (int round = 0; round < 2; ++round) {
        bounds.heapCeilingReached = false;
        const BoundRun& reference = references[static_cast<std::size_t>(round)];
        BoundRun seen;
        if constexpr (std::is_void_v<Record>) {
            seen = visitRows(file, text, values);
            checkBound(seen, reference, !reference.rows.empty());
        } else {
            seen = seenIn(file.Execute<Record>(text, values));
            constexpr bool single = std::is_same_v<Record, sql::ResultSingleColumn>;
            checkBound(seen, single ? firstCells(reference) : reference,
                       std::is_same_v<Record, sql::ResultWithColumns>);
        }
        if (seen.bounded || reference.bounded) break;
    }
    file.vClose();
    check(!file.isOpened(), "a closed File still holds its connection");
    emptyWorkDirectory();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorsql-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "no temporary directory");
    workDirectory = std::filesystem::canonical(pattern);
    workPrefix = workDirectory.string() + "/";
    std::atexit(&removeWorkDirectory);

    systemVfs = sqlite3_vfs_find(nullptr);
    check(systemVfs != nullptr, "SQLite has no default VFS");
    // Other VFSes that reach files could be picked by a URI file name; memdb reaches none.
    std::vector<sqlite3_vfs*> others;
    for (sqlite3_vfs* vfs = systemVfs->pNext; vfs != nullptr; vfs = vfs->pNext) {
        if (std::strcmp(vfs->zName, "memdb") != 0) others.push_back(vfs);
    }
    for (sqlite3_vfs* vfs : others) sqlite3_vfs_unregister(vfs);
    confinedVfs = *systemVfs;
    confinedVfs.pNext = nullptr;
    confinedVfs.zName = "quorsql-fuzz";
    confinedVfs.xFullPathname = &confinedFullPathname;
    confinedVfs.xOpen = &confinedOpen;
    confinedVfs.xDelete = &confinedDelete;
    confinedVfs.xRandomness = &processRandomness;
    confinedVfs.xSleep = &noSleep;
    confinedVfs.xCurrentTime = &fixedTime;
    confinedVfs.xCurrentTimeInt64 = &fixedTimeInt64;
    sqlite3_vfs_unregister(systemVfs);
    check(sqlite3_vfs_register(&confinedVfs, 1) == SQLITE_OK, "the VFS did not register");

    check(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&boundConnection)) == SQLITE_OK,
          "the connection bounds did not register");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Reference reference;
    runOnSqlite(text, reference);
    Run run;
    run.bounded = reference.bounded;
    run.silentFailurePossible = reference.errorText != nullptr && reference.message.empty();

    checkResult(runOnFile<sql::Result>(text, run, true), reference, run);
    const std::int64_t lastInsertRowId = run.lastInsertRowId;
    checkFirstCells(runOnFile<sql::ResultSingleColumn>(text, run), reference, run);
    check(run.bounded || run.lastInsertRowId == lastInsertRowId,
          "the runs disagree on the last insert row id");
    checkWithColumns(runOnFile<sql::ResultWithColumns>(text, run), reference, run);
    check(run.bounded || run.lastInsertRowId == lastInsertRowId,
          "the runs disagree on the last insert row id");

    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos && !run.bounded) {
        Run before = run;
        const auto record = runOnFile<sql::Result>(text.substr(0, nul), before);
        check(
            before.bounded || (sameOutcome(record, reference) && record.result() == reference.rows),
            "text with a NUL did not run as the text before it");
    }

    const std::size_t split = text.find('\xff');
    const std::string statement = text.substr(0, split);
    const std::vector<sql::Value> values = split == std::string::npos
                                               ? std::vector<sql::Value>()
                                               : decodeValues(text.substr(split + 1));
    runBound<sql::Result>(statement, values);
    runBound<sql::ResultSingleColumn>(statement, values);
    runBound<sql::ResultWithColumns>(statement, values);
    runBound<void>(statement, values);
    return 0;
}
