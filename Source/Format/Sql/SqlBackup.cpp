#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "SqlFile.h"
#include "SqlStatementCheck.h"

namespace quor::db::sql {
namespace {

// Pages copied per step: 1 MiB of 4 KiB pages, so that a caller's progress is told about every
// few milliseconds and a stop takes effect as soon, while the calls between steps cost nothing
// next to the copying.
constexpr int pagesPerStep = 256;

// The copy is written through the same file layer as a File opened with options.
#if defined(_WIN32)
constexpr const char* copyFileLayer = "win32-longpath";
#else
constexpr const char* copyFileLayer = nullptr;
#endif

// Why the last call on `connection` failed: SQLite's text and extended code.
Status failureOf(sqlite3* connection) {
    return Status(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
}

bool isThere(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// A journal that SQLite would apply to a database of that name: one that holds anything.
bool holdsJournal(const std::filesystem::path& path) {
    std::error_code absent;
    const std::uintmax_t size = std::filesystem::file_size(path, absent);
    return !absent && size > 0;
}

std::filesystem::path withSuffix(std::filesystem::path path, const char* suffix) {
    path += suffix;
    return path;
}

// Why `target` cannot take a copy of `source`'s main database; success when it can.
Status checkTarget(sqlite3* source, const std::filesystem::path& target) {
    if (target.u8string().find('\0') != std::string::npos) {
        return Status(SQLITE_CANTOPEN, "The path holds a NUL character.");
    }
    // Empty for an in-memory database, which no path names.
    const std::string own = sqlite3_db_filename(source, "main");
    std::error_code unknown;
    if (!own.empty()) {
        const std::filesystem::path ownPath = std::filesystem::u8path(own);
        if (std::filesystem::equivalent(target, ownPath, unknown)) {
            return Status(code::misuse, "The backup target is the database itself.");
        }
    }
    for (const char* const journal : {"-wal", "-journal"}) {
        if (holdsJournal(withSuffix(target, journal))) {
            return Status(code::misuse, "The backup target has a journal beside it.");
        }
    }
    return Status();
}

// A file name beside `target` that no file has: the name of `target` with a random suffix. It
// is absolute, so that SQLite never reads it as a URI.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    std::error_code unknown;
    std::filesystem::path place = std::filesystem::absolute(target, unknown);
    if (unknown) place = target;  // GCOVR_EXCL_LINE: only when the working folder is gone
    std::filesystem::path temporary;
    do {
        std::uint64_t random = 0;
        sqlite3_randomness(sizeof random, &random);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx~", static_cast<unsigned long long>(random));
        temporary = withSuffix(place, suffix);
    } while (isThere(temporary));  // GCOVR_EXCL_BR_LINE: a random 64-bit name that is taken
    return temporary;
}

// The file being written and its connection: on every way out but the rename both go, with the
// journal SQLite may have left beside it.
class Copy {
public:
    explicit Copy(std::filesystem::path path) : path(std::move(path)) {}
    ~Copy() {
        sqlite3_close(connection);
        if (!renamed) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            std::filesystem::remove(withSuffix(path, "-journal"), ignored);
        }
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    Status open() {
        const int status = sqlite3_open_v2(
            path.u8string().c_str(), &connection,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, copyFileLayer);
        if (status != SQLITE_OK) return failureOf(connection);
        return Status();
    }
    sqlite3* get() const noexcept { return connection; }

    // Closes the complete copy and gives it the name `target`.
    Status renameTo(const std::filesystem::path& target) {
        sqlite3_close(connection);
        connection = nullptr;
        std::error_code failed;
        std::filesystem::rename(path, target, failed);
        if (failed) return Status(SQLITE_IOERR, failed.message());
        renamed = true;
        return Status();
    }

private:
    std::filesystem::path path;
    sqlite3* connection = nullptr;
    bool renamed = false;
};

// The read transaction in which the source is copied, unless one is open already; it holds the
// copy to one state of the database, which other connections' writes do not restart.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* connection) : connection(connection) {}
    ~ReadTransaction() {
        if (!begun) return;
        // A read transaction cannot fail to commit; one that `progress` made a write transaction
        // can, and is rolled back rather than left open.
        const int committed = sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        if (committed != SQLITE_OK) {  // GCOVR_EXCL_BR_LINE: only after a write by `progress`
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);  // GCOVR_EXCL_LINE
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    Status begin() {
        if (sqlite3_get_autocommit(connection) == 0) return Status();
        // BEGIN alone takes no lock and fails only when SQLite runs out of memory.
        const int begin = sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr);
        if (begin != SQLITE_OK) return failureOf(connection);  // GCOVR_EXCL_LINE
        begun = true;
        // Reading the schema's version takes the read lock, which BEGIN alone does not.
        if (sqlite3_exec(connection, "PRAGMA main.schema_version", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            return failureOf(connection);
        }
        return Status();
    }

private:
    sqlite3* connection;
    bool begun = false;
};

}  // namespace

Status File::backupTo(const std::filesystem::path& target,
                      const std::function<bool(int remaining, int total)>& progress) const {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (!handle) return Status(code::misuse, "Db not opened");
    sqlite3* const source = handle.get();
    Status outcome = checkTarget(source, target);
    if (!outcome.boSuccess()) return outcome;

    // The copy closes last: after the backup object is finished and the source's transaction
    // has ended.
    Copy copy(temporaryBeside(target));
    outcome = copy.open();
    if (!outcome.boSuccess()) return outcome;
    ReadTransaction reading(source);
    outcome = reading.begin();
    if (!outcome.boSuccess()) return outcome;

    sqlite3_backup* const backup = sqlite3_backup_init(copy.get(), "main", source, "main");
    // A new, private file takes every source, so SQLite refuses no backup into it.
    if (backup == nullptr) return failureOf(copy.get());  // GCOVR_EXCL_LINE
    bool stopped = false;
    int status = SQLITE_OK;
    {
        struct Finish {
            sqlite3_backup* backup;
            ~Finish() { sqlite3_backup_finish(backup); }
        } finish{backup};
        do {
            status = sqlite3_backup_step(backup, pagesPerStep);
            if (status != SQLITE_OK && status != SQLITE_DONE) break;
            stopped = progress &&
                      !progress(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
        } while (status == SQLITE_OK && !stopped);
    }
    if (stopped) return Status(code::interrupt, "The backup was stopped.");
    // Finishing the backup gave the copy's connection the step's failure.
    if (status != SQLITE_DONE) return failureOf(copy.get());
    return copy.renameTo(target);
}

}  // namespace quor::db::sql
