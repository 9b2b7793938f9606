#pragma once

// Internal to the library, not installed: what a connection carries beside SQLite's own state.
//
// A File's layout is part of the library's binary interface and cannot grow within a major
// version, so whatever the library keeps per connection lives in one ConnectionState that hangs
// on the SQLite connection itself. It is attached when a File opens and released just before the
// connection closes, so it lives exactly as long as the connection: a guard whose weak share has
// expired belongs to a connection that was closed, whatever its File did afterwards. New
// per-connection state is a new member here, never another slot on the connection.

#include <memory>
#include <string>

#include "SqlStatementCache.h"

struct sqlite3;

namespace quor::db::sql {

struct ConnectionState {
    // Why the last transaction guard of the connection could not end as asked; empty otherwise.
    std::string endError;
    // SQLite's extended result code of the last Execute or forEachRow; 0 when it succeeded.
    int lastErrorCode = 0;
    // The statements kept for reuse; they are finalized with the state, before the close.
    StatementCache statements;
};

// Attaches a new, empty state to `connection`, which has none. Throws std::bad_alloc; the
// connection is then left without a state.
void attachConnectionState(sqlite3* connection);

// The state attached to `connection`; `connection` is open and has one.
const std::shared_ptr<ConnectionState>& connectionState(sqlite3* connection) noexcept;

// Releases the state attached to `connection`, if any, and finalizes the statements it keeps;
// null is allowed. Shares held elsewhere (a guard's weak share) see it expire.
void releaseConnectionState(sqlite3* connection) noexcept;

}  // namespace quor::db::sql
