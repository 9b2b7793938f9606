// File::backupTo: a complete, consistent copy from each kind of database, made while another
// connection writes, reported step by step; and every way it can fail, each leaving no file
// behind, the target as it was and the source's File usable without a lock.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#endif

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
namespace fs = std::filesystem;

// Rows of 1,000 random bytes: about 600 pages of 4 KiB, several steps of the backup.
constexpr int rowCount = 2000;

// What a plain SQLite connection finds in the file at `path`: its integrity check and its rows.
struct Inspection {
    // Stays empty when the file cannot be opened or the check gives no row; SQLite answers "ok"
    // for a sound database.
    std::string integrity;
    // -1 stands for a count that could not be read, which keeps a file without the table apart
    // from an empty table.
    std::int64_t rows = -1;
};

// Goes through the SQLite C API instead of File, so a mistake in File cannot hide itself. It does
// not fail on its own: a missing or broken file shows in the values returned. When a statement
// cannot be prepared, SQLite sets the pointer to null; stepping that gives an error code and
// finalizing it does nothing.
Inspection inspect(const fs::path& path) {
    Inspection found;
    sqlite3* connection = nullptr;
    // Read-only and without the create flag, so looking for a copy that is missing does not create
    // an empty one.
    if (sqlite3_open_v2(path.string().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone once that is finalized, so it is
            // copied into the string first.
            found.integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        sqlite3_prepare_v2(connection, "SELECT count(*) FROM parts", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) found.rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // Needed after a failed open too, since SQLite usually hands out a connection even then. Both
    // statements are finalized by now; an open one would make sqlite3_close refuse.
    sqlite3_close(connection);
    return found;
}

// Lists the folder itself, not what is inside its subfolders. A set is used because the order of
// directory iteration is unspecified, and two listings are compared.
std::set<fs::path> entriesOf(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.insert(entry.path());
    return entries;
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SqlBackupTest : public ::testing::Test {
protected:
    // An ASSERT in a helper returns from the helper only, so after a failure here the calling test
    // still runs on. The ids are assigned from 1 to rowCount, which is why expectUsableWithoutLock
    // can count on a row with id 1.
    void fill(File& database) {
        ASSERT_TRUE(database
                        .Execute<Result>("CREATE TABLE parts(id INTEGER PRIMARY KEY, data BLOB);"
                                         "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 "
                                         "FROM n WHERE v < " +
                                         std::to_string(rowCount) +
                                         ") INSERT INTO parts(data) SELECT randomblob(1000) FROM n")
                        .boSuccess());
    }
    // Creates the database at path in the given journal mode and fills it; file stays open as the
    // source of the backup.
    void openSource(OpenOptions::Journal journal = OpenOptions::Journal::Default) {
        OpenOptions options;
        options.journal = journal;
        ASSERT_TRUE(file.open(path, options).boSuccess());
        fill(file);
    }

    // The File answers and holds no lock: another connection writes to its file.
    void expectUsableWithoutLock() {
        EXPECT_EQ(file.queryValue("SELECT count(*) FROM parts").value, Value(rowCount));
        File writer;
        ASSERT_TRUE(writer.boOpen(path));
        // With a rollback journal, an exclusive transaction cannot start while any other
        // connection holds even a read lock, so a lock left behind by the backup makes this fail.
        Transaction write = writer.begin(Begin::Exclusive);
        EXPECT_TRUE(write.isActive()) << write.status().sErrorMessageGet();
        EXPECT_TRUE(writer.Execute<Result>("DELETE FROM parts WHERE id = 1", {}).boSuccess());
        // Undoes the delete, so the source keeps its rowCount rows and a test can go on using it.
        EXPECT_TRUE(write.rollback().boSuccess());
    }

    // Has to be declared before path and target, which are built from it. Members are destroyed in
    // reverse, so file goes first and directory last.
    quor::test::TempDirectory directory;
    const fs::path path = directory / "source.db";
    const fs::path target = directory / "copy.db";
    File file;
};

struct SourceCase {
    const char* name;
    const char* database;  // empty: the file `path`
    // Used only with the file at path; a database named by the case is opened without options.
    OpenOptions::Journal journal;
};

class SqlBackupSourceTest : public SqlBackupTest,
                            public ::testing::WithParamInterface<quor::test::Named<SourceCase>> {};

// The copy is complete and consistent, replaces an older file of that name, and progress counts
// the pages down to 0; nothing else is left beside it.
TEST_P(SqlBackupSourceTest, CopyIsCompleteAndReplacesTheTarget) {
    // A named database is opened directly. The journal mode is passed on only for the file,
    // through openSource.
    if (*GetParam().database != '\0') {
        ASSERT_TRUE(file.boOpen(GetParam().database));
        fill(file);
    } else {
        openSource(GetParam().journal);
    }
    // Not a database at all, so the copy can be valid only if it replaced this content. The
    // temporary stream closes at the end of the statement, before the backup starts.
    std::ofstream(target) << "an older file";
    // An empty journal holds nothing that SQLite would apply.
    std::ofstream(target.string() + "-journal").flush();
    // Taken after the older file and its journal were made. Equal listings afterwards mean that
    // both names are still there and that no working file was added.
    const std::set<fs::path> before = entriesOf(directory.path());
    std::vector<std::pair<int, int>> steps;
    const Status status = file.backupTo(target, [&steps](int remaining, int total) {
        steps.emplace_back(remaining, total);
        return true;
    });
    ASSERT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    EXPECT_EQ(entriesOf(directory.path()), before);
    const Inspection copy = inspect(target);
    EXPECT_EQ(copy.integrity, "ok");
    EXPECT_EQ(copy.rows, rowCount);
    // At least two calls are needed to show that the copy goes in steps and that the first and
    // last values are separate reports.
    ASSERT_GE(steps.size(), 2u);
    const int total = steps.front().second;
    // The first call comes after 256 pages have been copied. For a database of 600 pages it
    // reports 344 remaining of 600, and the last call reports 0 of 600.
    EXPECT_EQ(steps.front().first, total - 256);
    EXPECT_EQ(steps.back(), std::make_pair(0, total));
    EXPECT_EQ(file.queryValue("SELECT count(*) FROM parts").value, Value(rowCount));
    // The in-memory source has no file that a second connection could open.
    if (*GetParam().database == '\0') expectUsableWithoutLock();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SqlBackupSourceTest,
    ::testing::Values(SourceCase{"DefaultJournal", "", OpenOptions::Journal::Default},
                      SourceCase{"Wal", "", OpenOptions::Journal::Wal},
                      SourceCase{"Memory", ":memory:", OpenOptions::Journal::Default}),
    quor::test::CaseName());

// Another connection writes between the steps: in WAL mode its writes go on, in the default
// journal they meet the backup's read lock; the copy is the database as the backup began.
TEST_F(SqlBackupTest, CopyIsTheStateAtItsBeginWhileAnotherConnectionWrites) {
    for (const auto journal : {OpenOptions::Journal::Wal, OpenOptions::Journal::Default}) {
        const bool wal = journal == OpenOptions::Journal::Wal;
        SCOPED_TRACE(wal ? "WAL" : "default journal");
        // The writer of the previous round was local to the loop body and is gone, so this closes
        // the last connection before the files are removed. In the first round there is nothing to
        // close or remove, and fs::remove does not treat a missing file as an error.
        file.vClose();
        fs::remove(path);
        fs::remove(target);
        openSource(journal);
        File writer;
        ASSERT_TRUE(writer.boOpen(path));
        // One entry for each call of progress: 0 when the insert worked, otherwise the writer's
        // error code.
        std::vector<int> codes;
        const Status status = file.backupTo(target, [&](int, int) {
            codes.push_back(
                writer.Execute<Result>("INSERT INTO parts(data) VALUES(zeroblob(5000))", {})
                        .boSuccess()
                    ? 0
                    : writer.iErrorCodeGet());
            return true;
        });
        ASSERT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
        // 5 is SQLite's busy code, the one that comes with "database is locked". The first and the
        // last step are looked at, so the lock, or its absence, is seen from one end of the backup
        // to the other.
        EXPECT_EQ(codes.front(), wal ? 0 : 5);
        EXPECT_EQ(codes.back(), wal ? 0 : 5);
        EXPECT_EQ(inspect(target).rows, rowCount);
        // Shows that the inserts in WAL mode really reached the source: with three calls of
        // progress it holds 2003 rows while the copy holds 2000. In the default journal none got
        // in.
        EXPECT_EQ(inspect(path).rows, wal ? rowCount + std::int64_t(codes.size()) : rowCount);
    }
}

// Inside a transaction already open on the File, the copy holds its work, and the transaction
// stays open.
TEST_F(SqlBackupTest, BackupInsideAnOpenTransactionCopiesItsState) {
    openSource();
    Transaction transaction = file.begin();
    ASSERT_TRUE(file.queryValue("SELECT count(*) FROM parts").status.boSuccess());
    ASSERT_TRUE(file.backupTo(target).boSuccess());
    // The backup must not end a transaction that it did not begin; the commit that follows could
    // not succeed if it had.
    EXPECT_TRUE(transaction.isActive());
    EXPECT_TRUE(transaction.commit().boSuccess());
    EXPECT_EQ(inspect(target).rows, rowCount);
}

// One way to fail, with the code and message expected. The target is a function because the folder
// exists only once the test runs, and because some cases first have to put something in the
// target's way.
struct FailureCase {
    const char* name;
    // The target, given the test's folder and the source's path.
    std::function<fs::path(const quor::test::TempDirectory&, const fs::path&)> target;
    // Receives the pages remaining and the total, and stops the backup by returning false; empty
    // where a case needs no progress. StoppedHalfway lets 344 of 600 pass, as that is above 300,
    // and stops at a later call. StoppedAfterTheLastStep refuses only at 0 remaining, so even a
    // fully copied database is given up.
    std::function<bool(int, int)> progress;
    int code;
    const char* message;  // empty: any
};

class SqlBackupFailureTest : public SqlBackupTest,
                             public ::testing::WithParamInterface<quor::test::Named<FailureCase>> {
};

TEST_P(SqlBackupFailureTest, FailsClearlyAndLeavesNothingBehind) {
    openSource();
    // Has to run before the listing below: some cases create a journal or a folder here, and these
    // belong to the state that the failed backup must leave alone.
    const fs::path to = GetParam().target(directory, path);
    const std::set<fs::path> before = entriesOf(directory.path());
    // The whole file is compared byte by byte afterwards, which also catches a change that would
    // leave the row count as it was.
    const std::string source = contentOf(path);
    const Status status = file.backupTo(to, GetParam().progress);
    EXPECT_EQ(status.iErrorCodeGet(), GetParam().code) << status.sErrorMessageGet();
    if (*GetParam().message != '\0') {
        EXPECT_EQ(status.sErrorMessageGet(), GetParam().message);
    }
    EXPECT_EQ(entriesOf(directory.path()), before);
    EXPECT_EQ(contentOf(path), source);
    expectUsableWithoutLock();
}

// The plain target of the cases that fail through progress and not through their path.
fs::path beside(const quor::test::TempDirectory& folder, const fs::path&) {
    return folder / "copy.db";
}

// The list is built in a function because one entry depends on the platform, and an #if among the
// arguments of a macro has undefined behaviour.
std::vector<quor::test::Named<FailureCase>> failures() {
    return {
        FailureCase{"MissingFolder",
                    [](const quor::test::TempDirectory& folder, const fs::path&) {
                        return folder / "missing" / "copy.db";
                    },
                    {},
                    14,
                    "unable to open database file"},
            FailureCase{
                "TheSourceItself",
                [](const quor::test::TempDirectory&, const fs::path& source) { return source; },
                {},
                21,
                "The backup target is the database itself."},
            FailureCase{"TheSourceByAnotherName",
                        [](const quor::test::TempDirectory& folder, const fs::path&) {
                            // The same file under another spelling: the "." makes the path text
                            // differ from that of the source, so comparing the strings would not
                            // find it.
                            return folder / "." / "source.db";
                        },
                        {},
                        21,
                        "The backup target is the database itself."},
            FailureCase{"WalBesideTheTarget",
                        [](const quor::test::TempDirectory& folder, const fs::path&) {
                            // SQLite takes a file of this name as belonging to the database beside
                            // it, so content left here could be taken for part of the new copy.
                            std::ofstream(folder / "copy.db-wal") << "frames";
                            return folder / "copy.db";
                        },
                        {},
                        21,
                        "The backup target has a journal beside it."},
            FailureCase{"JournalBesideTheTarget",
                        [](const quor::test::TempDirectory& folder, const fs::path&) {
                            // Unlike the empty journal in CopyIsCompleteAndReplacesTheTarget, this
                            // one has content, and that alone turns the backup down.
                            std::ofstream(folder / "copy.db-journal") << "hot";
                            return folder / "copy.db";
                        },
                        {},
                        21,
                        "The backup target has a journal beside it."},
            FailureCase{"NulInThePath",
                        [](const quor::test::TempDirectory& folder, const fs::path&) {
                            // The length of 8 counts the NUL and the ".db" after it; without it
                            // the string would end at "copy" and name an ordinary file.
                            return folder / std::string("copy\0.db", 8);
                        },
                        {},
                        14,
                        "The path holds a NUL character."},
            FailureCase{"StoppedAtOnce", beside, [](int, int) { return false; }, 9,
                        "The backup was stopped."},
            FailureCase{"StoppedHalfway", beside,
                        [](int remaining, int total) { return remaining > total / 2; }, 9,
                        "The backup was stopped."},
            FailureCase{"StoppedAfterTheLastStep", beside,
                        [](int remaining, int) { return remaining > 0; }, 9,
                        "The backup was stopped."},
            FailureCase{"TargetIsAFolder",
                        [](const quor::test::TempDirectory& folder, const fs::path&) {
                            // A folder already has the target's name. It is part of the listing
                            // taken afterwards, so it must still be there when the backup has
                            // failed.
                            fs::create_directory(folder / "copy.db");
                            return folder / "copy.db";
                        },
                        {},
                        10,
                        ""},
#if defined(__linux__)
            // Not writable for any user, root included.
            FailureCase{"ReadOnlyPlace",
                        [](const quor::test::TempDirectory&, const fs::path&) {
                            return fs::path("/proc/quorsql-copy.db");
                        },
                        {},
                        14,
                        "unable to open database file"},
#endif
    };
}

INSTANTIATE_TEST_SUITE_P(Failures, SqlBackupFailureTest, ::testing::ValuesIn(failures()),
                         quor::test::CaseName());

// A lock that another connection holds throughout makes the backup fail at its begin, for as
// long as the busy timeout allows.
TEST_F(SqlBackupTest, LockHeldByAnotherConnectionFailsTheBackup) {
    openSource();
    File writer;
    ASSERT_TRUE(writer.boOpen(path));
    // Held across the backup, so the source cannot even be read and the failure comes before a
    // target exists.
    Transaction exclusive = writer.begin(Begin::Exclusive);
    ASSERT_TRUE(exclusive.isActive());
    const Status status = file.backupTo(target);
    EXPECT_EQ(status.iErrorCodeGet(), 5);
    EXPECT_EQ(status.sErrorMessageGet(), "database is locked");
    EXPECT_FALSE(fs::exists(target));
    // Must come before expectUsableWithoutLock, whose own exclusive transaction would otherwise
    // meet this one.
    EXPECT_TRUE(exclusive.rollback().boSuccess());
    expectUsableWithoutLock();
    // The same File succeeds once the lock is gone, so the failed attempt left nothing in it that
    // blocks a later backup.
    EXPECT_TRUE(file.backupTo(target).boSuccess());
}

// A target that exists keeps its content when the backup fails.
TEST_F(SqlBackupTest, FailedBackupLeavesTheOldTargetAsItWas) {
    openSource();
    std::ofstream(target) << "the previous copy";
    // Progress is first called when pages have already been copied, so this stop comes after the
    // copying began and the old content must still be intact.
    EXPECT_EQ(file.backupTo(target, [](int, int) { return false; }).iErrorCodeGet(), 9);
    EXPECT_EQ(contentOf(target), "the previous copy");
}

TEST_F(SqlBackupTest, ExceptionFromProgressLeavesNothingBehind) {
    openSource();
    const std::set<fs::path> before = entriesOf(directory.path());
    // The cast to void discards the returned Status. The lambda names bool as its return type
    // because a body that only throws would be deduced as void and could not serve as the progress
    // function.
    EXPECT_THROW(static_cast<void>(file.backupTo(
                     target, [](int, int) -> bool { throw std::runtime_error("cancelled"); })),
                 std::runtime_error);
    EXPECT_EQ(entriesOf(directory.path()), before);
    expectUsableWithoutLock();
}

// A File that was never opened is turned down before anything is written, so the folder stays
// empty.
TEST_F(SqlBackupTest, ClosedFileFailsWithoutATrace) {
    const Status status = file.backupTo(target);
    EXPECT_EQ(status.iErrorCodeGet(), 21);
    EXPECT_EQ(status.sErrorMessageGet(), "Db not opened");
    EXPECT_EQ(directory.entryCount(), 0u);
}

#if defined(__linux__)
// Writes that fail for want of room: on a tiny tmpfs, mounted in a mount namespace of this
// process alone, the disk is full (SQLITE_FULL); past the process's file size limit a write
// fails (SQLITE_IOERR_WRITE).
struct FullCase {
    const char* name;
    // Also selects the setup: 13 mounts the small tmpfs, and any other value lowers the file size
    // limit.
    int code;
    const char* message;
};

class SqlBackupFullTest : public SqlBackupTest,
                          public ::testing::WithParamInterface<quor::test::Named<FullCase>> {};

TEST_P(SqlBackupFullTest, WriteWithoutRoomFailsAndLeavesNothingBehind) {
    openSource();
    fs::path to = target;
    // The limit applies to the whole process, so the old value is kept to be put back right after
    // the backup.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    if (GetParam().code == 13) {
        const fs::path place = directory / "full";
        fs::create_directory(place);
        // The order matters. The process first gets a mount namespace of its own, then its mounts
        // are made private so that nothing spreads to the rest of the system, and only then is the
        // tmpfs mounted. Its 64 KiB cannot hold 2000 rows of 1000 bytes. Each call is made only if
        // the one before it worked.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("quorsql-full", place.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
        }
        to = place / "copy.db";
    } else {
        // About 100 KB against a copy of some 2 MB. Only the soft limit is lowered, because an
        // unprivileged process could not raise the hard one again.
        limited.rlim_cur = 100000;
    }
    const std::set<fs::path> before = entriesOf(to.parent_path());
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the backup can report, so this has to be in place before the
    // limit is.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Status status = file.backupTo(to);
    // Put back before the checks, since a failing ASSERT would return with the limit still set.
    // The signal handler follows only when the limit is gone.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(status.iErrorCodeGet(), GetParam().code) << status.sErrorMessageGet();
    EXPECT_EQ(status.sErrorMessageGet(), GetParam().message);
    EXPECT_EQ(entriesOf(to.parent_path()), before);
    // Reached even when a check above fails, because an EXPECT does not return. The listing has to
    // be taken earlier, as the contents of the tmpfs vanish with it.
    if (GetParam().code == 13) umount(to.parent_path().c_str());
    // Writes to the source, which is larger than the lowered limit, so it can run only after the
    // limit was restored.
    expectUsableWithoutLock();
}

// 778 is SQLite's extended form of the I/O error code 10: 10 + 3 * 256, where the 3 marks a failed
// write. The message is the general one for code 10.
INSTANTIATE_TEST_SUITE_P(Room, SqlBackupFullTest,
                         ::testing::Values(FullCase{"FullDisk", 13, "database or disk is full"},
                                           FullCase{"FileSizeLimit", 778, "disk I/O error"}),
                         quor::test::CaseName());
#endif

}  // namespace
