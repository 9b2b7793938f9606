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

#include "SqlConnectionState.h"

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
        if (std::find(visiting.begin(), visiting.end(), statement) != visiting.end()) continue;
        std::fprintf(stderr, "QuorSql: a public call left a statement busy: %s\n",
                     sqlite3_sql(statement));
        std::abort();
    }
}

// Checks the connection that `connection()` names when the call that made it returns, also
// by an exception.
template <typename Connection>
class StatementCheckAtExit {
public:
    explicit StatementCheckAtExit(Connection connection) : connection(connection) {}
    StatementCheckAtExit(const StatementCheckAtExit&) = delete;
    StatementCheckAtExit& operator=(const StatementCheckAtExit&) = delete;
    ~StatementCheckAtExit() { checkStatementsIdle(connection()); }

private:
    Connection connection;
};

}  // namespace quor::db::sql

#define QUORSQL_CHECK_STATEMENTS_AT_EXIT(connectionExpression)      \
    const ::quor::db::sql::StatementCheckAtExit quorStatementCheck( \
        [&]() { return static_cast<sqlite3*>(connectionExpression); })

#else

#define QUORSQL_CHECK_STATEMENTS_AT_EXIT(connectionExpression) static_cast<void>(0)

#endif
