#pragma once

// Internal to the library, not installed: what the Interrupters of one connection
// share, and the connection's deadline.

#include <chrono>
#include <mutex>

struct sqlite3;

namespace quor::db::sql {

struct ConnectionState;

struct Interruption {
    explicit Interruption(sqlite3* connection) noexcept : connection(connection) {}

    // Held while `connection` is used from another thread, and while it is cleared: the
    // connection is closed only after that.
    std::mutex mutex;
    // Null once the connection is about to close.
    sqlite3* connection;
    // When the connection's statements stop, if File::setDeadline set one; read and written on
    // the File's thread only.
    std::chrono::steady_clock::time_point deadline;
};

// The interruption of `state`'s connection, made when first asked for.
Interruption& interruptionOf(ConnectionState& state, sqlite3* connection);

// Cuts the Interrupters of `state`'s connection off from it; called before it closes.
void detachInterruption(ConnectionState& state) noexcept;

}  // namespace quor::db::sql
