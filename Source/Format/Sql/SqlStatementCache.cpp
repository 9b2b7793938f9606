/*
 * Lends prepared statements out by their exact SQL text, with a Use marking its entry busy until
 * it ends. After find misses, keep can take over a statement the caller prepared, evicting the
 * least recently used idle one when full.
 */
#include "SqlStatementCache.h"

#include <sqlite3.h>

#include <utility>

namespace quor::db::sql {

void StatementCache::use(std::size_t index, Use& into) noexcept {
    Entry& found = entries[index];
    found.inUse = true;
    found.lastUse = ++uses;
    last = index;
    into.hold(found.statement);
    into.cache = this;
    into.entry = index;
}

bool StatementCache::find(std::string_view sql, Use& into) noexcept {
    const auto free = [sql](const Entry& entry) { return !entry.inUse && entry.sql == sql; };
    std::size_t index = last;
    // The range check covers an empty list, where `last` is 0 and no entry exists.
    if (index >= entries.size() || !free(entries[index])) {
        index = 0;
        while (index < entries.size() && !free(entries[index])) ++index;
        if (index == entries.size()) return false;
    }
    use(index, into);
    return true;
}

void StatementCache::keep(Use& use, std::string_view sql) {
    std::size_t index = entries.size();
    if (entries.size() == capacity) {
        for (std::size_t candidate = 0; candidate < entries.size(); ++candidate) {
            const Entry& entry = entries[candidate];
            // An index equal to the size means no candidate yet. With lastUse 7, 3 and 5, and the
            // 3 in use, the 5 is evicted.
            if (!entry.inUse &&
                (index == entries.size() || entry.lastUse < entries[index].lastUse)) {
                index = candidate;
            }
        }
        if (index == entries.size()) return;
    }
    // Nothing changes before the allocations have succeeded.
    std::string text(sql);
    std::vector<std::string> names(
        static_cast<std::size_t>(sqlite3_bind_parameter_count(use.statement)));
    for (std::size_t at = 0; at < names.size(); ++at) {
        const char* name = sqlite3_bind_parameter_name(use.statement, static_cast<int>(at + 1));
        if (name != nullptr) names[at] = name;
    }
    if (index == entries.size()) {
        entries.push_back(Entry{use.statement, std::move(text), std::move(names), 0, false});
    } else {
        sqlite3_finalize(entries[index].statement);
        entries[index] = Entry{use.statement, std::move(text), std::move(names), 0, false};
    }
    // The entry owns the statement now; left set, hold() inside use() would finalize it.
    use.statement = nullptr;
    this->use(index, use);
    // The clean-up of `text` when growing the list throws takes a branch no test can force
    // without failing that one allocation.
}  // GCOVR_EXCL_BR_LINE

void StatementCache::clear() noexcept {
    // Each Use of a kept statement must have ended or been abandoned before, as its end() would
    // index the emptied list.
    for (const Entry& entry : entries) sqlite3_finalize(entry.statement);
    entries.clear();
    last = 0;
}

void StatementCache::finalizeAll(sqlite3* connection) noexcept {
    // Finalizing takes a statement off the connection's list, so the first one is asked for again
    // until none remain.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr)) {
        sqlite3_finalize(statement);
    }
}

}  // namespace quor::db::sql
