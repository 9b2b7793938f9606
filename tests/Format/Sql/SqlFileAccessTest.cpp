// Paths that SQLite cannot use as a database, or only partly, and a file that another connection
// holds. POSIX permission bits do not bind root, so as root the cases that need them run in a
// child process that has given up its privileges.

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "Nobody.h"
#include "Rows.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
namespace fs = std::filesystem;
using quor::test::Rows;

// Must match the row that makeDatabase and the open options test insert, since reads are compared
// with it.
const Rows keptRows = {{"kept"}};

void makeDirectory(const fs::path& path) {
    fs::create_directory(path);
}
// For a path whose parent folder is missing: SQLite can create a database file but not the folder
// around it.
void makeNothing(const fs::path&) {}
// Writes 104 bytes (40 + 24 + 40) that do not begin with SQLite's file header.
void makeTextFile(const fs::path& path) {
    std::ofstream(path) << std::string(40, '-') << " parts list, plain text "
                        << std::string(40, '-');
}
#if !defined(_WIN32)
// ASSERT needs a void function and leaves only this helper, so the calling test goes on after a
// failure here. The connection is gone before the caller restricts the file's permissions.
void makeDatabase(const fs::path& path) {
    File file;
    ASSERT_TRUE(file.boOpen(path));
    ASSERT_TRUE(
        file.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('kept')").boSuccess());
}

constexpr fs::perms readOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
#endif

struct UnusableCase {
    const char* name;
    const char* fileName;
    // Runs once with the full path, before the permissions below are applied, so it can still
    // write the file.
    void (*prepare)(const fs::path&);
    // The permissions the file gets once it is made; unknown leaves them as they are. They bind
    // only a user without root's privileges.
    fs::perms permissions;
    // When false, the two error texts below stay unused and are left empty.
    bool opens;
    // What SQLite says to a read of table t and to a write; empty for a read that works.
    std::string readError;
    // Needs a text in each case that opens, because useThePath expects the write to fail there.
    std::string writeError;
};

// Gives nullopt for a missing path and for a directory, so comparing before and after also notices
// a file that was created where none had been. A file that may not be read would give an empty
// string instead, so the caller must make it readable first.
std::optional<std::string> contents(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SqlFileUnusableTest : public quor::test::CaseTest<UnusableCase> {
protected:
    // Uses the path twice, first through a File and then through the adapter. It runs either in
    // the test process or in an unprivileged child, so it reports through expectations and leaves
    // nothing in memory for later steps.
    void useThePath() const {
        const UnusableCase& unusable = GetParam();
        File file;
        EXPECT_EQ(file.boOpen(path), unusable.opens);
        if (!unusable.opens) {
            EXPECT_FALSE(file.isOpened());
            EXPECT_TRUE(file.dbFile().empty());
        }
        if (file.isOpened()) {
            const Result read = file.Execute<Result>("SELECT a FROM t");
            EXPECT_EQ(read.boSuccess(), unusable.readError.empty());
            EXPECT_EQ(read.sErrorMessageGet(), unusable.readError);
            if (unusable.readError.empty()) {
                EXPECT_EQ(read.result(), keptRows);
            }
            {
                // The inner block ends the transaction guard after the refused write and before
                // vClose, so closing is checked with no guard alive.
                const quor::ScopeGuard transaction = file.createTransaction();
                const Result write = file.Execute<Result>("INSERT INTO t VALUES('lost')");
                EXPECT_FALSE(write.boSuccess());
                EXPECT_EQ(write.sErrorMessageGet(), unusable.writeError);
            }
            EXPECT_NO_THROW(file.vClose());
        }

        // The File above is closed or never opened by now, so the adapter meets the path on its
        // own. A failed open has to show in isOpen, since an exception from the constructor would
        // fail the test.
        SqlDatabaseAdapter adapter(path);
        EXPECT_EQ(adapter.isOpen(), unusable.opens);
        const Result entries = adapter.getAllEntriesFrom("t");
        // Fails only if the read succeeds although an error text is expected; the branches below
        // then pin the exact message or rows.
        EXPECT_FALSE(entries.boSuccess() && !unusable.readError.empty());
        if (!unusable.opens) {
            // This text comes from the adapter, not from SQLite, as there is no connection to ask.
            EXPECT_EQ(entries.sErrorMessageGet(), "Sqlite database was not opened correctly!");
        } else if (!unusable.readError.empty()) {
            EXPECT_EQ(entries.sErrorMessageGet(), unusable.readError);
        } else {
            EXPECT_EQ(entries.result(), keptRows);
        }
        // Deleting is a write, so failure is expected even for the read-only database whose rows
        // could be read.
        EXPECT_FALSE(adapter.deleteEntriesByIds("t", "1").boSuccess());
    }

    // A file with its read permission taken away could not be compared, so owner read is added
    // back first. The plain == inside EXPECT_TRUE keeps the file's bytes out of the failure
    // message.
    void checkUnchanged(const std::optional<std::string>& before) const {
        if (GetParam().permissions != fs::perms::unknown) {
            fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
        }
        EXPECT_TRUE(contents(path) == before) << "the file changed";
    }

    quor::test::TempDirectory directory;
    // Must stay below directory, which its initializer uses. GetParam is already valid here
    // because GoogleTest sets the parameter before it constructs the fixture.
    const fs::path path = directory / GetParam().fileName;
};

TEST_P(SqlFileUnusableTest, NothingCrashesFailuresAreReportedAndNoDataIsLost) {
    const UnusableCase& unusable = GetParam();
    unusable.prepare(path);
    // Taken before the permissions change, while the file can still be read.
    const std::optional<std::string> before = contents(path);
    const bool restricted = unusable.permissions != fs::perms::unknown;
    if (restricted) fs::permissions(path, unusable.permissions);

#if !defined(_WIN32)
    if (restricted && geteuid() == 0) {
        // If nobody cannot reach the temporary directory, opening would fail for a reason other
        // than the file's own permissions, so the case is skipped.
        if (const auto closed = quor::test::closedToNobody(directory.path())) {
            GTEST_SKIP() << "user nobody cannot enter " << *closed << " (set TMPDIR)";
        }
        // Execute permission on a directory lets other users reach a file in it by name without
        // being able to list the directory or write to it.
        fs::permissions(directory.path(), fs::perms::others_exec, fs::perm_options::add);
        // The child must exit with code 0; the empty pattern accepts whatever it prints. Only
        // changes on disk outlive the child, and those are checked next by this process.
        EXPECT_EXIT(quor::test::exitAsNobodyAfter([this] { useThePath(); }),
                    ::testing::ExitedWithCode(0), "");
        // Returning here matters: running useThePath again as root would ignore the permissions
        // and let the write succeed.
        return checkUnchanged(before);
    }
#endif
    useThePath();
    checkUnchanged(before);
}

// The text file opens because SQLite reads the header only with the first statement. A database
// without write permission also opens, as SQLite falls back to read-only access, and the refusal
// comes with the write. With no permissions at all that fallback fails too, so the open itself is
// refused.
const UnusableCase unusableCases[] = {
    {"Directory", "folder.db", makeDirectory, fs::perms::unknown, false, "", ""},
    {"MissingFolder", "missing/test.db", makeNothing, fs::perms::unknown, false, "", ""},
    {"NotADatabase", "parts.txt", makeTextFile, fs::perms::unknown, true, "file is not a database",
     "file is not a database"},
#if !defined(_WIN32)
    // Windows knows only a read-only attribute, which wine does not enforce for root.
    {"NoReadOrWritePermission", "locked.db", makeDatabase, fs::perms::none, false, "", ""},
    {"ReadOnlyDatabase", "readonly.db", makeDatabase, readOnly, true, "",
     "attempt to write a readonly database"},
#endif
};

// The iterator range converts each table row to a Named case, so a new row in the table becomes a
// test without further changes.
INSTANTIATE_TEST_SUITE_P(Paths, SqlFileUnusableTest,
                         ::testing::ValuesIn(std::vector<quor::test::Named<UnusableCase>>(
                             std::begin(unusableCases), std::end(unusableCases))),
                         quor::test::CaseName());

// A connection that holds a write transaction through its guard locks the file for writers on
// other connections; SQLite gives up at once and says so in the record.
TEST(SqlFileLockTest, WriteWhileAnotherGuardHoldsTheFileIsRefusedAndNothingCommittedIsLost) {
    quor::test::TempDirectory directory;
    const fs::path path = directory / "shared.db";
    // Two File objects on one path are two separate connections, and so compete for SQLite's file
    // lock.
    File holder;
    File other;
    ASSERT_TRUE(holder.boOpen(path));
    ASSERT_TRUE(other.boOpen(path));
    ASSERT_TRUE(
        holder.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('before')").boSuccess());
    {
        const quor::ScopeGuard transaction = holder.createTransaction();
        // Must succeed before the other connection tries, since this write makes sure that the
        // holder has the write lock.
        ASSERT_TRUE(holder.Execute<Result>("INSERT INTO t VALUES('inside')").boSuccess());

        const Result refused = other.Execute<Result>("INSERT INTO t VALUES('refused')");
        EXPECT_FALSE(refused.boSuccess());
        EXPECT_EQ(refused.sErrorMessageGet(), "database is locked");
        {
            // The same refusal has to appear inside the other connection's own transaction. Its
            // block closes before the read below, which therefore runs outside that transaction.
            const quor::ScopeGuard otherTransaction = other.createTransaction();
            const Result refusedInside = other.Execute<Result>("INSERT INTO t VALUES('refused')");
            EXPECT_EQ(refusedInside.sErrorMessageGet(), "database is locked");
        }
        // Readers still see the last committed state.
        const ResultSingleColumn read = other.Execute<ResultSingleColumn>("SELECT a FROM t");
        EXPECT_TRUE(read.boSuccess()) << read.sErrorMessageGet();
        // The row 'inside' is missing because the holder's transaction is still open.
        EXPECT_EQ(read.result(), std::vector<std::string>{"before"});
    }
    // Works only because the block above has ended the holder's guard and with it the lock.
    ASSERT_TRUE(other.Execute<Result>("INSERT INTO t VALUES('after')").boSuccess());

    // The guard committed 'inside' when it ended, and neither refused row turns up later. Ordering
    // by rowid gives the order of insertion here.
    const Rows committed = {{"before"}, {"inside"}, {"after"}};
    for (const File* file : {&holder, &other}) {
        const Result rows = file->Execute<Result>("SELECT a FROM t ORDER BY rowid");
        EXPECT_TRUE(rows.boSuccess()) << rows.sErrorMessageGet();
        EXPECT_EQ(rows.result(), committed);
    }
}

// Each access mode of the options form, on a missing and on an existing file.
struct AccessCase {
    const char* name;
    OpenOptions::Access access;
    // When true, the test first creates the database with one kept row at the path.
    bool exists;
    bool opens;
    std::string writeError;  // empty for a write that works
};

class SqlFileOpenOptionsTest : public quor::test::CaseTest<AccessCase> {
protected:
    quor::test::TempDirectory directory;
    const fs::path path = directory / "options.db";
};

TEST_P(SqlFileOpenOptionsTest, AccessModeDecidesWhatOpensAndWhatMayBeWritten) {
    const AccessCase& access = GetParam();
    if (access.exists) {
        // Lives only in this block, so its connection is gone before the one under test opens the
        // file.
        File maker;
        ASSERT_TRUE(maker.boOpen(path));
        ASSERT_TRUE(
            maker.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('kept')").boSuccess());
    }
    // Counted after the optional setup, so any difference later comes from the open being tested.
    const std::size_t entries = directory.entryCount();
    OpenOptions options;
    options.access = access.access;

    File file;
    ASSERT_EQ(file.boOpen(path, options), access.opens);
    if (!access.opens) {
        EXPECT_FALSE(file.isOpened());
        EXPECT_TRUE(file.dbFile().empty());
        EXPECT_EQ(directory.entryCount(), entries) << "a refused open created a file";
        return;
    }
    EXPECT_EQ(file.dbFile(), path);
    if (access.exists) {
        EXPECT_EQ(file.Execute<Result>("SELECT a FROM t").result(), keptRows);
    }
    // One text serves both kinds of file: the CREATE makes the table in a new database and does
    // nothing in an existing one, which leaves the INSERT as the write that is judged.
    const Result write =
        file.Execute<Result>("CREATE TABLE IF NOT EXISTS t(a); INSERT INTO t VALUES('new')");
    EXPECT_EQ(write.boSuccess(), access.writeError.empty());
    EXPECT_EQ(write.sErrorMessageGet(), access.writeError);
}

// Three modes times two file states. Only ReadWriteCreate may open a missing file; the other two
// must refuse it instead of creating one.
INSTANTIATE_TEST_SUITE_P(
    Modes, SqlFileOpenOptionsTest,
    ::testing::Values(
        AccessCase{"ReadWriteCreateMissing", OpenOptions::Access::ReadWriteCreate, false, true, ""},
        AccessCase{"ReadWriteCreateExisting", OpenOptions::Access::ReadWriteCreate, true, true, ""},
        AccessCase{"ReadWriteMissing", OpenOptions::Access::ReadWrite, false, false, ""},
        AccessCase{"ReadWriteExisting", OpenOptions::Access::ReadWrite, true, true, ""},
        AccessCase{"ReadOnlyMissing", OpenOptions::Access::ReadOnly, false, false, ""},
        AccessCase{"ReadOnlyExisting", OpenOptions::Access::ReadOnly, true, true,
                   "attempt to write a readonly database"}),
    quor::test::CaseName());

// Misuse throws, while a path that cannot be opened just returns false. The object stays usable
// after the empty path, and a second open leaves the first database in place.
TEST(SqlFileOpenOptionsRefusalTest, RefusesAsThePlainFormDoes) {
    quor::test::TempDirectory directory;
    File file;
    EXPECT_THAT([&file] { return file.boOpen(fs::path(), OpenOptions()); },
                ThrowsMessage<quor::exception>(StrEq("Assertion failed: Invalid file.")));
    ASSERT_TRUE(file.boOpen(directory / "a.db", OpenOptions()));
    EXPECT_THAT([&] { return file.boOpen(directory / "b.db", OpenOptions()); },
                ThrowsMessage<quor::exception>(StrEq("Double open.")));
    EXPECT_EQ(file.dbFile(), directory / "a.db");
    // Needs a new File, because the one above is still open and would throw.
    EXPECT_FALSE(File().boOpen(directory / "missing" / "c.db", OpenOptions()));
}

// A writer meets another connection's write transaction, which ends 300 ms later.
struct TimeoutCase {
    const char* name;
    int milliseconds;
};

class SqlFileBusyTimeoutTest : public quor::test::CaseTest<TimeoutCase> {};

TEST_P(SqlFileBusyTimeoutTest, WriterWaitsOutAnotherConnectionsLockOnlyWithATimeout) {
    const std::chrono::milliseconds timeout(GetParam().milliseconds);
    quor::test::TempDirectory directory;
    const fs::path path = directory / "busy.db";
    File holder;
    ASSERT_TRUE(holder.boOpen(path));
    ASSERT_TRUE(holder.Execute<Result>("CREATE TABLE t(a)").boSuccess());
    // Held in an optional so that the release thread can end the transaction with reset() before
    // the scope ends.
    std::optional<quor::ScopeGuard> transaction = holder.createTransaction();
    ASSERT_TRUE(holder.Execute<Result>("INSERT INTO t VALUES('held')").boSuccess());

    OpenOptions options;
    options.busyTimeout = timeout;
    File writer;
    ASSERT_TRUE(writer.boOpen(path, options));
    // Started only after the lock is held and the writer is open, so the 300 ms cover the start of
    // the write. Until the join, the main thread leaves the holder alone.
    std::thread release([&transaction] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        transaction.reset();
    });
    const Result write = writer.Execute<Result>("INSERT INTO t VALUES('waited')");
    // Must come before the holder is used again, and before the thread object is destroyed, which
    // would end the program if it were still joinable.
    release.join();

    if (timeout.count() == 0) {
        EXPECT_FALSE(write.boSuccess());
        EXPECT_EQ(write.sErrorMessageGet(), "database is locked");
    } else {
        EXPECT_TRUE(write.boSuccess()) << write.sErrorMessageGet();
    }
    // 'held' is committed in both cases, giving 1; 'waited' makes it 2 when the writer had time to
    // wait.
    EXPECT_EQ(holder.Execute<Result>("SELECT count(*) FROM t").result(),
              (Rows{{timeout.count() == 0 ? "1" : "2"}}));
}

// Ten seconds leave a wide margin over the 300 ms lock, so a slow machine does not turn waiting
// into a refusal.
INSTANTIATE_TEST_SUITE_P(Timeouts, SqlFileBusyTimeoutTest,
                         ::testing::Values(TimeoutCase{"None", 0},
                                           TimeoutCase{"TenSeconds", 10000}),
                         quor::test::CaseName());

#if defined(_WIN32)
// Windows' default file layer of SQLite refuses paths beyond about 1,040 UTF-8 bytes; a deep
// folder of CJK names gets there in about 340 characters. (SQLite's Unix layer has a limit of its
// own, 512 bytes, which the options do not change.)
TEST(SqlFileLongPathTest, OptionsOpenAPathFarBeyondTheDefaultLayersLimit) {
    quor::test::TempDirectory directory;
    fs::path deep = directory.path();
    const std::string name = u8"\u90e8\u54c1\u8868\u8a2d\u8a08\u56f3\u9762";
    // The name has 7 characters of 3 UTF-8 bytes, so three copies take 63. With the dash, the
    // number and a separator a level adds 66 or 67 bytes, about 1,330 over 20 levels, while each
    // folder name stays short enough to create.
    for (int level = 0; level < 20; ++level) {
        deep /= fs::u8path(name + name + name + "-" + std::to_string(level));
    }
    fs::create_directories(deep);
    const fs::path path = deep / "parts.db";
    // Guards the premise: a shorter path would pass without testing the limit.
    ASSERT_GT(path.u8string().size(), 1100u);

    // The second spelling adds the prefix that makes Windows take a path literally. Both must lead
    // to the same file, so the second round finds the table and adds another row.
    const std::vector<fs::path> spellings = {path, fs::path(L"\\\\?\\" + path.wstring())};
    for (const fs::path& spelling : spellings) {
        SCOPED_TRACE(spelling.u8string().substr(0, 8));
        File file;
        ASSERT_TRUE(file.boOpen(spelling, OpenOptions()));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE IF NOT EXISTS t(a); INSERT INTO t "
                                         "VALUES('kept')")
                        .boSuccess());
    }
    File reader;
    ASSERT_TRUE(reader.boOpen(path, OpenOptions()));
    // Expects 2, one row per spelling; had the spellings led to different files, the count would
    // be 1.
    EXPECT_EQ(reader.Execute<Result>("SELECT count(*) FROM t").result(),
              (Rows{{std::to_string(spellings.size())}}));
}
#endif

}  // namespace
