#include "SqlStatementCache.h"

#include <sqlite3.h>

#include <array>
#include <climits>
#include <cstring>

#include "SqlConnectionState.h"

namespace quor::db::sql {
namespace {

// SQLite's white space between tokens.
bool isSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\f' ||
           character == '\r';
}

}  // namespace

StatementCache::Use::~Use() {
    if (kept) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        sqlite3_finalize(statement);
    }
}

bool StatementCache::matches(const char* kept, std::string_view sql) noexcept {
    const std::size_t length = std::strlen(kept);
    if (length > sql.size() || std::memcmp(kept, sql.data(), length) != 0) return false;
    // SQLite keeps a statement's text up to its ';', and white space after a whole statement
    // cannot change it. Comments after the ';' are not skipped here: such a text is prepared
    // afresh each time.
    for (std::size_t rest = length; rest < sql.size(); ++rest) {
        if (!isSpace(sql[rest])) return false;
    }
    return true;
}

sqlite3_stmt* StatementCache::find(std::string_view sql) const noexcept {
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        if (matches(sqlite3_sql(statement), sql)) return statement;
    }
    return nullptr;
}

void StatementCache::trim() noexcept {
    // Each use adds at most one statement, so at most one more than `capacity` are listed.
    std::array<sqlite3_stmt*, capacity + 1> newestFirst{};
    std::size_t count = 0;
    const ConnectionState& state = *connectionState(connection);
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr);
         statement != nullptr && count < newestFirst.size();  // GCOVR_EXCL_BR_LINE: never full
         statement = sqlite3_next_stmt(connection, statement)) {
        // The connection state's own statements are not the cache's to drop.
        if (!holds(state, statement)) newestFirst[count++] = statement;
    }
    if (count <= static_cast<std::size_t>(capacity)) return;
    // The one that ran least often since the previous drop goes, the oldest among equals, so a
    // statement in use stays while one used once ages out; SQLite counts the runs, and reading a
    // count clears it. The newest, about to run, stays.
    sqlite3_stmt* dropped = newestFirst[count - 1];
    int fewestRuns = INT_MAX;
    for (std::size_t index = count - 1; index > 0; --index) {
        const int runs = sqlite3_stmt_status(newestFirst[index], SQLITE_STMTSTATUS_RUN, 1);
        if (runs < fewestRuns) {
            fewestRuns = runs;
            dropped = newestFirst[index];
        }
    }
    sqlite3_finalize(dropped);
}

void StatementCache::clear() noexcept {
    while (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr)) {
        sqlite3_finalize(statement);
    }
}

}  // namespace quor::db::sql
