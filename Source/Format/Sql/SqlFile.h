#pragma once

/// \file
/// `File`, one connection to one SQLite database file: opening, running SQL, transactions. It
/// brings `quor::exception` (`Utils/Exception.h`), which File throws.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../../Utils/Exception.h"
#include "../../Utils/ScopeGuard.h"
#include "SqlFunction.h"
#include "SqlInterrupter.h"
#include "SqlResult.h"
#include "SqlRow.h"
#include "SqlStatus.h"
#include "SqlTransaction.h"
#include "SqlValue.h"
#include "SqlValueResult.h"

struct sqlite3;

/// Defined by a caller before it includes this header (or with `-D`), it makes a dropped record
/// of `File::Execute(sql)`, the form without values, a compiler warning as well. That form is
/// the one modules built against 1.0 use, often for statements without rows, so it warns only
/// on request; the forms with values, `forEachRow` and `Status` always do.
#if defined(QUORSQL_NODISCARD_RECORDS)
#define QUORSQL_TEXT_RECORD_NODISCARD [[nodiscard]]
#else
#define QUORSQL_TEXT_RECORD_NODISCARD
#endif

namespace quor::db::sql {

/// What a transaction guard does with its work when an exception's unwinding destroys it.
/// On a normal exit every guard commits: "END TRANSACTION", or, nested, the release of its
/// savepoint.
enum class OnUnwind : std::int32_t {
    Commit,    ///< End it as on a normal exit: the work done so far is committed.
    Rollback,  ///< Roll the work back.
};

/// How `File::open` and `File::boOpen(file, options)` open a file: set the members that differ
/// from their defaults on a default-constructed object (`options.busyTimeout = ...;`). The
/// defaults open the file as `boOpen(file)` does, with SQLite's settings, except that on Windows
/// the file goes through SQLite's long-path file layer, and that the connection goes without a
/// mutex of its own (see `File`). Several Files on one file, in one
/// process or several, each wait for the others' locks only as long as their `busyTimeout` says.
/// An object records the layout of the header it was compiled with, so that a later 1.x can add
/// members and still read the options of a module built against this one; for the same reason it
/// is not built from a list of values in braces.
struct OpenOptions {
private:
    friend class File;
    static constexpr std::uint32_t currentLayout = 1;
    // Filled in by the caller's own code, which knows the members it has; first, so that its
    // place never moves. Read once a later layout has members that this one lacks.
    [[maybe_unused]] std::uint32_t layout = currentLayout;

public:
    /// What the connection may do with the file.
    enum class Access : std::int32_t {
        ReadWriteCreate,  ///< Read and write; a missing file is created.
        ReadWrite,        ///< Read and write an existing file; a missing one is not created.
        /// Read an existing file: the connection never writes it, also not to roll back a
        /// journal that another connection left behind (reads then fail). Writes fail with
        /// SQLite's text in the record, also in an ATTACHed database, which is read-only too.
        /// It does not keep the connection from writing elsewhere: TEMP tables, or `VACUUM
        /// INTO` a new file. On a file in WAL mode it uses, and creates if they are missing, the
        /// `-wal` and `-shm` files beside it, as every reader of such a file does.
        ReadOnly,
    };

    /// How the connection keeps its journal.
    enum class Journal : std::int32_t {
        /// As the file has it: SQLite's rollback journal for a new file, WAL for a file that a
        /// connection switched to WAL before (WAL is a property of the file).
        Default,
        /// Switches the file to WAL (`PRAGMA journal_mode` reads "wal"), in which readers and one
        /// writer on other connections do not block each other. The switch needs write access to
        /// the file and to its folder, and no other connection writing at that moment; where it
        /// cannot be made (`Access::ReadOnly` on a file not yet in WAL mode, a read-only folder,
        /// an in-memory database) the open fails.
        Wal,
    };

    /// What the connection may do; by default read, write and create.
    Access access = Access::ReadWriteCreate;
    /// How long each statement on the connection waits for another connection's lock before it
    /// fails with "database is locked"; 0, the default, fails at once.
    std::chrono::milliseconds busyTimeout{0};
    /// The journal mode; by default the file's own.
    Journal journal = Journal::Default;
    /// Whether FOREIGN KEY constraints are enforced (`PRAGMA foreign_keys` reads 1): a statement
    /// that violates one fails with "FOREIGN KEY constraint failed". Off by default, as in
    /// SQLite.
    bool foreignKeys = false;
    /// Whether a double-quoted name that matches no column is taken as a string literal, as
    /// SQLite does by default. With false it fails with "no such column: ...", in statements and
    /// in the schema, so that a misspelt `quoteIdentifier` name cannot turn into a constant.
    bool doubleQuotedStrings = true;
};

/// One connection to one SQLite database file.
/// The File owns the connection exclusively and remembers the path it was opened with; it is
/// Closed (no connection, empty path) or Open, and can be opened again after it was closed.
/// Misuse and a failed close throw `quor::exception`; SQL that SQLite rejects comes back in the
/// result record instead. Destroying an open File closes its connection quietly. A transaction
/// guard from `createTransaction` refers to its File and must be destroyed before it. Threads: see
/// the README's thread rule (opened with options, the connection goes without SQLite's own mutex,
/// which that rule makes unneeded).
///
/// A path is a file name, never an SQLite URI: "file:parts.db?mode=ro" names a file of that
/// name in the working folder (which Windows does not allow), not parts.db read-only. The one name
/// SQLite gives a meaning of its own is `:memory:`, a new, private in-memory database.
///
/// On Windows, with mingw-w64's standard library, a `std::filesystem::path` made from a
/// `std::string` reads each byte as one character, U+0000 to U+00FF (in a program that called
/// `setlocale`, as a character of that locale's code page), while `path::string()` gives UTF-8:
/// `boOpen(other.dbFile().string())` opens another file when the name holds a character beyond
/// ASCII. Pass the path itself (`boOpen(other.dbFile())`), UTF-8 text as
/// `std::filesystem::u8path(text)` (`u8string()` gives it back), or a wide string. Only the
/// options forms open paths longer than about 1,000 characters there. A device name (`NUL`, `CON`,
/// `PRN`, `AUX`, `COM1`, `LPT1`, ..., also with an extension, such as `nul.db`) names no file
/// there, and every form refuses a path whose last part is one once Windows has resolved it: its
/// `.` and `..` parts, and the separators, dots and spaces at its end, count as Windows counts
/// them, so that `nul\.`, `x\..\aux` and `nul\` are refused as `nul` is. Elsewhere such names
/// are ordinary files.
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
    /// true when the File is Open afterwards, false when the file cannot be opened (the File
    /// stays Closed). Throws `quor::exception` "Double open." while a connection or a path is
    /// held, and "Assertion failed: Invalid file." for an empty path; a path that has no UTF-8
    /// form throws `std::system_error`. A refused call changes nothing. A path holding a NUL
    /// character is not passed to SQLite: the call returns false. On success the path is kept
    /// as given, neither made absolute nor normalised.
    QUORSQL_API bool boOpen(const std::filesystem::path& file);
    /// Opens `file` as `options` say; the same as `open(file, options).boSuccess()`.
    QUORSQL_API bool boOpen(const std::filesystem::path& file, const OpenOptions& options);
    /// Opens `file` as `options` say and tells why it could not: success when the File is Open
    /// afterwards, otherwise SQLite's text and extended code (such as 14, "unable to open
    /// database file", for a missing folder) and the File stays Closed, with no connection
    /// half set up. A missing file is created only with `Access::ReadWriteCreate`; otherwise
    /// nothing is created. An option that SQLite refuses fails the open. A path holding a NUL
    /// character fails with 14 and "The path holds a NUL character.", a Windows device name
    /// with 14 and "The path names a device, not a file.". On Windows the file is opened
    /// through SQLite's long-path file layer, so that paths up to Windows' own limit open, with
    /// or without the `\\?\` prefix. Throws as `boOpen(file)` does, changing nothing.
    QUORSQL_API Status open(const std::filesystem::path& file, const OpenOptions& options = {});

    /// Closes the connection, if any, and forgets the path. When SQLite refuses to close, the
    /// File has already let go of the connection, keeps the old path and throws
    /// `quor::exception` "Could not close database."; a further `vClose` clears the path. Called
    /// from inside one of the File's functions or collations, while SQLite runs a statement, it
    /// throws `quor::exception` "The File cannot be closed while one of its functions or
    /// collations runs." and changes nothing.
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
    /// kept and later statements are not run. Cells are SQLite's texts as they are (a real has
    /// 15 significant digits); a NULL value becomes an empty cell. On a Closed File a default
    /// record comes back without a call to SQLite. `iErrorCodeGet` tells SQLite's code
    /// afterwards. Only the standard library's exceptions (out of memory) can leave this call.
    template <typename Record>
    QUORSQL_TEXT_RECORD_NODISCARD Record Execute(const std::string& sql) const;

    /// Runs the one statement in `sql` with `parameters` bound to its parameters and collects
    /// its result rows into a new record of type `Record`, as the form above does.
    /// The statement's parameters (`?`, `?NNN`, `:name`, `@name`, `$name`) are counted as SQLite
    /// numbers them, and the value at index N - 1 is bound to parameter N; the values are data,
    /// never SQL. The records differ from the form above in three ways: a cell holds the value's
    /// whole text, embedded NUL characters included; a real is written exactly as the column
    /// holds it, as `Row::text` writes it (see `Row::value` for what a column holds); and
    /// `ResultWithColumns` has the statement's column names also when no row comes back. `sql` is
    /// read up to its first NUL character.
    /// Refused without running anything, as a failed record with a message and code 21
    /// (`code::misuse`): text without a statement ("The SQL text holds no statement."), more than
    /// one statement ("The SQL text holds more than one statement."; white space, comments and
    /// a `;` after the one statement are allowed), and a number of values other than the
    /// statement takes ("Wrong number of parameters: 3 given, the statement takes 2."). SQL that
    /// SQLite rejects, at preparing, binding or running, gives a failed record with SQLite's
    /// error text; rows delivered before the failure are kept. On a Closed File a default record
    /// comes back without a call to SQLite. The File keeps the prepared statements of recent
    /// texts for reuse, and finalizes them when it closes. Only the standard library's
    /// exceptions (out of memory) can leave this call; the File stays usable then.
    template <typename Record>
    [[nodiscard]] Record Execute(std::string_view sql, const std::vector<Value>& parameters) const {
        return executeBound<Record>(sql, Bindings::owned(parameters));
    }
    /// The same for a braced list of values, `{id, name}`, which binds the caller's values
    /// without copying them (see `ValueView`).
    template <typename Record>
    [[nodiscard]] Record Execute(std::string_view sql,
                                 std::initializer_list<ValueView> parameters) const {
        return executeBound<Record>(sql, Bindings::viewed(parameters));
    }
    /// The same with values bound by SQLite's names of the parameters (`:name`, `@name`,
    /// `$name`, and `?3` for `?3`), in any order. Each parameter of the statement takes exactly
    /// one value. Refused with code 21, before anything is bound: a name the statement does not
    /// have ("Unknown parameter name: :cdoe"), a name given twice ("Parameter name given twice:
    /// :code"), a parameter without a value ("Missing value for parameter :min"), and a
    /// statement with a bare `?`, which has no name to give it by, whatever the other parameters
    /// are ("Parameter ?2 has no name: bind this statement's values by position."). Names given
    /// in the statement's order bind fastest.
    template <typename Record>
    [[nodiscard]] Record Execute(std::string_view sql,
                                 const std::vector<NamedValue>& parameters) const {
        return executeBound<Record>(sql, Bindings::ownedByName(parameters));
    }
    /// The same for a braced list of named values, `{{":code", code}, {":min", 2}}`, bound
    /// without copying a name or a value (see `NamedValueView`). An empty list `{}` is the empty
    /// list of values by position.
    template <typename Record, typename Named = NamedValueView,
              std::enable_if_t<std::is_same_v<Named, NamedValueView>, int> = 0>
    [[nodiscard]] Record Execute(std::string_view sql,
                                 std::initializer_list<Named> parameters) const {
        return executeBound<Record>(sql, Bindings::viewedByName(parameters));
    }

    /// Runs the one statement in `sql` with `parameters` bound as `Execute(sql, parameters)`
    /// binds them, and calls `visit` with each result row in turn until it returns false or the
    /// rows end. Nothing is collected: the row is read in place (see `Row`), so memory does not
    /// grow with the number of rows. Returns success when the rows ended or `visit` stopped
    /// them, which `boStopped()` tells apart (true only for the stop); otherwise the refusals of
    /// `Execute(sql, parameters)`, with the same texts and code 21, or SQLite's error text and
    /// extended code, after `visit` saw the rows before the failure. On a Closed File it fails with
    /// "Db not opened" and code 21 without calling `visit`. `visit` may run statements on this
    /// File, the same text too; if it closes the File, the call stops with "The File was closed
    /// while its rows were visited." and code 21. What `visit` throws leaves this call after the
    /// statement was reset; the File stays usable. `iErrorCodeGet` tells the code afterwards.
    [[nodiscard]] Status forEachRow(std::string_view sql, const std::vector<Value>& parameters,
                                    const std::function<bool(const Row&)>& visit) const {
        return forEachRowBound(sql, Bindings::owned(parameters), visit);
    }
    /// The same for a braced list of values, `{id, name}`, bound without copying them.
    [[nodiscard]] Status forEachRow(std::string_view sql,
                                    std::initializer_list<ValueView> parameters,
                                    const std::function<bool(const Row&)>& visit) const {
        return forEachRowBound(sql, Bindings::viewed(parameters), visit);
    }
    /// The same with values bound by name, as `Execute` binds them.
    [[nodiscard]] Status forEachRow(std::string_view sql, const std::vector<NamedValue>& parameters,
                                    const std::function<bool(const Row&)>& visit) const {
        return forEachRowBound(sql, Bindings::ownedByName(parameters), visit);
    }
    /// The same for a braced list of named values, `{{":code", code}}`, bound without copies.
    template <typename Named = NamedValueView,
              std::enable_if_t<std::is_same_v<Named, NamedValueView>, int> = 0>
    [[nodiscard]] Status forEachRow(std::string_view sql, std::initializer_list<Named> parameters,
                                    const std::function<bool(const Row&)>& visit) const {
        return forEachRowBound(sql, Bindings::viewedByName(parameters), visit);
    }

    /// SQLite's extended result code of the last `Execute`, of either form, or `forEachRow` on
    /// this File (see `SqlCode.h` for the names): 0 when it succeeded, such as 2067
    /// (`code::constraintUnique`) or 5 (`code::busy`) when it failed, and 21 (`code::misuse`)
    /// for a refusal of the forms with values and while Closed. A call that threw leaves it as
    /// it was.
    [[nodiscard]] QUORSQL_API int iErrorCodeGet() const;

    /// Begins a transaction that ends when the returned guard is destroyed.
    /// Runs "BEGIN TRANSACTION" now; the guard runs "END TRANSACTION" on this File when it is
    /// destroyed, also during unwinding (the work is committed). An END that meets another
    /// connection's lock waits for it, at least 5 seconds and at least the busy timeout; an END
    /// that still fails rolls the transaction back, so that no later statement joins it. Inside
    /// a transaction that is already open (another guard's, a `Transaction`'s, or one begun with
    /// SQL text) the guard holds a savepoint instead: its end releases it, so that the work is
    /// committed or rolled back with the enclosing transaction. Nothing is thrown for a failure
    /// of either statement; `sTransactionErrorGet` tells what the last begin or end met. A guard
    /// whose BEGIN failed, and every guard of a Closed File, is empty and runs nothing. No
    /// transaction begins while a statement that writes is running on this File (in the visitor
    /// of `forEachRow` over `INSERT ... RETURNING`), since its end would commit or undo that
    /// statement's work: the guard is empty, and `sTransactionErrorGet` says "A transaction
    /// cannot begin while a statement that writes is running on the File.". A guard that ends
    /// while such a statement runs commits when the statement has ended. The guard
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
    /// is "The database is not open." (code 21). A failed BEGIN shows in its `status()`, as does
    /// a begin while a statement that writes is running on this File (code 21, see
    /// `createTransaction`).
    [[nodiscard]] QUORSQL_API Transaction begin(Begin begin = Begin::Deferred);

    /// Why the last transaction guard of this connection could not begin, or end as asked:
    /// SQLite's error text, such as "database is locked" for a BEGIN IMMEDIATE that met another
    /// connection's lock or an END that waited in vain and rolled back, or "FOREIGN KEY
    /// constraint failed", or one of the texts that `Transaction` lists. Empty when that end did
    /// what it was asked, before the first guard ended, and while Closed. After an end that was
    /// asked to commit, a text means that the guard's work was rolled back.
    [[nodiscard]] QUORSQL_API std::string sTransactionErrorGet() const;

    /// A handle that stops the statement running on this connection from any thread (see
    /// `Interrupter`); of a Closed File, a handle that does nothing.
    [[nodiscard]] QUORSQL_API Interrupter interrupter() const;
    /// Bounds the statements of this connection in time without a second thread: a statement
    /// that is still running at `deadline` fails as an interrupted one does, with code 9 and
    /// "interrupted", and so does every statement begun later, until `clearDeadline` or the close
    /// (a connection opened later has none). SQLite checks it every 1,000 of its virtual-machine
    /// instructions, so a statement shorter than that, such as a COMMIT, still runs to its end.
    /// Throws `quor::exception` "Db not opened" while Closed.
    QUORSQL_API void setDeadline(std::chrono::steady_clock::time_point deadline);
    /// Removes the deadline, if any; nothing while Closed.
    QUORSQL_API void clearDeadline() noexcept;

    /// How many rows the most recent INSERT, UPDATE or DELETE on this connection changed, by any
    /// `Execute` or `forEachRow` (SQLite's `sqlite3_changes64`: rows changed by triggers and
    /// foreign key actions are not counted). A statement of another kind, such as a SELECT,
    /// leaves it as it was; a write that failed, whose changes SQLite undid, counts 0, as the
    /// File does before its first change. Throws `quor::exception` "Db not opened" while Closed,
    /// as `iLastInsertRowID` does.
    [[nodiscard]] QUORSQL_API std::int64_t changes() const;

    /// Runs the one statement in `sql` with `parameters` bound as `Execute(sql, parameters)`
    /// binds them and returns the first column of its first row, for `count(*)`, `PRAGMA
    /// user_version` and the like; later rows are not read. `status` is what `forEachRow` would
    /// return for it, with the same refusals, texts and codes ("Db not opened" while Closed);
    /// a statement without rows succeeds with `hasRow` false and a NULL value.
    [[nodiscard]] ValueResult queryValue(std::string_view sql,
                                         std::initializer_list<ValueView> parameters = {}) const {
        return queryValueBound(sql, Bindings::viewed(parameters));
    }
    /// The same for a vector of values.
    [[nodiscard]] ValueResult queryValue(std::string_view sql,
                                         const std::vector<Value>& parameters) const {
        return queryValueBound(sql, Bindings::owned(parameters));
    }
    /// The same with values bound by name, as `Execute` binds them.
    [[nodiscard]] ValueResult queryValue(std::string_view sql,
                                         const std::vector<NamedValue>& parameters) const {
        return queryValueBound(sql, Bindings::ownedByName(parameters));
    }
    /// The same for a braced list of named values, `{{":code", code}}`, bound without copies.
    template <typename Named = NamedValueView,
              std::enable_if_t<std::is_same_v<Named, NamedValueView>, int> = 0>
    [[nodiscard]] ValueResult queryValue(std::string_view sql,
                                         std::initializer_list<Named> parameters) const {
        return queryValueBound(sql, Bindings::viewedByName(parameters));
    }

    /// Copies the database of this connection (its main database: a file, in WAL mode or not,
    /// or `:memory:`) to the file `target`, with SQLite's online backup, 256 pages at a time.
    /// The copy is written to a new file beside `target` and renamed to `target`, replacing a
    /// file of that name, only when it is complete, so that `target` never holds part of a
    /// copy; a failed or stopped backup removes that file again and leaves `target` as it was.
    /// The copy is the database as it stood when the backup began: the backup reads it in one
    /// read transaction of this connection (or in the transaction already open on it), so that
    /// other connections' writes neither change nor restart it. In WAL mode they go on meanwhile;
    /// in the default journal their commits wait for the backup, as they wait for any reader.
    /// After each step `progress`, if given, is called with the pages still to copy and the
    /// pages in all; when it returns false the backup stops. What it throws leaves this call
    /// after the same cleanup; it should not write through this File.
    /// Returns success, or why not: "Db not opened" (code 21) while Closed; for `target`
    /// holding a NUL character "The path holds a NUL character." (14); for `target` naming this
    /// database's own file "The backup target is the database itself." (21); for a `-wal` or
    /// `-journal` file beside `target` that is not empty, which SQLite would apply to the copy,
    /// "The backup target has a journal beside it." (21); "The backup was stopped." (9) when
    /// `progress` stopped it; otherwise SQLite's or the file system's text and code, such as 14
    /// "unable to open database file" for a folder that does not exist or cannot be written, 13
    /// (SQLITE_FULL) for a full disk, and 10 (SQLITE_IOERR) when the finished copy cannot be
    /// renamed (a folder of that name). The File stays usable and holds no lock afterwards. A
    /// path that has no UTF-8 form throws `std::system_error`, as `boOpen` does.
    [[nodiscard]] QUORSQL_API Status
    backupTo(const std::filesystem::path& target,
             const std::function<bool(int remaining, int total)>& progress = {}) const;

    /// Registers `function` as the SQL function `name` taking `argumentCount` arguments (0 to
    /// 127, or -1 for any number) on this connection until it closes. It replaces a function of
    /// the same name and count, the caller's or SQLite's own; an empty `function` removes the
    /// caller's. A `deterministic` function gives the same result for the same arguments, which
    /// lets SQLite compute it once per statement where it can and use it in indexes, generated
    /// columns and CHECK constraints. `function` reads its arguments through `Arguments`; the
    /// Value it returns becomes the SQL result, copied: NULL, an integer, a real, a text or a
    /// Blob with all its bytes; a text or Blob longer than SQLite's length limit (10^9 bytes by
    /// default) fails the statement with 18 (SQLITE_TOOBIG) "string or blob too big". What it
    /// throws fails the statement with code 1 and the exception's `what()` as SQLite's text
    /// (`std::bad_alloc` with 7, "out of memory"; an exception that is no `std::exception` with
    /// "The function threw an exception that is not a std::exception."); nothing crosses SQLite.
    /// It runs inside the statement, on its thread, and may run statements on this File.
    /// Refused with code 21: while Closed ("Db not opened"), a NUL character in `name` ("The
    /// function name holds a NUL character."), an empty name or one longer than 255 bytes ("A
    /// function name is 1 to 255 bytes long."), and another `argumentCount` ("The number of
    /// arguments is -1 (any number) or 0 to 127."). SQLite refuses to replace or remove a
    /// function while a statement runs on the File (5, "unable to delete/modify user-function due
    /// to active statements"). A refused call leaves the registrations as they were.
    QUORSQL_API Status createFunction(const std::string& name, int argumentCount,
                                      std::function<Value(const Arguments&)> function,
                                      bool deterministic = true);
    /// Registers `compare` as the collation `name` (`COLLATE name` in comparisons, ORDER BY,
    /// indexes and column declarations) on this connection until it closes, replacing one of the
    /// same name; an empty `compare` removes it. `compare` gets two texts as UTF-8 bytes and
    /// answers less than 0, 0 or more than 0 as the first sorts before, with or after the
    /// second. It should be a total order; one that is not gives an unspecified order, nothing
    /// worse. A collation has no way to report an error: one that throws stops its statement,
    /// which fails with 9 (`code::interrupt`) "interrupted", as do the statements it runs inside;
    /// the exception is dropped. Refused as `createFunction` is: while Closed, a NUL character in
    /// `name` ("The collation name holds a NUL character."), and by SQLite, while a statement
    /// runs, for a collation that exists (5).
    QUORSQL_API Status createCollation(
        const std::string& name, std::function<int(std::string_view, std::string_view)> compare);

private:
    // The values of one call, by position or by name, owned or viewed: `count` of the kind that
    // `form` names from `values` on; the caller's, alive during the call.
    struct Bindings {
        enum class Form : std::uint8_t { Owned, Viewed, OwnedByName, ViewedByName };
        const void* values;
        std::size_t count;
        Form form;

        static Bindings owned(const std::vector<Value>& values) noexcept {
            return {values.data(), values.size(), Form::Owned};
        }
        static Bindings viewed(std::initializer_list<ValueView> values) noexcept {
            return {values.begin(), values.size(), Form::Viewed};
        }
        static Bindings ownedByName(const std::vector<NamedValue>& values) noexcept {
            return {values.data(), values.size(), Form::OwnedByName};
        }
        static Bindings viewedByName(std::initializer_list<NamedValueView> values) noexcept {
            return {values.begin(), values.size(), Form::ViewedByName};
        }
    };

    template <typename Record>
    Record executeBound(std::string_view sql, const Bindings& bindings) const;
    QUORSQL_API Status forEachRowBound(std::string_view sql, const Bindings& bindings,
                                       const std::function<bool(const Row&)>& visit) const;
    QUORSQL_API ValueResult queryValueBound(std::string_view sql, const Bindings& bindings) const;
    Status openConnection(const std::filesystem::path& file, const OpenOptions* options);
    ScopeGuard createGuard(OnUnwind onUnwind, std::uint8_t beginIndex);

    std::unique_ptr<sqlite3, SqlClose> handle;
    std::filesystem::path filePath;
};

extern template QUORSQL_API Result File::Execute<Result>(const std::string& sql) const;
extern template QUORSQL_API ResultSingleColumn
File::Execute<ResultSingleColumn>(const std::string& sql) const;
extern template QUORSQL_API ResultWithColumns
File::Execute<ResultWithColumns>(const std::string& sql) const;
extern template QUORSQL_API Result File::executeBound<Result>(std::string_view sql,
                                                              const Bindings& bindings) const;
extern template QUORSQL_API ResultSingleColumn
File::executeBound<ResultSingleColumn>(std::string_view sql, const Bindings& bindings) const;
extern template QUORSQL_API ResultWithColumns
File::executeBound<ResultWithColumns>(std::string_view sql, const Bindings& bindings) const;

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
