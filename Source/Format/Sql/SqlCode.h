#pragma once

/// \file
/// `quor::db::sql::code`, SQLite's result codes by name, for `Status::iErrorCodeGet()` and
/// `File::iErrorCodeGet()`.

#include "../../Utils/Export.h"
#if QUOR_CXX17

/// SQLite's result codes by SQLite's own names, as plain `int` constants, so that a program
/// compares and switches over what `iErrorCodeGet()` returns without a cast:
/// `case code::constraintUnique:`. A failure carries SQLite's extended code (such as
/// `constraintUnique`, 2067), whose low byte is its primary code (`constraint`, 19): compare
/// `primary(code)` with a primary code to take every extended code of that kind, such as the
/// busy codes `busyRecovery` and `busySnapshot` with `busy`. The list names the codes that a
/// program commonly tells apart; SQLite may report others, which keep their numbers.
namespace quor::db::sql::code {

inline constexpr int ok = 0;           ///< Success.
inline constexpr int error = 1;        ///< SQL error or missing database (a syntax error, ...).
inline constexpr int abort = 4;        ///< The statement was aborted.
inline constexpr int busy = 5;         ///< Another connection holds the lock the statement needs.
inline constexpr int locked = 6;       ///< A table is locked by this connection's own statement.
inline constexpr int noMem = 7;        ///< SQLite ran out of memory.
inline constexpr int readOnly = 8;     ///< A write to a database that is read-only.
inline constexpr int interrupt = 9;    ///< The statement was interrupted.
inline constexpr int ioErr = 10;       ///< The operating system reported an I/O error.
inline constexpr int corrupt = 11;     ///< The database file is malformed.
inline constexpr int full = 13;        ///< The disk, or the database's size limit, is full.
inline constexpr int cantOpen = 14;    ///< The database file cannot be opened.
inline constexpr int tooBig = 18;      ///< A text, BLOB or statement is larger than SQLite takes.
inline constexpr int constraint = 19;  ///< A constraint failed (see the extended codes below).
inline constexpr int mismatch = 20;    ///< A value of the wrong type, such as for a rowid.
inline constexpr int misuse = 21;      ///< Misuse: the library's own refusals, a closed `File`.
inline constexpr int range = 25;       ///< A parameter number outside the statement's.
inline constexpr int notADb = 26;      ///< The file is not a database.

inline constexpr int abortRollback = 516;  ///< Aborted: its transaction was rolled back.
inline constexpr int busyRecovery = 261;   ///< Busy: another connection recovers a WAL file.
inline constexpr int busySnapshot = 517;   ///< Busy: a WAL read transaction cannot become a write.
inline constexpr int constraintCheck = 275;        ///< A CHECK constraint failed.
inline constexpr int constraintForeignKey = 787;   ///< A FOREIGN KEY constraint failed.
inline constexpr int constraintNotNull = 1299;     ///< A NOT NULL constraint failed.
inline constexpr int constraintPrimaryKey = 1555;  ///< A PRIMARY KEY constraint failed.
inline constexpr int constraintUnique = 2067;      ///< A UNIQUE constraint failed.

/// The primary code of `code`, an extended or primary one: its low byte.
constexpr int primary(int code) noexcept {
    return code & 0xff;
}

}  // namespace quor::db::sql::code

#endif  // QUOR_CXX17
