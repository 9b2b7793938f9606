#include "SqlConnectionState.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "SqlInterruption.h"

namespace quor::db::sql {
namespace {

// What the connection's slot points to. It names its connection, so that a pointer that is not
// ours, or belongs to another connection, is never taken for one.
struct Holder {
    sqlite3* connection;
    std::shared_ptr<ConnectionState> state;
};

#if SQLITE_VERSION_NUMBER >= 3044000

// SQLite keeps named client data per connection. It owns the holder from `fill` on: clearing the
// slot, or closing the connection, runs the holder's destructor, and nothing else deletes it.
constexpr const char* clientDataName = "quor::db::sql::ConnectionState";

void deleteHolder(void* holder) {
    delete static_cast<Holder*>(holder);
}

Holder* slot(sqlite3* connection) noexcept {
    return static_cast<Holder*>(sqlite3_get_clientdata(connection, clientDataName));
}

// False when SQLite could not allocate the slot; it has then run the destructor on the holder.
bool fill(sqlite3* connection, Holder* holder) noexcept {
    return sqlite3_set_clientdata(connection, clientDataName, holder, deleteHolder) == SQLITE_OK;
}

void empty(sqlite3* connection) noexcept {
    sqlite3_set_clientdata(connection, clientDataName, nullptr, nullptr);
}

#else

// Before SQLite 3.44 a connection has no slot for client data. It keeps one caller pointer with
// its commit hook, and no other code of the library installs a commit hook, so that pointer is
// the slot; with no hook function set, it is never called. Reading it means setting it (SQLite
// returns the previous pointer), so a read puts it back at once. The library owns the holder.

Holder* slot(sqlite3* connection) noexcept {
    void* holder = sqlite3_commit_hook(connection, nullptr, nullptr);
    sqlite3_commit_hook(connection, nullptr, holder);
    return static_cast<Holder*>(holder);
}

bool fill(sqlite3* connection, Holder* holder) noexcept {
    sqlite3_commit_hook(connection, nullptr, holder);
    return true;
}

void empty(sqlite3* connection) noexcept {
    // The holder is not null: only a connection with a state is emptied.
    auto* holder = static_cast<Holder*>(sqlite3_commit_hook(connection, nullptr, nullptr));
    delete holder;  // GCOVR_EXCL_BR_LINE: delete's test for null
}

#endif

// Reading the slot calls SQLite twice (taking the connection's mutex, where it has one), or walks
// its client data, so each thread remembers its last answer. It stays good while no state is
// released on any thread. The memo and the count of releases are process-wide state of the
// library, alongside the report hooks.
std::atomic<std::uint64_t> releases{0};
struct Memo {
    sqlite3* connection = nullptr;
    Holder* holder = nullptr;
    std::uint64_t releases = 0;
};
thread_local Memo memo;

// SQLite's callbacks; they only update the state, which cannot throw.
void rolledBack(void* holder) noexcept {
    static_cast<Holder*>(holder)->state->transactionRolledBack();
}

int statementStarted(unsigned /*event*/, void* holder, void* statement, void* /*sql*/) noexcept {
    ConnectionState& state = *static_cast<Holder*>(holder)->state;
    // What statements do is of interest only inside the transaction of open units: most often
    // there are none, and a unit's own END or ROLLBACK runs with the flag clear.
    if (state.unitsTransactionOpen) state.statementStarts(static_cast<sqlite3_stmt*>(statement));
    return 0;
}

}  // namespace

ConnectionState::~ConnectionState() {
    finalizeStatements();
}

void ConnectionState::finalizeStatements() noexcept {
    cache.clear();
    for (sqlite3_stmt*& statement : transactionStatements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    for (auto& level : savepoints) {
        for (sqlite3_stmt* statement : level) sqlite3_finalize(statement);
    }
    savepoints.clear();
}

bool attachConnectionState(sqlite3* connection) {
    // Made first, so that nothing can throw while the Holder is being built.
    std::shared_ptr<ConnectionState> state = std::make_shared<ConnectionState>();
    state->connection = connection;
    auto* holder = new Holder{connection, std::move(state)};
    if (!fill(connection, holder)) return false;  // GCOVR_EXCL_BR_LINE: only 3.44+ can refuse
    sqlite3_rollback_hook(connection, rolledBack, holder);
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, statementStarted, holder);
    return true;
}

const std::shared_ptr<ConnectionState>& connectionState(sqlite3* connection) noexcept {
    const std::uint64_t released = releases.load();
    if (memo.connection != connection || memo.releases != released) {
        memo = Memo{connection, slot(connection), released};
    }
    return memo.holder->state;
}

void releaseConnectionState(sqlite3* connection) noexcept {
    Holder* holder = slot(connection);
    // Only what this unit attached to this connection is released. Another pointer would be
    // there only if other code took the slot, which none does.
    if (holder == nullptr || holder->connection != connection) return;  // GCOVR_EXCL_BR_LINE
    ++releases;
    sqlite3_rollback_hook(connection, nullptr, nullptr);
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    // A strong share held elsewhere could keep the state, but not its statements, beyond the
    // close.
    ConnectionState& state = *holder->state;
    detachInterruption(state);
    state.finalizeStatements();
    state.connection = nullptr;
    // Units not yet ended keep the state for their guards and Transactions; the units of guards
    // that have ended already, waiting to commit, are rolled back by the close.
    state.units.erase(
        std::remove_if(state.units.begin(), state.units.end(),
                       [](const TransactionUnit& unit) { return unit.waitsForWrite; }),
        state.units.end());
    if (state.units.empty()) state.self.reset();
    empty(connection);
}

}  // namespace quor::db::sql
