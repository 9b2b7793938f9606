#pragma once

/// \file
/// `File`, one connection to one SQLite database file: opening, running SQL, transactions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Utils/Export.h"
#include "../../Utils/ScopeGuard.h"
#include "SqlResult.h"
#include "SqlTransaction.h"
#include "SqlValue.h"

struct sqlite3;

namespace quor::db::sql {

/// What a transaction guard does with its work when an exception's unwinding destroys it.
/// On a normal exit every guard commits: "END TRANSACTION", or, nested, the release of its
/// savepoint.
enum class OnUnwind : std::int32_t {
    Commit,    ///< End it as on a normal exit: the work done so far is committed.
    Rollback,  ///< Roll the work back.
};

/// How `File::boOpen(file, options)` opens a file; the defaults open as `boOpen(file)` does.
/// Several Files on one file, in one process or several, each wait for the others' locks only as
/// long as their `busyTimeout` says.
struct OpenOptions {
    /// What the connection may do with the file.
    enum class Access : std::int32_t {
        ReadWriteCreate,  ///< Read and write; a missing file is created.
        ReadWrite,        ///< Read and write an existing file; a missing one is not created.
        ReadOnly,         ///< Read an existing file; writes fail with SQLite's text in the record.
    };

    /// What the connection may do; by default read, write and create.
    Access access = Access::ReadWriteCreate;
    /// How long each statement on the connection waits for another connection's lock before it
    /// fails with "database is locked"; 0, the default, fails at once.
    std::chrono::milliseconds busyTimeout{0};
};

/// One connection to one SQLite database file.
/// The File owns the connection exclusively and remembers the path it was opened with; it is
/// Closed (no connection, empty path) or Open, and can be opened again after it was closed.
/// Misuse and a failed close throw `quor::exception`; SQL that SQLite rejects comes back in the
/// result record instead. Destroying an open File closes its connection quietly. A transaction
/// guard from `createTransaction` refers to its File and must be destroyed before it. A File
/// takes no locks and must not be used from two threads at once; Files on the same database file
/// may live on different threads and in different processes.
class File {
public:
    /// Closes a connection through SQLite; the deleter of the File's connection.
    struct SqlClose {
        /// Closes `connection`. Throws `quor::exception` "Could not close database." when SQLite
        /// refuses; the connection is then released as soon as SQLite can.
        QUORSQL_API void operator()(sqlite3* connection) const;
    };

    /// A Closed File.
    File() noexcept = default;
    /// Closes a still-held connection; a close that fails is not reported.
    ~File() {
        try {
            vClose();
        } catch (...) {
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens `file` with SQLite's defaults (read-write; a missing file is created). Returns
    /// true when the File is Open afterwards, false when SQLite cannot open the file (the File
    /// stays Closed). Throws `quor::exception` "Double open." while a connection or a path is
    /// held, and "Assertion failed: Invalid file." for an empty path; a path that has no UTF-8
    /// form throws `std::system_error`. A refused call changes nothing. A path holding a NUL
    /// character is not passed to SQLite: the call returns false. On success the path is kept
    /// as given, neither made absolute nor normalised.
    QUORSQL_API bool boOpen(const std::filesystem::path& file);
    /// Opens `file` as `options` say, with the same refusals as `boOpen(file)`. A missing file
    /// is created only with `Access::ReadWriteCreate`; otherwise the call returns false and
    /// creates nothing. On Windows the file is opened through SQLite's long-path file layer, so
    /// that paths up to Windows' own limit open, with or without the `\\?\` prefix.
    QUORSQL_API bool boOpen(const std::filesystem::path& file, const OpenOptions& options);

    /// Closes the connection, if any, and forgets the path. When SQLite refuses to close, the
    /// File has already let go of the connection, keeps the old path and throws
    /// `quor::exception` "Could not close database."; a further `vClose` clears the path.
    QUORSQL_API void vClose();

    /// Whether a connection is held.
    [[nodiscard]] QUORSQL_API bool isOpened() const;

    /// The path passed to the last successful `boOpen`, unchanged; empty while Closed.
    [[nodiscard]] QUORSQL_API const std::filesystem::path& dbFile() const;

    /// The row id of the most recent successful insert on this connection, as an `int`.
    /// SQLite's 64-bit value is narrowed to its low 32 bits, so larger row ids do not survive
    /// (see `iLastInsertRowID64`); 0 before the first insert. Throws `quor::exception`
    /// "Db not opened" while Closed.
    [[nodiscard]] QUORSQL_API int iLastInsertRowID() const;
    /// The same row id with all 64 bits; throws as `iLastInsertRowID` does.
    [[nodiscard]] QUORSQL_API std::int64_t iLastInsertRowID64() const;

    /// Runs `sql` and collects every result row as text into a new record of type `Record`.
    /// `Record` is `Result`, `ResultSingleColumn` (first cells only) or `ResultWithColumns` (rows
    /// and the column names of the first row delivered); the library exports exactly these three
    /// instantiations. `sql` may hold several statements and is read up to its first NUL
    /// character; it is SQL by contract and is run as given. SQL that SQLite rejects gives a
    /// record with success false and SQLite's error text; rows delivered before the failure are
    /// kept and later statements are not run. A NULL value becomes an empty cell. On a Closed
    /// File a default record comes back without a call to SQLite. Only the standard library's
    /// exceptions (out of memory) can leave this call.
    template <typename Record>
    Record Execute(const std::string& sql) const;

    /// Runs the one statement in `sql` with `parameters` bound to its parameters and collects
    /// its result rows into a new record of type `Record`, as the form above does.
    /// The statement's parameters (`?`, `?NNN`, `:name`, `@name`, `$name`) are counted as SQLite
    /// numbers them, and the value at index N - 1 is bound to parameter N; the values are data,
    /// never SQL. The records differ from the form above in two ways: a cell holds the value's
    /// whole text, embedded NUL characters included, and `ResultWithColumns` has the statement's
    /// column names also when no row comes back. `sql` is read up to its first NUL character.
    /// Refused without running anything, as a failed record with a message: text without a
    /// statement ("The SQL text holds no statement."), more than one statement ("The SQL text
    /// holds more than one statement."; white space, comments and a `;` after the one statement
    /// are allowed), and a number of values other than the statement takes ("Wrong number of
    /// parameters: 3 given, the statement takes 2."). SQL that SQLite rejects, at preparing,
    /// binding or running, gives a failed record with SQLite's error text; rows delivered before
    /// the failure are kept. On a Closed File a default record comes back without a call to
    /// SQLite. The File keeps the prepared statements of recent texts for reuse, and finalizes
    /// them when it closes. Only the standard library's exceptions (out of memory) can leave this
    /// call; the File stays usable then.
    template <typename Record>
    Record Execute(const std::string& sql, const std::vector<Value>& parameters) const;

    /// Begins a transaction that ends when the returned guard is destroyed.
    /// Runs "BEGIN TRANSACTION" now; the guard runs "END TRANSACTION" on this File when it is
    /// destroyed, also during unwinding (the work is committed). An END that meets another
    /// connection's lock waits for it, at least 5 seconds and at least the busy timeout; an END
    /// that still fails rolls the transaction back, so that no later statement joins it. Inside
    /// a transaction that is already open (another guard's, a `Transaction`'s, or one begun with
    /// SQL text) the guard holds a savepoint instead: its end releases it, so that the work is
    /// committed or rolled back with the enclosing transaction. Nothing is thrown for a failure
    /// of either statement; `sTransactionErrorGet` tells what the last end met. A guard whose
    /// BEGIN failed, and every guard of a Closed File, is empty and runs nothing. The guard
    /// refers to this File without owning it and must be destroyed before it; once the File is
    /// closed, the guard's end runs nothing, also after the File was opened again.
    /// Guards and Transactions end in the reverse order of their begin. One whose enclosing
    /// transaction ends first loses its savepoint: its work so far is rolled back (unless it
    /// changed nothing yet), and it goes on as a transaction of its own that its end rolls back,
    /// saying why. One whose transaction SQL text ended runs nothing at its end.
    QUORSQL_API ScopeGuard createTransaction();
    /// The same guard, but with `OnUnwind::Rollback` a guard destroyed by an exception's
    /// unwinding (more uncaught exceptions than when it was made) rolls its work back: the
    /// transaction, or, nested, only its savepoint.
    QUORSQL_API ScopeGuard createTransaction(OnUnwind onUnwind);
    /// The same guard, begun with "BEGIN DEFERRED TRANSACTION", "BEGIN IMMEDIATE TRANSACTION"
    /// or "BEGIN EXCLUSIVE TRANSACTION" as `begin` says; Immediate and Exclusive wait for other
    /// connections' locks up to the busy timeout. Nested in an open transaction it is a
    /// savepoint, which has no mode.
    QUORSQL_API ScopeGuard createTransaction(OnUnwind onUnwind, Begin begin);

    /// Begins a `Transaction`, which ends by its `commit()` or `rollback()` and rolls back when
    /// it is destroyed still active. It begins as `begin` says, or as a savepoint inside a
    /// transaction that is already open. On a Closed File it is not active, and its `status()`
    /// is "The database is not open." (code 21). A failed BEGIN shows in its `status()`.
    [[nodiscard]] QUORSQL_API Transaction begin(Begin begin = Begin::Deferred);

    /// Why the last transaction guard of this connection could not end as asked: SQLite's error
    /// text, such as "database is locked" for an END that waited in vain and rolled back, or
    /// "FOREIGN KEY constraint failed", or one of the texts that `Transaction` lists. Empty when
    /// that end did what it was asked, before the first guard ended, and while Closed. After an
    /// end that was asked to commit, a text means that the guard's work was rolled back.
    [[nodiscard]] QUORSQL_API std::string sTransactionErrorGet() const;

private:
    bool open(const std::filesystem::path& file, const OpenOptions* options);
    ScopeGuard createGuard(OnUnwind onUnwind, std::uint8_t beginIndex);

    std::unique_ptr<sqlite3, SqlClose> handle;
    std::filesystem::path filePath;
};

extern template QUORSQL_API Result File::Execute<Result>(const std::string& sql) const;
extern template QUORSQL_API ResultSingleColumn
File::Execute<ResultSingleColumn>(const std::string& sql) const;
extern template QUORSQL_API ResultWithColumns
File::Execute<ResultWithColumns>(const std::string& sql) const;
extern template QUORSQL_API Result
File::Execute<Result>(const std::string& sql, const std::vector<Value>& parameters) const;
extern template QUORSQL_API ResultSingleColumn File::Execute<ResultSingleColumn>(
    const std::string& sql, const std::vector<Value>& parameters) const;
extern template QUORSQL_API ResultWithColumns File::Execute<ResultWithColumns>(
    const std::string& sql, const std::vector<Value>& parameters) const;

}  // namespace quor::db::sql
