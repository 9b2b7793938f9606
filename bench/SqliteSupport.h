#pragma once

// What the benchmarks' hand-written SQLite loops share.

#include <sqlite3.h>

#include <string>

#include "BenchSupport.h"

namespace quor::bench {

/// Runs `statement` on `db` through sqlite3_exec; fails the benchmark when SQLite refuses it.
inline void run(sqlite3* db, const char* statement) {
    if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(std::string(statement) + ": " + sqlite3_errmsg(db));
    }
}

/// `statement` prepared on `db`; fails the benchmark when SQLite refuses it.
inline sqlite3_stmt* prepare(sqlite3* db, const char* statement) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &prepared, nullptr) != SQLITE_OK) {
        fail(sqlite3_errmsg(db));
    }
    return prepared;
}

}  // namespace quor::bench
