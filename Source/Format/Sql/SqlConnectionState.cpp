#include "SqlConnectionState.h"

#include <sqlite3.h>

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

// SQLite keeps named client data per connection and runs its destructor at close.
constexpr const char* clientDataName = "quor::db::sql::ConnectionState";

void deleteHolder(void* holder) {
    delete static_cast<Holder*>(holder);
}

Holder* slot(sqlite3* connection) noexcept {
    return static_cast<Holder*>(sqlite3_get_clientdata(connection, clientDataName));
}

void fill(sqlite3* connection, Holder* holder) noexcept {
    sqlite3_set_clientdata(connection, clientDataName, holder, deleteHolder);
}

Holder* empty(sqlite3* connection) noexcept {
    // The holder is taken out before the slot is cleared, so that SQLite's destructor does not
    // run on it a second time.
    Holder* holder = slot(connection);
    sqlite3_set_clientdata(connection, clientDataName, nullptr, nullptr);
    return holder;
}

#else

// Before SQLite 3.44 a connection has no slot for client data. It keeps one caller pointer with
// its commit hook, and no other code of the library installs a commit hook, so that pointer is
// the slot; with no hook function set, it is never called. Reading it means setting it (SQLite
// returns the previous pointer), so a read puts it back at once.

Holder* slot(sqlite3* connection) noexcept {
    void* holder = sqlite3_commit_hook(connection, nullptr, nullptr);
    sqlite3_commit_hook(connection, nullptr, holder);
    return static_cast<Holder*>(holder);
}

void fill(sqlite3* connection, Holder* holder) noexcept {
    sqlite3_commit_hook(connection, nullptr, holder);
}

Holder* empty(sqlite3* connection) noexcept {
    return static_cast<Holder*>(sqlite3_commit_hook(connection, nullptr, nullptr));
}

#endif

// Reading the slot takes SQLite's connection mutex twice, or a walk of its client data, so each
// thread remembers its last answer. It stays good while no state is released on any thread.
std::atomic<std::uint64_t> releases{0};
struct Memo {
    sqlite3* connection = nullptr;
    Holder* holder = nullptr;
    std::uint64_t releases = 0;
};
thread_local Memo memo;

void countRollback(void* holder) {
    ++static_cast<Holder*>(holder)->state->rollbacks;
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

void attachConnectionState(sqlite3* connection) {
    // Made first, so that nothing can throw while the Holder is being built.
    std::shared_ptr<ConnectionState> state = std::make_shared<ConnectionState>();
    state->connection = connection;
    auto* holder = new Holder{connection, std::move(state)};
    fill(connection, holder);
    sqlite3_rollback_hook(connection, countRollback, holder);
}

const std::shared_ptr<ConnectionState>& connectionState(sqlite3* connection) noexcept {
    const std::uint64_t released = releases.load();
    if (memo.connection != connection || memo.releases != released) {
        memo = Memo{connection, slot(connection), released};
    }
    return memo.holder->state;
}

void releaseConnectionState(sqlite3* connection) noexcept {
    if (connection == nullptr) return;
    ++releases;
    sqlite3_rollback_hook(connection, nullptr, nullptr);
    Holder* holder = empty(connection);
    // Only what this unit attached to this connection is deleted. Another pointer would be there
    // only if other code took the slot, which none does.
    if (holder != nullptr && holder->connection == connection) {  // GCOVR_EXCL_BR_LINE
        // A strong share held elsewhere could keep the state, but not its statements, beyond
        // the close.
        ConnectionState& state = *holder->state;
        detachInterruption(state);
        state.finalizeStatements();
        state.connection = nullptr;
        // Units not yet ended keep the state for their guards and Transactions.
        if (state.units.empty()) state.self.reset();
        delete holder;  // GCOVR_EXCL_BR_LINE: delete's test for null; the holder is not null
    }
}

}  // namespace quor::db::sql
