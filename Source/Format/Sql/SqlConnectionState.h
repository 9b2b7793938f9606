#pragma once

// Internal to the library, not installed: what a connection carries beside SQLite's own state.
//
// A File's layout is part of the library's binary interface and cannot grow within a major
// version, so whatever the library keeps per connection lives in one ConnectionState that hangs
// on the SQLite connection itself. It is attached when a File opens and released just before the
// connection closes; from then on `connection` is null, and that, not the state's end, tells a
// call that runs the caller's code (a row visitor) that the File was closed meanwhile. From its
// first transaction unit on the state keeps itself (`self`), after the close as long as units are
// not ended, so that the guards and Transactions that own them, which hold a plain pointer to it,
// find it whatever their File did afterwards. New per-connection state is a new member here,
// never another slot on the connection.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SqlStatementCache.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quor::db::sql {

struct Interruption;

// One transaction of a guard or a Transaction (SqlTransaction.cpp), from its begin to its end.
struct TransactionUnit {
    enum class Fate : std::uint8_t {
        Open,        // its BEGIN or SAVEPOINT still stands
        Committed,   // the transaction under it was committed, not by its own end (SQL text)
        RolledBack,  // the transaction under it was rolled back, not by its own end
    };
    std::uint64_t id;
    // ConnectionState::writes when its BEGIN or SAVEPOINT ran: the same count later means that
    // no statement that writes has run since.
    std::uint64_t writes;
    // std::uncaught_exceptions() when a guard that rolls back on unwinding began it.
    int uncaught;
    // 0: it began the transaction with BEGIN; N > 0: it holds savepoint N.
    std::int32_t level;
    // Which BEGIN statement it asked for, should it have to begin again (see SqlTransaction.cpp).
    std::uint8_t begin;
    // Its work was rolled back when an enclosing unit ended first: its end rolls back the rest.
    bool lost;
    // A guard's unit that rolls back when its guard ends by an exception (OnUnwind::Rollback).
    bool rollBackOnUnwind;
    // Its guard has ended, but its commit waits for a running statement that writes.
    bool waitsForWrite;
    Fate fate;
};

struct ConnectionState {
    ConnectionState() = default;
    // Finalizes the statements below.
    ~ConnectionState();
    // Finalizes the statements below at once, as the connection is about to close.
    void finalizeStatements() noexcept;
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    // Why the last transaction guard of the connection could not end as asked; empty otherwise.
    std::string endError;

    // Transactions, in SqlTransaction.cpp.
    // Null once the connection was closed.
    sqlite3* connection = nullptr;
    // This state, from the first unit on while the connection is open, and then as long as
    // `units` is not empty.
    std::shared_ptr<ConnectionState> self;
    // Units not yet ended, in the order they began; the open ones nest, the last innermost.
    std::vector<TransactionUnit> units;
    std::uint64_t lastUnit = 0;
    // Whether the transaction that the open units live in is still the one SQLite has open. SQLite
    // tells when it ends (statementStarts, transactionRolledBack); the units' own ends clear it
    // before they end it.
    bool unitsTransactionOpen = false;
    // Statements that write (sqlite3_stmt_readonly false) started on the connection so far while
    // unitsTransactionOpen was set.
    std::uint64_t writes = 0;
    // The BEGIN forms, END and ROLLBACK, prepared when first needed.
    std::array<sqlite3_stmt*, 6> transactionStatements{};
    // SAVEPOINT, RELEASE and ROLLBACK TO of savepoint N at N - 1, prepared when first needed.
    std::vector<std::array<sqlite3_stmt*, 3>> savepoints;

    // How many calls of the caller's code (forEachRow's visitor, the module's SQL functions) are
    // running inside statements of the connection: only they can begin a unit while a
    // statement runs.
    std::uint32_t callersInside = 0;

    // SQLite's signals, from the trace and the rollback hook that attachConnectionState
    // installs. A statement begins to run while unitsTransactionOpen is set (also each time a
    // kept statement runs again, and the statements of SQL text and of triggers): a statement
    // that writes is counted, and one that starts outside a transaction shows that the units'
    // transaction has ended. A whole transaction is rolled back.
    void statementStarts(sqlite3_stmt* statement) noexcept;
    void transactionRolledBack() noexcept;
    // Commits the units of guards that ended while a statement that writes was running on the
    // connection; run when such a statement has ended. Throws std::bad_alloc only.
    void endGuardsWaitingForWrite();

    // Execute and forEachRow, in SqlFile.cpp.
    // SQLite's extended result code of the last Execute or forEachRow; 0 when it succeeded.
    int lastErrorCode = 0;
    // The statements kept for reuse; they are finalized with the state, before the close.
    StatementCache cache;
#if defined(QUORSQL_CHECK_STATEMENTS)
    // The statements of the forEachRow calls whose visitors are running (SqlStatementCheck.h).
    std::vector<sqlite3_stmt*> visiting;
#endif

    // Interrupters and the deadline, in SqlInterrupter.cpp; made when first asked for.
    std::shared_ptr<Interruption> interruption;

    // Functions and collations, in SqlFunction.cpp.
    // How many calls of the caller's functions and collations run now: SQLite is inside a
    // statement then, which a close would free under it.
    int callbacksRunning = 0;
};

// Attaches a new, empty state to `connection`, which has none. False when SQLite could not
// allocate its slot for it; throws std::bad_alloc when the state could not be made. Either way
// the connection is then left without a state.
[[nodiscard]] bool attachConnectionState(sqlite3* connection);

// The state attached to `connection`; `connection` is open and has one. The last answer on each
// thread is remembered until a state is released on any thread, since a connection opened later
// may have the address of one closed since.
const std::shared_ptr<ConnectionState>& connectionState(sqlite3* connection) noexcept;

// Releases the state attached to `connection`, if any, finalizes the statements it keeps and
// clears its `connection`; `connection` is not null. Shares held elsewhere keep it, but it runs
// nothing.
void releaseConnectionState(sqlite3* connection) noexcept;

}  // namespace quor::db::sql
