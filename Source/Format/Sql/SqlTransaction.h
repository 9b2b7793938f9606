#pragma once

/// \file
/// `Transaction`, a transaction that ends by `commit()` or `rollback()`, and `Begin`, how it
/// begins.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <cstdint>

#include "SqlStatus.h"

namespace quor::db::sql {

struct ConnectionState;

/// How a transaction that is not nested in another begins (SQLite's BEGIN forms).
/// A nested one is a savepoint of the enclosing transaction, which decides the locks: the mode
/// does not apply to it.
enum class Begin : std::int32_t {
    Deferred,   ///< "BEGIN DEFERRED TRANSACTION": locks are taken by the first read and write.
    Immediate,  ///< "BEGIN IMMEDIATE TRANSACTION": takes the write lock at once, waiting up to
                ///< the busy timeout; use it for work that reads and then writes.
    Exclusive,  ///< "BEGIN EXCLUSIVE TRANSACTION": as Immediate, and keeps readers out too.
};

/// One transaction on a `File`, from `File::begin` until `commit()` or `rollback()`; destroyed
/// while still active, it rolls back. Inside a transaction that is already open on the
/// connection (a guard's, another Transaction's, or one begun with SQL text) it is a savepoint:
/// its commit releases the savepoint, so that its work is committed or rolled back with the
/// enclosing transaction, and its rollback undoes its own work only. Nothing is thrown for SQL
/// failures; `status()` and the `Status` of `commit()` and `rollback()` tell them, with the
/// library's own texts:
/// - "The transaction is not active." (code 21): it ended already, its begin failed, or it was
///   moved from; nothing runs.
/// - "The transaction was rolled back before it ended." (code 516): SQL text, SQLite itself or
///   an enclosing transaction's rollback undid the work first.
/// - "The enclosing transaction ended first; this transaction's work was rolled back." (code
///   516): a transaction it was nested in ended while it was still active.
/// - "The transaction was committed by SQL text before it ended; its work could not be rolled
///   back." (code 21), from `rollback()`.
/// - "The database was closed before the transaction ended; its work was rolled back." (code
///   516), from `commit()`.
/// - "A transaction cannot begin while a statement that writes is running on the File." (code
///   21), in `status()`: see `File::createTransaction`.
/// The Transaction refers to its File without owning it; once the File is closed, also when it
/// is opened again, it runs nothing. Destroy it before the File. It is moved, never copied, and
/// belongs to the thread that uses its File.
class [[nodiscard]] Transaction {
public:
    /// Takes over `other`'s transaction; `other` is left inactive.
    QUORSQL_API Transaction(Transaction&& other) noexcept;
    /// Rolls this one back if it is active, then takes over `other`'s transaction.
    QUORSQL_API Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    /// Rolls the transaction back if it is still active; nothing is thrown.
    QUORSQL_API ~Transaction();

    /// Whether it still holds a transaction or savepoint that `commit()` and `rollback()` end.
    [[nodiscard]] QUORSQL_API bool isActive() const;
    /// The outcome of the last statement it ran: a failed BEGIN shows here.
    [[nodiscard]] QUORSQL_API const Status& status() const noexcept;
    /// Commits the work (or releases the savepoint) and ends the transaction. A COMMIT that
    /// meets another connection's lock waits as a guard's end does; when it still fails, the
    /// work is rolled back and the Status says why. Success means the work is committed (or,
    /// nested, joined the enclosing transaction). A commit while a statement that writes is
    /// running on the File (in a visitor of `forEachRow`) changes nothing, since that statement's
    /// work is part of the transaction: it fails with SQLite's text and code 5, and the
    /// Transaction stays active, to be committed once the statement has ended.
    QUORSQL_API Status commit();
    /// Rolls the work back and ends the transaction. Success means the work is not in the
    /// database.
    QUORSQL_API Status rollback();

private:
    friend class File;
    Transaction(ConnectionState* state, std::uint64_t unit) noexcept;
    Status end(bool rollBack);

    // Kept alive by the unit while the unit is not ended, also after the File closed.
    ConnectionState* state;
    std::uint64_t unit;  // 0 once it ended
    Status last;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
