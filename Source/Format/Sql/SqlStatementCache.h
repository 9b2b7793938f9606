#pragma once

// Internal to the library, not installed: the prepared statements that File keeps for reuse on
// one connection, for Execute with parameters and forEachRow.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor::db::sql {

// The cache is a member of the connection's state and owns the statements it keeps: it
// finalizes them when it is cleared or destroyed, which happens before the connection closes.
// Each kept statement is found by the exact text it was prepared from, the statement used last
// being looked at first, without an allocation. A statement in use is marked so and never handed
// out a second time: a use that meets a text in use (a visitor of forEachRow that runs the same
// text again) gets another statement, kept beside the first while there is room.
//
// At most `capacity` statements are kept; when a new one comes and all places are taken, the one
// used least recently among those not in use makes way. If all are in use, the new one is not
// kept. Between uses a kept statement is reset, so it holds no lock; its bindings may still point
// into the memory of the caller that last ran it, which nothing reads, as every use binds every
// parameter again before the statement runs.
class StatementCache {
public:
    static constexpr std::size_t capacity = 32;

    // One use of a statement. When it ends, a kept statement is reset and free again; any other
    // is finalized.
    class Use {
    public:
        Use() noexcept = default;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use() { end(); }

        [[nodiscard]] sqlite3_stmt* get() const noexcept { return statement; }
        // Ends the current use, if any, and begins one of `prepared`, kept by nobody.
        void hold(sqlite3_stmt* prepared) noexcept {
            end();
            statement = prepared;
        }
        // The names of the statement's parameters when it is kept, parameter N's at N - 1 (empty
        // for one without a name): the same as SQLite's, without asking SQLite. Null when the
        // statement is not kept. Valid until the cache changes.
        [[nodiscard]] const std::vector<std::string>* parameterNames() const noexcept {
            return cache != nullptr ? &cache->entries[entry].parameterNames : nullptr;
        }
        // Forgets the statement without touching it or the cache: its connection was closed,
        // which finalized it, and the cache is gone.
        void abandon() noexcept { statement = nullptr; }

    private:
        friend class StatementCache;
        // Defined here, so that it is inlined where every execution ends.
        void end() noexcept {
            if (statement == nullptr) return;
            if (cache != nullptr) {
                sqlite3_reset(statement);
                cache->entries[entry].inUse = false;
            } else {
                sqlite3_finalize(statement);
            }
            statement = nullptr;
            cache = nullptr;
        }

        sqlite3_stmt* statement = nullptr;
        StatementCache* cache = nullptr;
        std::size_t entry = 0;
    };

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // Puts into `into` the kept statement prepared from `sql` that is not in use, if any.
    bool find(std::string_view sql, Use& into) noexcept;
    // Makes the statement of `use`, prepared from `sql` and kept by nobody, a kept one when
    // there is room; otherwise it stays the use's alone. Throws std::bad_alloc, changing nothing.
    void keep(Use& use, std::string_view sql);
    // Finalizes every kept statement.
    void clear() noexcept;

    // Finalizes every statement of `connection`, kept or not.
    static void finalizeAll(sqlite3* connection) noexcept;

private:
    struct Entry {
        sqlite3_stmt* statement;
        std::string sql;
        // A statement's parameters are named by its text, so they stay as they were when SQLite
        // prepares it again for a changed schema.
        std::vector<std::string> parameterNames;
        std::uint64_t lastUse;
        bool inUse;
    };

    void use(std::size_t index, Use& into) noexcept;

    std::vector<Entry> entries;
    std::size_t last = 0;
    std::uint64_t uses = 0;
};

}  // namespace quor::db::sql
