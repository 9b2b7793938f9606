#include "SqlFile.h"

#include <sqlite3.h>

#include <exception>
#include <utility>
#include <vector>

#include "../../Utils/Exception.h"

namespace quor::db::sql {
namespace {

// SQLite hands a null pointer for an SQL NULL (and for a name it cannot supply).
const char* textOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The row collectors fill the record passed as `context`, one call per result row. `cells` is
// null only for the single call that PRAGMA empty_result_callbacks makes when no row came.
// Execute always passes its own record, so the refusal of a null context never happens there
// and is marked out of the coverage count.

void collectRow(void* context, int columnCount, char** cells, char** /*names*/) {
    if (context == nullptr) throw quor::exception("Invalid argument passed.");  // GCOVR_EXCL_LINE
    if (cells == nullptr) return;
    std::vector<std::string> row;
    if (columnCount > 0) {
        row.reserve(static_cast<std::size_t>(columnCount));
        for (int column = 0; column < columnCount; ++column) {
            row.emplace_back(textOrEmpty(cells[column]));
        }
    }
    static_cast<Result*>(context)->vAddRow(std::move(row));
}

void collectSingleColumn(void* context, int columnCount, char** cells, char** /*names*/) {
    if (context == nullptr) throw quor::exception("Invalid argument passed.");  // GCOVR_EXCL_LINE
    if (cells == nullptr) return;
    static_cast<ResultSingleColumn*>(context)->vAddRow(
        std::string(columnCount > 0 ? textOrEmpty(cells[0]) : ""));
}

void collectRowWithColumns(void* context, int columnCount, char** cells, char** names) {
    if (context == nullptr) throw quor::exception("Invalid argument passed.");  // GCOVR_EXCL_LINE
    auto* record = static_cast<ResultWithColumns*>(context);
    if (record->columns().empty() && columnCount > 0) {
        std::vector<std::string> columnNames;
        columnNames.reserve(static_cast<std::size_t>(columnCount));
        for (int column = 0; column < columnCount; ++column) {
            columnNames.emplace_back(textOrEmpty(names[column]));
        }
        record->vSetColumns(std::move(columnNames));
    }
    collectRow(context, columnCount, cells, names);
}

// What SQLite passes back to the row callback: the record, and the exception a collector
// raised. Exceptions must not unwind through SQLite's C frames, so the callback stores the
// exception and asks SQLite to abort; Execute rethrows it once SQLite has returned.
struct Execution {
    void* record;
    std::exception_ptr failure;
};

template <void (*collect)(void*, int, char**, char**)>
int forwardRow(void* context, int columnCount, char** cells, char** names) noexcept {
    auto* execution = static_cast<Execution*>(context);
    try {
        collect(execution->record, columnCount, cells, names);
        return 0;
    } catch (...) {
        execution->failure = std::current_exception();
        return 1;
    }
}

template <typename Record>
constexpr sqlite3_callback rowCallback = nullptr;
template <>
constexpr sqlite3_callback rowCallback<Result> = &forwardRow<collectRow>;
template <>
constexpr sqlite3_callback rowCallback<ResultSingleColumn> = &forwardRow<collectSingleColumn>;
template <>
constexpr sqlite3_callback rowCallback<ResultWithColumns> = &forwardRow<collectRowWithColumns>;

}  // namespace

void File::SqlClose::operator()(sqlite3* connection) const {
    if (sqlite3_close(connection) != SQLITE_OK) {
        // Still busy: SQLite releases the connection as soon as it can.
        sqlite3_close_v2(connection);
        throw quor::exception("Could not close database.");
    }
}

bool File::boOpen(const std::filesystem::path& file) {
    if (handle || !filePath.empty()) throw quor::exception("Double open.");
    if (file.empty()) throw quor::exception("Assertion failed: Invalid file.");
    const std::string utf8 = file.u8string();
    std::filesystem::path opened = file;
    // SQLite would read the name only up to a NUL and open another file than the one named.
    if (utf8.find('\0') != std::string::npos) return false;
    sqlite3* connection = nullptr;
    if (sqlite3_open(utf8.c_str(), &connection) != SQLITE_OK) {
        sqlite3_close(connection);
        return false;
    }
    handle.reset(connection);
    filePath = std::move(opened);
    return true;
}

void File::vClose() {
    if (sqlite3* connection = handle.release()) SqlClose{}(connection);
    filePath.clear();
}

bool File::isOpened() const {
    return handle != nullptr;
}

const std::filesystem::path& File::dbFile() const {
    return filePath;
}

int File::iLastInsertRowID() const {
    return static_cast<int>(iLastInsertRowID64());
}

std::int64_t File::iLastInsertRowID64() const {
    if (!handle) throw quor::exception("Db not opened");
    return sqlite3_last_insert_rowid(handle.get());
}

template <typename Record>
Record File::Execute(const std::string& sql) const {
    if (!handle) return Record();
    Record record;
    Execution execution{&record, nullptr};
    char* errorText = nullptr;
    const int status =
        sqlite3_exec(handle.get(), sql.c_str(), rowCallback<Record>, &execution, &errorText);
    const ScopeGuard freeErrorText([&errorText] { sqlite3_free(errorText); });
    if (execution.failure) std::rethrow_exception(execution.failure);
    if (errorText != nullptr) {
        record.vErrorMessageSet(errorText);
    } else if (status != SQLITE_OK) {
        // SQLite could not even allocate its message; its fixed text for the code allocates none.
        record.vErrorMessageSet(sqlite3_errstr(status));
    }
    record.vSuccessSet(errorText == nullptr && status == SQLITE_OK);
    return record;
}

template QUORSQL_API Result File::Execute<Result>(const std::string& sql) const;
template QUORSQL_API ResultSingleColumn
File::Execute<ResultSingleColumn>(const std::string& sql) const;
template QUORSQL_API ResultWithColumns
File::Execute<ResultWithColumns>(const std::string& sql) const;

ScopeGuard File::createTransaction() {
    if (!handle) return ScopeGuard();
    Execute<Result>("BEGIN TRANSACTION");
    return ScopeGuard([this] { endTransaction(); });
}

void File::endTransaction() {
    // When END fails for a passing cause (memory ran out for a moment), SQLite keeps the
    // transaction open, and closing the File would then roll back work whose every statement
    // reported success. One more END commits it; an END that fails because no transaction is
    // open is not repeated.
    if (Execute<Result>("END TRANSACTION").boSuccess()) return;
    if (handle && sqlite3_get_autocommit(handle.get()) == 0) Execute<Result>("END TRANSACTION");
}

}  // namespace quor::db::sql
