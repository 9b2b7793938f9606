#include "SqlFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "../../Utils/Exception.h"
#include "SqlConnectionState.h"
#include "SqlStatementCache.h"
#include "SqlStatementCheck.h"
#include "SqlWindowsPath.h"

namespace quor::db::sql {

// The names of the codes are SQLite's numbers.
static_assert(code::ok == SQLITE_OK && code::error == SQLITE_ERROR && code::abort == SQLITE_ABORT &&
              code::busy == SQLITE_BUSY && code::locked == SQLITE_LOCKED &&
              code::noMem == SQLITE_NOMEM && code::readOnly == SQLITE_READONLY &&
              code::interrupt == SQLITE_INTERRUPT && code::ioErr == SQLITE_IOERR &&
              code::corrupt == SQLITE_CORRUPT && code::full == SQLITE_FULL &&
              code::cantOpen == SQLITE_CANTOPEN && code::tooBig == SQLITE_TOOBIG &&
              code::constraint == SQLITE_CONSTRAINT && code::mismatch == SQLITE_MISMATCH &&
              code::misuse == SQLITE_MISUSE && code::range == SQLITE_RANGE &&
              code::notADb == SQLITE_NOTADB);
static_assert(code::abortRollback == SQLITE_ABORT_ROLLBACK &&
              code::busyRecovery == SQLITE_BUSY_RECOVERY &&
              code::busySnapshot == SQLITE_BUSY_SNAPSHOT &&
              code::constraintCheck == SQLITE_CONSTRAINT_CHECK &&
              code::constraintForeignKey == SQLITE_CONSTRAINT_FOREIGNKEY &&
              code::constraintNotNull == SQLITE_CONSTRAINT_NOTNULL &&
              code::constraintPrimaryKey == SQLITE_CONSTRAINT_PRIMARYKEY &&
              code::constraintUnique == SQLITE_CONSTRAINT_UNIQUE);

namespace {

// SQLite hands a null pointer for an SQL NULL (and for a name it cannot supply).
const char* textOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The row collectors fill the record passed as `context`, one call per result row. `cells` is
// null only for the single call that PRAGMA empty_result_callbacks makes when no row came.

void collectRow(void* context, int columnCount, char** cells, char** /*names*/) {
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
    if (cells == nullptr) return;
    static_cast<ResultSingleColumn*>(context)->vAddRow(
        std::string(columnCount > 0 ? textOrEmpty(cells[0]) : ""));
}

void collectRowWithColumns(void* context, int columnCount, char** cells, char** names) {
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

// The row callback of each record type; a record type without one does not compile.
template <typename Record>
struct RowCallback;
template <>
struct RowCallback<Result> {
    static constexpr sqlite3_callback callback = &forwardRow<collectRow>;
};
template <>
struct RowCallback<ResultSingleColumn> {
    static constexpr sqlite3_callback callback = &forwardRow<collectSingleColumn>;
};
template <>
struct RowCallback<ResultWithColumns> {
    static constexpr sqlite3_callback callback = &forwardRow<collectRowWithColumns>;
};

int sqliteMilliseconds(std::chrono::milliseconds timeout) {
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
}

int openFlags(OpenOptions::Access access) {
    if (access == OpenOptions::Access::ReadOnly) return SQLITE_OPEN_READONLY;
    if (access == OpenOptions::Access::ReadWrite) return SQLITE_OPEN_READWRITE;
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

// SQLite's long-path file layer on Windows takes paths up to Windows' own limit, where its
// default layer stops at about 1,040 UTF-8 bytes.
#if defined(_WIN32)
constexpr const char* optionsFileLayer = "win32-longpath";
#else
constexpr const char* optionsFileLayer = nullptr;
#endif

// The name SQLite is given for `file`. SQLite reads a name that begins with "file:" as a URI
// whenever URIs are switched on for the process, which a build of SQLite may do by default and
// any code in the process may do, whatever the open call's flags say; the same path behind "./"
// is read as a file name.
std::string sqliteName(const std::filesystem::path& file) {
    std::string name = file.u8string();
    if (name.compare(0, 5, "file:") == 0) {
        name.insert(0, {'.', static_cast<char>(std::filesystem::path::preferred_separator)});
    }
    return name;
}

// Why `connection` failed: SQLite's text and extended code for its last call. A connection that
// SQLite could not even allocate is null, for which SQLite answers "out of memory".
Status failure(sqlite3* connection) {
    return Status(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
}

// Sets one of the connection's on/off settings; false when SQLite did not take it (an SQLite
// older than the setting refuses it and leaves the value read back alone).
bool takes(sqlite3* connection, int setting, bool on) {
    int now = -1;
    sqlite3_db_config(connection, setting, static_cast<int>(on), &now);
    return now == static_cast<int>(on);
}

Status switchToWal(sqlite3* connection) {
    bool wal = false;
    // The pragma answers with one row: the journal mode the file has afterwards.
    const auto read = [](void* out, int /*columnCount*/, char** cells, char** /*names*/) noexcept {
        *static_cast<bool*>(out) = std::strcmp(textOrEmpty(cells[0]), "wal") == 0;
        return 0;
    };
    if (sqlite3_exec(connection, "PRAGMA journal_mode = WAL", read, &wal, nullptr) != SQLITE_OK) {
        return failure(connection);
    }
    // SQLite keeps another mode, without an error, where WAL cannot be (an in-memory database).
    if (!wal) return Status(code::cantOpen, "WAL is not available for this database.");
    return Status();
}

// Applies what the options set beyond the open flags; the busy timeout comes first, so that
// the switch to WAL waits for other connections' locks.
Status configure(sqlite3* connection, const OpenOptions& options) {
    sqlite3_busy_timeout(connection, sqliteMilliseconds(options.busyTimeout));
    // Each setting is made even when one before it was refused, so there is one test of them.
    const std::array<bool, 3> taken = {
        takes(connection, SQLITE_DBCONFIG_DQS_DML, options.doubleQuotedStrings),
        takes(connection, SQLITE_DBCONFIG_DQS_DDL, options.doubleQuotedStrings),
        takes(connection, SQLITE_DBCONFIG_ENABLE_FKEY, options.foreignKeys)};
    if (std::find(taken.begin(), taken.end(), false) != taken.end()) {
        return Status(code::error, "SQLite refused a setting of the open options.");
    }
    if (options.journal == OpenOptions::Journal::Wal) return switchToWal(connection);
    return Status();
}

}  // namespace

// Opens Row's private members to this file: it builds the rows of a statement, and the records
// take their cells' texts from them.
struct RowAccess {
    static Row of(sqlite3_stmt* statement, const ConnectionState& state) noexcept {
        return Row(statement, state);
    }
    static bool cellText(const Row& row, int column, std::string_view& text) {
        return row.cellText(column, text);
    }
};

namespace {

// The cells of a row, each the value's whole text as Row::text gives it. Converting a value to
// text fails only when SQLite runs out of memory; the collectors return false then.

bool addRow(const Row& row, Result& record) {
    const int columnCount = row.columnCount();
    std::vector<std::string> cells(static_cast<std::size_t>(columnCount));
    std::string_view text;
    for (int column = 0; column < columnCount; ++column) {
        if (!RowAccess::cellText(row, column, text)) return false;
        cells[static_cast<std::size_t>(column)].assign(text);
    }
    record.vAddRow(std::move(cells));
    return true;
}

// A statement that delivers a row has at least one column.
bool addRow(const Row& row, ResultSingleColumn& record) {
    std::string_view text;
    if (!RowAccess::cellText(row, 0, text)) return false;
    record.vAddRow(std::string(text));
    return true;
}

void setColumnNames(sqlite3_stmt* /*statement*/, ResultBase& /*record*/) {}

void setColumnNames(sqlite3_stmt* statement, ResultWithColumns& record) {
    const int columnCount = sqlite3_column_count(statement);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(columnCount));
    for (int column = 0; column < columnCount; ++column) {
        names.emplace_back(textOrEmpty(sqlite3_column_name(statement, column)));
    }
    record.vSetColumns(std::move(names));
}

// Whether `tail`, what follows the first statement of a text, holds no further statement:
// SQLite's own parser decides, so white space, comments and empty statements pass. The status is
// SQLite's when it could not tell (out of memory).
int restIsEmpty(sqlite3* connection, const char* tail, const char* end, bool& empty) {
    empty = true;
    while (tail < end) {
        sqlite3_stmt* next = nullptr;
        const int status =
            sqlite3_prepare_v2(connection, tail, static_cast<int>(end - tail), &next, &tail);
        sqlite3_finalize(next);
        if (code::primary(status) == code::noMem) return status;
        if (status != SQLITE_OK || next != nullptr) {
            empty = false;
            break;
        }
    }
    return SQLITE_OK;
}

// Static: the caller's text and bytes outlive the run, and every run binds every parameter anew.
int bind(sqlite3_stmt* statement, int index, const ValueView& value) {
    switch (value.type()) {
        case ValueView::Type::Integer:
            return sqlite3_bind_int64(statement, index, value.integer());
        case ValueView::Type::Real:
            return sqlite3_bind_double(statement, index, value.real());
        case ValueView::Type::Text: {
            // SQLite takes a null pointer for NULL, and an empty `std::string_view` may hand one.
            const char* text = value.size() == 0 ? "" : static_cast<const char*>(value.data());
            return sqlite3_bind_text64(statement, index, text, value.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
        }
        case ValueView::Type::Blob:
            // The same for an empty vector.
            if (value.size() == 0) return sqlite3_bind_zeroblob(statement, index, 0);
            return sqlite3_bind_blob64(statement, index, value.data(), value.size(), SQLITE_STATIC);
        default:  // Type::Null
            return sqlite3_bind_null(statement, index);
    }
}

Status refusal(std::string message) {
    return Status(code::misuse, std::move(message));
}

Status sqliteFailure(sqlite3* connection, int status) {
    return Status(status, sqlite3_errmsg(connection));
}

// A value as `bind` takes it: a view is passed on as it is, an owned value viewed.
const ValueView& viewOf(const ValueView& value) noexcept {
    return value;
}
ValueView viewOf(const Value& value) noexcept {
    return ValueView(value);
}

// For owned values (`Value`) and viewed ones (`ValueView`).
template <typename Element>
Status bindByPosition(sqlite3_stmt* statement, const Element* values, std::size_t count) {
    const int expected = sqlite3_bind_parameter_count(statement);
    if (count != static_cast<std::size_t>(expected)) {
        return refusal("Wrong number of parameters: " + std::to_string(count) +
                       " given, the statement takes " + std::to_string(expected) + ".");
    }
    for (int index = 1; index <= expected; ++index) {
        const int status = bind(statement, index, viewOf(values[index - 1]));
        if (status != SQLITE_OK) return sqliteFailure(sqlite3_db_handle(statement), status);
    }
    return Status();
}

// The names of a statement's parameters, as the statement cache keeps them or, for a statement
// it does not keep, as SQLite reports them.
class ParameterNames {
public:
    ParameterNames(sqlite3_stmt* statement, const std::vector<std::string>* kept) noexcept
        : statement(statement), kept(kept) {}

    // Whether parameter `index` is named `name`, compared whole: SQLite's own lookup by name
    // would stop at a NUL in it and find another parameter.
    bool is(int index, std::string_view name) const {
        if (kept != nullptr) {
            const std::string& own = (*kept)[static_cast<std::size_t>(index - 1)];
            return !own.empty() && own == name;
        }
        const char* own = sqlite3_bind_parameter_name(statement, index);
        return own != nullptr && name == own;
    }

private:
    sqlite3_stmt* statement;
    const std::vector<std::string>* kept;
};

// Binds the value of parameter N, at `values[places[N - 1]]`.
template <typename Named>
Status bindNamed(sqlite3_stmt* statement, const Named* values,
                 const std::vector<std::size_t>& places) {
    for (std::size_t at = 0; at < places.size(); ++at) {
        const int status =
            bind(statement, static_cast<int>(at + 1), viewOf(values[places[at]].value));
        if (status != SQLITE_OK) return sqliteFailure(sqlite3_db_handle(statement), status);
    }
    return Status();
}

// Any order, and the refusals: each name is looked up once, and every name is checked before
// anything is bound, so that a refused call binds nothing.
template <typename Named>
Status bindByNameInAnyOrder(sqlite3_stmt* statement, const ParameterNames& names,
                            const Named* values, std::size_t count) {
    const int expected = sqlite3_bind_parameter_count(statement);
    for (int index = 1; index <= expected; ++index) {
        if (sqlite3_bind_parameter_name(statement, index) == nullptr) {
            return refusal("Parameter ?" + std::to_string(index) +
                           " has no name: bind this statement's values by position.");
        }
    }
    // The place in `values` of the value of parameter N at N - 1; count for none yet.
    std::vector<std::size_t> places(static_cast<std::size_t>(expected), count);
    for (std::size_t at = 0; at < count; ++at) {
        const std::string_view name = values[at].name;
        int index = 1;
        while (index <= expected && !names.is(index, name)) ++index;
        if (index > expected) return refusal("Unknown parameter name: " + std::string(name));
        std::size_t& place = places[static_cast<std::size_t>(index - 1)];
        if (place != count) return refusal("Parameter name given twice: " + std::string(name));
        place = at;
    }
    for (int index = 1; index <= expected; ++index) {
        if (places[static_cast<std::size_t>(index - 1)] == count) {
            return refusal(std::string("Missing value for parameter ") +
                           sqlite3_bind_parameter_name(statement, index));
        }
    }
    return bindNamed(statement, values, places);
}

// For owned values (`NamedValue`) and viewed ones (`NamedValueView`). A list that names every
// parameter once in the statement's own order, as the statement is read, is bound with one
// comparison of each name and nothing allocated; any other goes the long way.
template <typename Named>
Status bindByName(sqlite3_stmt* statement, const std::vector<std::string>* keptNames,
                  const Named* values, std::size_t count) {
    const ParameterNames names(statement, keptNames);
    const int expected = sqlite3_bind_parameter_count(statement);
    if (count != static_cast<std::size_t>(expected)) {
        return bindByNameInAnyOrder(statement, names, values, count);
    }
    for (int index = 1; index <= expected; ++index) {
        if (!names.is(index, values[index - 1].name)) {
            return bindByNameInAnyOrder(statement, names, values, count);
        }
    }
    for (int index = 1; index <= expected; ++index) {
        const int status = bind(statement, index, viewOf(values[index - 1].value));
        if (status != SQLITE_OK) return sqliteFailure(sqlite3_db_handle(statement), status);
    }
    return Status();
}

// The statement of one call with values, kept or newly prepared and checked to be one, in
// `use`; otherwise the reason it cannot run.
Status prepare(sqlite3* connection, StatementCache& cache, std::string_view sql,
               StatementCache::Use& use) {
    // The statement is kept under the caller's whole text, which is compared as it is; SQLite
    // reads it up to its first NUL.
    if (cache.find(sql, use)) return Status();
    const std::string_view text = sql.substr(0, sql.find('\0'));
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {  // GCOVR_EXCL_BR_LINE: 2 GiB of SQL
        return Status(code::tooBig, sqlite3_errstr(code::tooBig));  // GCOVR_EXCL_LINE
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int status = sqlite3_prepare_v2(connection, text.data(), static_cast<int>(text.size()),
                                          &statement, &tail);
    use.hold(statement);
    if (status != SQLITE_OK) return sqliteFailure(connection, status);
    if (statement == nullptr) return refusal("The SQL text holds no statement.");
    bool single = true;
    const int rest = restIsEmpty(connection, tail, text.data() + text.size(), single);
    if (rest != SQLITE_OK) return Status(rest, sqlite3_errstr(rest));
    if (!single) return refusal("The SQL text holds more than one statement.");
    cache.keep(use, sql);
    return Status();
}

// The statement of one call, as `prepare` gives it, with the call's values (File::Bindings)
// bound.
template <typename Bindings>
Status prepareBound(sqlite3* connection, StatementCache& cache, std::string_view sql,
                    const Bindings& bindings, StatementCache::Use& use) {
    Status outcome = prepare(connection, cache, sql, use);
    if (!outcome.boSuccess()) return outcome;
    using Form = typename Bindings::Form;
    switch (bindings.form) {
        case Form::Owned:
            return bindByPosition(use.get(), static_cast<const Value*>(bindings.values),
                                  bindings.count);
        case Form::Viewed:
            return bindByPosition(use.get(), static_cast<const ValueView*>(bindings.values),
                                  bindings.count);
        case Form::OwnedByName:
            return bindByName(use.get(), use.parameterNames(),
                              static_cast<const NamedValue*>(bindings.values), bindings.count);
        default:  // Form::ViewedByName
            return bindByName(use.get(), use.parameterNames(),
                              static_cast<const NamedValueView*>(bindings.values), bindings.count);
    }
}

// Marks the visitor of a forEachRow as the caller's code inside `statement`, while the call
// runs; a plain object rather than a ScopeGuard, which would build a std::function every call.
class Visiting {
public:
    Visiting(ConnectionState& state, [[maybe_unused]] sqlite3_stmt* statement) : state(state) {
        ++state.callersInside;
#if defined(QUORSQL_CHECK_STATEMENTS)
        state.visiting.push_back(statement);
#endif
    }
    ~Visiting() {
        --state.callersInside;
#if defined(QUORSQL_CHECK_STATEMENTS)
        state.visiting.pop_back();
#endif
    }
    Visiting(const Visiting&) = delete;
    Visiting& operator=(const Visiting&) = delete;

private:
    ConnectionState& state;
};

constexpr const char* closedWhileVisiting = "The File was closed while its rows were visited.";

}  // namespace

void File::SqlClose::operator()(sqlite3* connection) const {
    if (connection == nullptr) return;
    // The state goes first, with what it owns on the connection; a statement left unfinalized
    // (one that a visitor's close took from under its forEachRow) would make SQLite refuse to
    // close.
    releaseConnectionState(connection);
    StatementCache::finalizeAll(connection);
    if (sqlite3_close(connection) != SQLITE_OK) {
        // Still busy: SQLite releases the connection as soon as it can.
        sqlite3_close_v2(connection);
        throw quor::exception("Could not close database.");
    }
}

bool File::boOpen(const std::filesystem::path& file) {
    return openConnection(file, nullptr).boSuccess();
}

bool File::boOpen(const std::filesystem::path& file, const OpenOptions& options) {
    return openConnection(file, &options).boSuccess();
}

Status File::open(const std::filesystem::path& file, const OpenOptions& options) {
    return openConnection(file, &options);
}

// Without options the file opens with the plain call, so that SQLite's defaults apply.
Status File::openConnection(const std::filesystem::path& file, const OpenOptions* options) {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (handle || !filePath.empty()) throw quor::exception("Double open.");
    if (file.empty()) throw quor::exception("Assertion failed: Invalid file.");
    const std::string name = sqliteName(file);
    std::filesystem::path opened = file;
    // SQLite would read the name only up to a NUL and open another file than the one named.
    if (name.find('\0') != std::string::npos) {
        return Status(code::cantOpen, "The path holds a NUL character.");
    }
#if defined(_WIN32)
    if (namesDevice(file)) return Status(code::cantOpen, "The path names a device, not a file.");
#endif
    sqlite3* connection = nullptr;
    const int status =
        options == nullptr
            ? sqlite3_open(name.c_str(), &connection)
            : sqlite3_open_v2(name.c_str(), &connection,
                              openFlags(options->access) | SQLITE_OPEN_NOMUTEX, optionsFileLayer);
    // From here on the connection is closed on every way out but success.
    std::unique_ptr<sqlite3, SqlClose> owned(connection);
    if (status != SQLITE_OK) return failure(connection);
    if (!attachConnectionState(connection)) {  // GCOVR_EXCL_BR_LINE: only 3.44+ can refuse
        return Status(code::noMem, sqlite3_errstr(SQLITE_NOMEM));  // GCOVR_EXCL_LINE: 3.44+
    }
    sqlite3_extended_result_codes(connection, 1);
    if (options != nullptr) {
        Status configured = configure(connection, *options);
        if (!configured.boSuccess()) return configured;
    }
    handle = std::move(owned);
    filePath = std::move(opened);
    return Status();
}

void File::vClose() {
    if (handle && connectionState(handle.get())->callbacksRunning > 0) {
        throw quor::exception(
            "The File cannot be closed while one of its functions or collations runs.");
    }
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

std::int64_t File::changes() const {
    if (!handle) throw quor::exception("Db not opened");
    return sqlite3_changes64(handle.get());
}

template <typename Record>
Record File::Execute(const std::string& sql) const {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (!handle) return Record();
    Record record;
    Execution execution{&record, nullptr};
    char* errorText = nullptr;
    const int status = sqlite3_exec(handle.get(), sql.c_str(), RowCallback<Record>::callback,
                                    &execution, &errorText);
    const ScopeGuard freeErrorText([&errorText] { sqlite3_free(errorText); });
    if (execution.failure) std::rethrow_exception(execution.failure);
    if (errorText != nullptr) {
        record.vErrorMessageSet(errorText);
    } else if (status != SQLITE_OK) {
        // SQLite could not even allocate its message; its fixed text for the code allocates none.
        record.vErrorMessageSet(sqlite3_errstr(status));
    }
    record.vSuccessSet(errorText == nullptr && status == SQLITE_OK);
    connectionState(handle.get())->lastErrorCode = status;
    return record;
}

template QUORSQL_API Result File::Execute<Result>(const std::string& sql) const;
template QUORSQL_API ResultSingleColumn
File::Execute<ResultSingleColumn>(const std::string& sql) const;
template QUORSQL_API ResultWithColumns
File::Execute<ResultWithColumns>(const std::string& sql) const;

template <typename Record>
Record File::executeBound(std::string_view sql, const Bindings& bindings) const {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    // One record on every path, so that it is built in the caller's place and never moved.
    Record record;
    if (!handle) return record;
    sqlite3* const connection = handle.get();
    ConnectionState& state = *connectionState(connection);
    StatementCache::Use use;
    const Status bound = prepareBound(connection, state.cache, sql, bindings, use);
    if (!bound.boSuccess()) {
        record.vErrorMessageSet(bound.sErrorMessageGet());
        state.lastErrorCode = bound.iErrorCodeGet();
        return record;
    }

    sqlite3_stmt* const statement = use.get();
    const Row row = RowAccess::of(statement, state);
    bool first = true;
    int status = SQLITE_OK;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        if (first) setColumnNames(statement, record);
        first = false;
        if (!addRow(row, record)) break;
    }
    if (first && status == SQLITE_DONE) setColumnNames(statement, record);
    if (status == SQLITE_ROW) {
        // A collector stopped on a row: SQLite ran out of memory for a cell's text.
        status = SQLITE_NOMEM;
        record.vErrorMessageSet(sqlite3_errstr(status));
    } else if (status != SQLITE_DONE) {
        record.vErrorMessageSet(sqlite3_errmsg(connection));
    }
    record.vSuccessSet(status == SQLITE_DONE);
    state.lastErrorCode = status == SQLITE_DONE ? SQLITE_OK : status;
    return record;
}

template QUORSQL_API Result File::executeBound<Result>(std::string_view sql,
                                                       const Bindings& bindings) const;
template QUORSQL_API ResultSingleColumn
File::executeBound<ResultSingleColumn>(std::string_view sql, const Bindings& bindings) const;
template QUORSQL_API ResultWithColumns
File::executeBound<ResultWithColumns>(std::string_view sql, const Bindings& bindings) const;

Status File::forEachRowBound(std::string_view sql, const Bindings& bindings,
                             const std::function<bool(const Row&)>& visit) const {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (!handle) return refusal("Db not opened");
    sqlite3* const connection = handle.get();
    // The visitor may close the File, which finalizes the state's statements and clears its
    // connection; the share held here keeps the rest, so that the call can tell, and nothing of
    // the statements is touched afterwards.
    const std::shared_ptr<ConnectionState> shared = connectionState(connection);
    ConnectionState& state = *shared;
    StatementCache::Use use;
    Status outcome = prepareBound(connection, state.cache, sql, bindings, use);
    if (!outcome.boSuccess()) {
        state.lastErrorCode = outcome.iErrorCodeGet();
        return outcome;
    }

    sqlite3_stmt* const statement = use.get();
    const Row row = RowAccess::of(statement, state);
    const Visiting visiting(state, statement);
    int status = SQLITE_OK;
    bool stopped = false;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        bool more = false;
        try {
            more = visit(row);
        } catch (...) {
            if (state.connection == nullptr) {
                use.abandon();
            } else {
                use.hold(nullptr);
                state.endGuardsWaitingForWrite();
            }
            throw;
        }
        if (state.connection == nullptr) {
            use.abandon();
            // The File may be open again, on another connection, whose code tells this call's.
            if (handle) connectionState(handle.get())->lastErrorCode = code::misuse;
            return refusal(closedWhileVisiting);
        }
        if (!more) {
            stopped = true;
            status = SQLITE_DONE;
            break;
        }
    }
    if (status == SQLITE_DONE) {
        outcome = stopped ? Status::visitorStopped() : Status();
    } else {
        outcome = sqliteFailure(connection, status);
    }
    state.lastErrorCode = outcome.iErrorCodeGet();
    // Guards that ended in the visitor while this statement wrote can commit once it is reset.
    use.hold(nullptr);
    state.endGuardsWaitingForWrite();
    return outcome;
}

int File::iErrorCodeGet() const {
    if (!handle) return code::misuse;
    return connectionState(handle.get())->lastErrorCode;
}

}  // namespace quor::db::sql
