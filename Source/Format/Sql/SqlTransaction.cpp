#include "SqlFile.h"

#include <sqlite3.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "SqlConnectionState.h"

namespace quor::db::sql {
namespace {

// The guard's end statements run straight through SQLite, without a record, so that an end
// never allocates before its statement ran: running out of memory cannot keep it from ending.
int runStatement(sqlite3* connection, const char* sql) {
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
}

bool transactionOpen(sqlite3* connection) {
    return sqlite3_get_autocommit(connection) == 0;
}

std::optional<int> currentBusyTimeout(sqlite3* connection) {
    int milliseconds = 0;
    // The pragma answers with one row of one integer.
    const auto read = [](void* out, int /*columnCount*/, char** cells, char** /*names*/) noexcept {
        *static_cast<int*>(out) = std::atoi(cells[0]);
        return 0;
    };
    if (sqlite3_exec(connection, "PRAGMA busy_timeout", read, &milliseconds, nullptr) !=
        SQLITE_OK) {
        return std::nullopt;
    }
    return milliseconds;
}

// How long an END waits for other connections' locks at the least. A reader's lock is brief,
// and a guard that gives up rolls its work back.
constexpr int endWaitMilliseconds = 5000;

}  // namespace

ScopeGuard File::createTransaction() {
    return createTransaction(OnUnwind::Commit);
}

ScopeGuard File::createTransaction(OnUnwind onUnwind) {
    ScopeGuard guard;
    if (handle) {
        const std::weak_ptr<ConnectionState> connection = connectionState(handle.get());
        const int uncaught = std::uncaught_exceptions();
        // The guard is complete before BEGIN runs, so that no failure can leave a transaction
        // without the guard that ends it.
        guard = ScopeGuard([this, connection, onUnwind, uncaught] {
            if (connection.expired()) return;
            endTransaction(onUnwind == OnUnwind::Rollback && std::uncaught_exceptions() > uncaught);
        });
        Execute<Result>("BEGIN TRANSACTION");
    }
    return guard;
    // The clean-up of the guard when BEGIN throws tests the action that the guard's end has just
    // run and released, so one side of that test is never taken.
}  // GCOVR_EXCL_BR_LINE

std::string File::sTransactionErrorGet() const {
    if (!handle) return std::string();
    return connectionState(handle.get())->endError;
}

void File::endTransaction(bool rollBack) {
    sqlite3* connection = handle.get();
    ConnectionState& state = *connectionState(connection);
    const char* end = rollBack ? "ROLLBACK TRANSACTION" : "END TRANSACTION";
    if (runStatement(connection, end) == SQLITE_OK) {
        state.endError.clear();
        return;
    }
    // A failed END leaves the transaction open. Another connection's lock may pass, and so may
    // a failure to allocate, so END is tried once more, waiting for locks unless the first END
    // has already waited that long.
    if (!rollBack && transactionOpen(connection)) {
        const std::optional<int> timeout = currentBusyTimeout(connection);
        if (timeout) {
            sqlite3_busy_timeout(connection,
                                 *timeout < endWaitMilliseconds ? endWaitMilliseconds : 0);
        }
        const int status = runStatement(connection, end);
        if (timeout) sqlite3_busy_timeout(connection, *timeout);
        if (status == SQLITE_OK) {
            state.endError.clear();
            return;
        }
    }
    std::string error;
    try {
        error = sqlite3_errmsg(connection);
    } catch (...) {  // GCOVR_EXCL_LINE: out of memory; the text is lost, the rollback is not
    }
    // A transaction left open would take in every later statement of this connection, keep
    // other connections' writers out and be lost at close: roll it back.
    for (int attempt = 0; attempt < 2 && transactionOpen(connection); ++attempt) {
        runStatement(connection, "ROLLBACK TRANSACTION");
    }
    state.endError = std::move(error);
}

}  // namespace quor::db::sql
