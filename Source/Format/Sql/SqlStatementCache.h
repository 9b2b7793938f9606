#pragma once

// Internal to the library, not installed: the prepared statements that File::Execute with
// parameters keeps for reuse on one connection.

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quor::db::sql {

// The statements live on the connection itself: SQLite lists every unfinalized statement of a
// connection (sqlite3_next_stmt), newest first, and keeps the text each was prepared from
// (sqlite3_sql). The cache holds no state of its own, so a File keeps its layout, and nothing
// can fall out of step with the connection, also when an exception interrupts a use. It relies
// on the File being the only one that leaves statements on its connection, beside the connection
// state's own statements, which trim passes over.
//
// At most `capacity` statements are kept; a new one drops the one that ran least often since the
// previous drop (see trim), which comes close to least recently used without a list of its own.
// A statement between uses is reset and has no bindings, so it holds no lock and points into no
// caller's memory. They must all be finalized before the connection is closed, or the close fails.
class StatementCache {
public:
    static constexpr int capacity = 32;

    // One use of a statement. When it ends, a kept statement is reset and its bindings cleared;
    // any other is finalized.
    class Use {
    public:
        Use(sqlite3_stmt* statement, bool kept) noexcept : statement(statement), kept(kept) {}
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        sqlite3_stmt* statement;
        bool kept;
    };

    explicit StatementCache(sqlite3* connection) noexcept : connection(connection) {}

    // The kept statement prepared from `sql`, or null.
    sqlite3_stmt* find(std::string_view sql) const noexcept;
    // Whether a statement that SQLite kept as `kept` (its sqlite3_sql) is what `sql` prepares
    // to: the same text, or one that goes on after it with white space only.
    static bool matches(const char* kept, std::string_view sql) noexcept;
    // Finalizes a statement when more than `capacity` are kept.
    void trim() noexcept;
    // Finalizes every statement of the connection.
    void clear() noexcept;

private:
    sqlite3* connection;
};

}  // namespace quor::db::sql
