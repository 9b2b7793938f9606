#pragma once

// Internal to the library, not installed: the check that test builds (QUORSQL_CHECK_STATEMENTS)
// make as every public call returns. A statement that the library stepped and left busy keeps
// its lock, and its connection counts it as "in progress": COMMIT then fails, and other
// connections wait. The only statements that may stay busy are those of a forEachRow whose
// visitor is running the call, and those inside which one of the File's functions or collations
// runs it: SQLite does not tell which statements these are, so a call from inside a function or
// collation is not checked, and the call that ran the statement is. Other builds compile the
// check away.

#if defined(QUORSQL_CHECK_STATEMENTS)

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "SqlConnectionState.h"
#include "SqlFile.h"

namespace quor::db::sql {

// Aborts the program, naming the statement, when a statement of `connection` (null: closed) is
// busy but not one that a forEachRow is visiting, unless a function or collation is running.
inline void checkStatementsIdle(sqlite3* connection) noexcept {
    if (connection == nullptr) return;
    const ConnectionState& state = *connectionState(connection);
    if (state.callbacksRunning > 0) return;
    const std::vector<sqlite3_stmt*>& visiting = state.visiting;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        if (sqlite3_stmt_busy(statement) == 0) continue;
        const auto visited = std::find(visiting.begin(), visiting.end(), statement);
        if (visited != visiting.end()) continue;  // GCOVR_EXCL_BR_LINE: a fault of the library
        // GCOVR_EXCL_START: a fault of the library, which no test of it may meet
        std::fprintf(stderr, "QuorSql: a public call left a statement busy: %s\n",
                     sqlite3_sql(statement));
        std::abort();
        // GCOVR_EXCL_STOP
    }
}

// Checks, when the call that made it returns (also by an exception), the connection that the
// File's handle, or the state of a guard or Transaction, holds then. Not a lambda, so that the
// functions it checks are the same in builds with and without the check.
class StatementCheckAtExit {
public:
    explicit StatementCheckAtExit(const std::unique_ptr<sqlite3, File::SqlClose>& handle)
        : handle(&handle) {}
    // `state` is not null.
    explicit StatementCheckAtExit(ConnectionState* const& state) : state(&state) {}
    StatementCheckAtExit(const StatementCheckAtExit&) = delete;
    StatementCheckAtExit& operator=(const StatementCheckAtExit&) = delete;
    ~StatementCheckAtExit() {
        if (handle != nullptr) checkStatementsIdle(handle->get());
        if (state != nullptr) checkStatementsIdle((*state)->connection);
    }

private:
    const std::unique_ptr<sqlite3, File::SqlClose>* handle = nullptr;
    ConnectionState* const* state = nullptr;
};

}  // namespace quor::db::sql

// Checks the statements of `owner`, the File's handle or a guard's or Transaction's state, as
// the enclosing call returns.
#define QUORSQL_CHECK_STATEMENTS_AT_EXIT(owner) \
    const ::quor::db::sql::StatementCheckAtExit quorStatementCheck(owner)

#else

#define QUORSQL_CHECK_STATEMENTS_AT_EXIT(owner) static_cast<void>(0)

#endif
