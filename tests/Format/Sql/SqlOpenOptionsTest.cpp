// What each open option sets on the connection, every combination of access and journal on a
// missing file, a file with a rollback journal and one in WAL mode, and the opens that fail:
// SQLite's reason, the File Closed and nothing created or written.

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "Nobody.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using Access = OpenOptions::Access;

// SQLite 3.45 and later name a double-quoted word that matches no column with its quotes and a
// hint: "no such column: \"nmae\" - should this be a string literal in single-quotes?". The
// earlier form, "no such column: nmae", is what the cases say.
std::string earlierSqliteText(std::string message) {
    // The message is taken by value and compared in pieces, so the name between prefix and hint
    // may hold anything. A text that lacks one of the parts falls through unchanged.
    const std::string hint = " - should this be a string literal in single-quotes?";
    const std::string prefix = "no such column: \"";
    // The size test comes first because the later tests subtract the hint's length from an
    // unsigned size, which would wrap on a short message. It is strict so that at least one
    // character, the closing quote, lies between prefix and hint.
    if (message.size() > prefix.size() + hint.size() &&
        message.compare(0, prefix.size(), prefix) == 0 &&
        message.compare(message.size() - hint.size(), hint.size(), hint) == 0 &&
        message[message.size() - hint.size() - 1] == '"') {
        // For "nmae" in the newer form the sizes are 17 for the prefix, 4 for the name, 1 for the
        // closing quote and 52 for the hint, 74 in all, so substr(17, 74 - 17 - 52 - 1) takes the
        // 4 letters.
        return "no such column: " +
               message.substr(prefix.size(), message.size() - prefix.size() - hint.size() - 1);
    }
    // This also lets the empty text of a successful statement through, which the setting test
    // compares with an empty expected error.
    return message;
}
using Journal = OpenOptions::Journal;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
namespace fs = std::filesystem;

// Gives nullopt for a missing file and an empty string for an empty one, so comparing two results
// also notices an empty file that was created in between.
std::optional<std::string> contents(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    // Binary mode keeps line-end translation from altering the bytes on platforms that do it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A set makes the comparison independent of the order in which the iterator lists entries.
// Subdirectories are listed by name but not entered.
std::set<std::string> names(const fs::path& directory) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        found.insert(entry.path().filename().u8string());
    }
    return found;
}

// Reads the first value of a query as text. A failing query is recorded as a test failure but does
// not end the calling test, and the text "(no row)" stands in for an empty result, on which
// front() would be undefined.
std::string single(const File& file, const std::string& sql) {
    const ResultSingleColumn read = file.Execute<ResultSingleColumn>(sql);
    EXPECT_TRUE(read.boSuccess()) << sql << ": " << read.sErrorMessageGet();
    return read.result().empty() ? "(no row)" : read.result().front();
}

// A database with table t holding one row 'kept', left in the journal mode `journalMode`.
void makeDatabase(const fs::path& path, const char* journalMode) {
    // The connection is local, so it is gone before the caller looks at the file. ASSERT_TRUE
    // returns from this helper alone: after a failure here the calling test still goes on.
    File maker;
    ASSERT_TRUE(maker.boOpen(path));
    // Three statements in one text, which works with the Execute form that takes no values. WAL
    // mode is recorded in the database file and so outlasts this connection.
    ASSERT_TRUE(maker
                    .Execute<Result>(std::string("PRAGMA journal_mode = ") + journalMode +
                                     "; CREATE TABLE t(a); INSERT INTO t VALUES('kept')")
                    .boSuccess());
}

// Each option on its own: the pragma that reads it back, and a statement whose outcome it
// decides, run on a parent table with one row and a child table that refers to it.
struct SettingCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*set)(OpenOptions&);
    const char* pragma;
    const char* reads;
    const char* statement;
    std::string error;  // SQLite's text for the statement; empty when it runs
};

class SqlOpenSettingTest : public quor::test::CaseTest<SettingCase> {};

// Builds the tables through one connection and opens the file again with the options of the case,
// so the statement's outcome can come from the second connection's settings.
TEST_P(SqlOpenSettingTest, TheConnectionReadsBackTheOptionAndActsOnIt) {
    const SettingCase& setting = GetParam();
    quor::test::TempDirectory directory;
    const fs::path path = directory / "settings.db";
    {
        File maker;
        ASSERT_TRUE(maker.boOpen(path));
        ASSERT_TRUE(maker
                        .Execute<Result>("CREATE TABLE parent(id INTEGER PRIMARY KEY, name TEXT);"
                                         "CREATE TABLE child(parent REFERENCES parent(id));"
                                         "INSERT INTO parent(name) VALUES('kept')")
                        .boSuccess());
    }
    OpenOptions options;
    setting.set(options);
    File file;
    const Status opened = file.open(path, options);
    ASSERT_TRUE(opened.boSuccess()) << opened.sErrorMessageGet();

    // The read-back must come before the statement: in the DoubleQuotedStrings case the count is 1
    // here, and the DELETE that follows removes that row.
    EXPECT_EQ(single(file, setting.pragma), setting.reads);
    const Result run = file.Execute<Result>(setting.statement);
    // An empty expected error means that the statement runs, so the text and the success flag are
    // both derived from the one field and must agree.
    EXPECT_EQ(earlierSqliteText(run.sErrorMessageGet()), setting.error);
    EXPECT_EQ(run.boSuccess(), setting.error.empty());
}

// The parent table holds one row, with id 1, so a child value of 7 breaks the foreign key when
// keys are enforced. Busy timeouts read back in milliseconds: 3 seconds gives 3000, -5 becomes 0,
// and 1000 hours, which is 3600000000 ms, is cut to 2147483647, the largest 32-bit signed value.
INSTANTIATE_TEST_SUITE_P(
    Options, SqlOpenSettingTest,
    ::testing::Values(
        SettingCase{"DefaultJournal", [](OpenOptions&) {}, "PRAGMA journal_mode", "delete",
                    "INSERT INTO parent(name) VALUES('new')", ""},
        SettingCase{"Wal", [](OpenOptions& o) { o.journal = Journal::Wal; }, "PRAGMA journal_mode",
                    "wal", "INSERT INTO parent(name) VALUES('new')", ""},
        SettingCase{"ForeignKeysOff", [](OpenOptions&) {}, "PRAGMA foreign_keys", "0",
                    "INSERT INTO child VALUES(7)", ""},
        SettingCase{"ForeignKeysOn", [](OpenOptions& o) { o.foreignKeys = true; },
                    "PRAGMA foreign_keys", "1", "INSERT INTO child VALUES(7)",
                    "FOREIGN KEY constraint failed"},
        // SQLite's fallback makes the misspelt name a string, and every row goes.
        SettingCase{"DoubleQuotedStrings", [](OpenOptions&) {}, "SELECT count(*) FROM parent", "1",
                    "DELETE FROM parent WHERE \"nmae\" IS NOT NULL", ""},
        SettingCase{"StrictQuotes", [](OpenOptions& o) { o.doubleQuotedStrings = false; },
                    "SELECT count(*) FROM parent", "1",
                    "DELETE FROM parent WHERE \"nmae\" IS NOT NULL", "no such column: nmae"},
        SettingCase{"StrictQuotesInTheSchema",
                    [](OpenOptions& o) { o.doubleQuotedStrings = false; },
                    "SELECT count(*) FROM parent", "1", "CREATE INDEX i ON parent(\"nmae\")",
                    "no such column: nmae"},
        SettingCase{"BusyTimeout", [](OpenOptions& o) { o.busyTimeout = std::chrono::seconds(3); },
                    "PRAGMA busy_timeout", "3000", "SELECT 1", ""},
        SettingCase{"NegativeBusyTimeoutIsNone",
                    [](OpenOptions& o) { o.busyTimeout = std::chrono::milliseconds(-5); },
                    "PRAGMA busy_timeout", "0", "SELECT 1", ""},
        SettingCase{"BusyTimeoutBeyondSqlitesRangeIsItsLongest",
                    [](OpenOptions& o) { o.busyTimeout = std::chrono::hours(1000); },
                    "PRAGMA busy_timeout", "2147483647", "SELECT 1", ""}),
    quor::test::CaseName());

// What lies at the path before the open under test. For Missing the test creates nothing.
enum class Prior { Missing, RollbackJournal, Wal };

// One row of the table. A row with a code other than 0 leaves mode empty, because the test returns
// before it reads the journal mode.
struct CombinationCase {
    const char* name;
    Access access;
    Journal journal;
    Prior prior;
    int code;             // 0 when the open succeeds
    std::string message;  // SQLite's text when it fails
    const char* mode;     // PRAGMA journal_mode afterwards
};

class SqlOpenCombinationTest : public quor::test::CaseTest<CombinationCase> {
protected:
    quor::test::TempDirectory directory;
    // Initialised from directory, so it must stay declared after it.
    const fs::path path = directory / "parts.db";
};

// A failed open is checked for leaving no trace and ends the test early. After a successful one a
// read-only connection must not change the file, and a writable one must store a row that another
// connection finds.
TEST_P(SqlOpenCombinationTest, TheFileNamedIsOpenedAsAskedOrNotAtAll) {
    const CombinationCase& combination = GetParam();
    if (combination.prior == Prior::RollbackJournal) makeDatabase(path, "DELETE");
    if (combination.prior == Prior::Wal) makeDatabase(path, "WAL");
    // Both snapshots are taken after the database is prepared and before the open, so a difference
    // later comes from the connection under test. The names also reveal side files such as a
    // journal or WAL file.
    const std::set<std::string> before = names(directory.path());
    const std::optional<std::string> bytes = contents(path);
    OpenOptions options;
    options.access = combination.access;
    options.journal = combination.journal;

    File file;
    const Status opened = file.open(path, options);
    EXPECT_EQ(opened.iErrorCodeGet(), combination.code) << opened.sErrorMessageGet();
    EXPECT_EQ(opened.sErrorMessageGet(), combination.message);
    if (combination.code != 0) {
        EXPECT_FALSE(file.isOpened());
        EXPECT_TRUE(file.dbFile().empty());
        EXPECT_EQ(names(directory.path()), before) << "a failed open created a file";
        EXPECT_EQ(contents(path), bytes) << "a failed open wrote the file";
        // A fresh File repeats the open through boOpen, which reports the same failure as false.
        EXPECT_EQ(File().boOpen(path, options), false);
        return;
    }
    EXPECT_EQ(file.dbFile(), path);
    // With Journal::Default the mode found in the file stays: a WAL database still reads "wal".
    EXPECT_EQ(single(file, "PRAGMA journal_mode"), combination.mode);
    // A file that was missing has no table t to read from.
    if (combination.prior != Prior::Missing) {
        EXPECT_EQ(single(file, "SELECT a FROM t"), "kept");
    }

    if (combination.access == Access::ReadOnly) {
        for (const char* write : {"INSERT INTO t VALUES('new')", "PRAGMA journal_mode = WAL",
                                  "PRAGMA journal_mode = DELETE", "VACUUM"}) {
            // The outcomes are ignored because they differ: setting the mode that the file already
            // has can succeed, while the INSERT fails. What counts is that mode and bytes stay as
            // they were.
            static_cast<void>(file.Execute<Result>(write));
        }
        EXPECT_EQ(single(file, "PRAGMA journal_mode"), combination.mode);
        // Closing first brings anything written at the close into the comparison. The directory
        // listing is not compared, since even reading a WAL database can create side files next to
        // it.
        file.vClose();
        EXPECT_EQ(contents(path), bytes) << "a read-only connection wrote the file";
        return;
    }
    // The table exists already unless the file was missing, hence IF NOT EXISTS.
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE IF NOT EXISTS t(a); INSERT INTO t VALUES('new')")
                    .boSuccess());
    file.vClose();
    // A second connection, opened after the first has closed, shows that the row reached the file.
    // The newest rowid is read because a prepared database holds 'kept' before 'new'.
    File reader;
    ASSERT_TRUE(reader.boOpen(path));
    EXPECT_EQ(single(reader, "SELECT a FROM t ORDER BY rowid DESC LIMIT 1"), "new");
}

const std::string cannotOpen = "unable to open database file";
const std::string readOnly = "attempt to write a readonly database";

// Three kinds of access, two journal options and three prior states make 18 rows. Five fail: the
// four that open a missing file without leave to create it, with code 14, and the read-only switch
// of a rollback database to WAL, with code 8.
INSTANTIATE_TEST_SUITE_P(
    AccessAndJournal, SqlOpenCombinationTest,
    ::testing::Values(
        CombinationCase{"CreateDefaultMissing", Access::ReadWriteCreate, Journal::Default,
                        Prior::Missing, 0, "", "delete"},
        CombinationCase{"CreateDefaultRollback", Access::ReadWriteCreate, Journal::Default,
                        Prior::RollbackJournal, 0, "", "delete"},
        CombinationCase{"CreateDefaultWal", Access::ReadWriteCreate, Journal::Default, Prior::Wal,
                        0, "", "wal"},
        CombinationCase{"CreateWalMissing", Access::ReadWriteCreate, Journal::Wal, Prior::Missing,
                        0, "", "wal"},
        CombinationCase{"CreateWalRollback", Access::ReadWriteCreate, Journal::Wal,
                        Prior::RollbackJournal, 0, "", "wal"},
        CombinationCase{"CreateWalWal", Access::ReadWriteCreate, Journal::Wal, Prior::Wal, 0, "",
                        "wal"},
        CombinationCase{"WriteDefaultMissing", Access::ReadWrite, Journal::Default, Prior::Missing,
                        14, cannotOpen, ""},
        CombinationCase{"WriteDefaultRollback", Access::ReadWrite, Journal::Default,
                        Prior::RollbackJournal, 0, "", "delete"},
        CombinationCase{"WriteDefaultWal", Access::ReadWrite, Journal::Default, Prior::Wal, 0, "",
                        "wal"},
        CombinationCase{"WriteWalMissing", Access::ReadWrite, Journal::Wal, Prior::Missing, 14,
                        cannotOpen, ""},
        CombinationCase{"WriteWalRollback", Access::ReadWrite, Journal::Wal, Prior::RollbackJournal,
                        0, "", "wal"},
        CombinationCase{"WriteWalWal", Access::ReadWrite, Journal::Wal, Prior::Wal, 0, "", "wal"},
        CombinationCase{"ReadDefaultMissing", Access::ReadOnly, Journal::Default, Prior::Missing,
                        14, cannotOpen, ""},
        CombinationCase{"ReadDefaultRollback", Access::ReadOnly, Journal::Default,
                        Prior::RollbackJournal, 0, "", "delete"},
        CombinationCase{"ReadDefaultWal", Access::ReadOnly, Journal::Default, Prior::Wal, 0, "",
                        "wal"},
        CombinationCase{"ReadWalMissing", Access::ReadOnly, Journal::Wal, Prior::Missing, 14,
                        cannotOpen, ""},
        // Switching would write the file.
        CombinationCase{"ReadWalRollback", Access::ReadOnly, Journal::Wal, Prior::RollbackJournal,
                        8, readOnly, ""},
        CombinationCase{"ReadWalWal", Access::ReadOnly, Journal::Wal, Prior::Wal, 0, "", "wal"}),
    quor::test::CaseName());

// Opens that fail for a reason of their own; both options forms say so and leave the File
// Closed.
struct RefusalCase {
    const char* name;
    std::string path;  // below the test's directory, unless it starts with ':'
    Journal journal;
    int code;
    std::string message;
};

class SqlOpenRefusalTest : public quor::test::CaseTest<RefusalCase> {};

TEST_P(SqlOpenRefusalTest, OpenSaysWhyAndTheFileStaysClosed) {
    const RefusalCase& refusal = GetParam();
    quor::test::TempDirectory directory;
    // The name of an in-memory database must reach SQLite as it is, not joined to a folder.
    // front() needs a path that is not empty; the empty path is tested separately below, as it
    // throws.
    const fs::path path =
        refusal.path.front() == ':' ? fs::path(refusal.path) : directory / refusal.path;
    OpenOptions options;
    options.journal = refusal.journal;

    File file;
    const Status opened = file.open(path, options);
    EXPECT_EQ(opened.iErrorCodeGet(), refusal.code);
    EXPECT_EQ(opened.sErrorMessageGet(), refusal.message);
    EXPECT_FALSE(file.isOpened());
    EXPECT_TRUE(file.dbFile().empty());
    // Nothing may be left behind, such as a file named "a" from the path cut at its NUL, or the
    // missing folder.
    EXPECT_EQ(directory.entryCount(), 0u);
    // The same File is used again on purpose: on one that was still open this call would throw
    // "Double open." instead of returning false.
    EXPECT_FALSE(file.boOpen(path, options));
    EXPECT_TRUE(file.open(directory / "good.db").boSuccess()) << "the File is not reusable";
}

// The length 6 counts the NUL inside "a\0b.db"; without it the string would end after the first
// letter.
INSTANTIATE_TEST_SUITE_P(Reasons, SqlOpenRefusalTest,
                         ::testing::Values(RefusalCase{"MissingFolder", "missing/parts.db",
                                                       Journal::Default, 14, cannotOpen},
                                           RefusalCase{"NulInThePath", std::string("a\0b.db", 6),
                                                       Journal::Default, 14,
                                                       "The path holds a NUL character."},
                                           RefusalCase{"WalInMemory", ":memory:", Journal::Wal, 14,
                                                       "WAL is not available for this database."}),
                         quor::test::CaseName());

// A plain TEST shares the suite name but not the fixture above, so it runs once and has no
// GetParam().
TEST(SqlOpenRefusalTest, MisuseIsThrownAsBoOpenThrowsIt) {
    quor::test::TempDirectory directory;
    File file;
    EXPECT_THAT([&] { static_cast<void>(file.open(fs::path())); },
                ThrowsMessage<quor::exception>(StrEq("Assertion failed: Invalid file.")));
    ASSERT_TRUE(file.open(directory / "a.db").boSuccess());
    EXPECT_THAT([&] { static_cast<void>(file.open(directory / "b.db")); },
                ThrowsMessage<quor::exception>(StrEq("Double open.")));
    // The refused second open leaves the first connection in place, and the single directory entry
    // shows that b.db was not created.
    EXPECT_EQ(file.dbFile(), directory / "a.db");
    EXPECT_EQ(directory.entryCount(), 1u);
}

// The switch to WAL needs the file to itself for a moment; without a busy timeout the open
// gives up at once and leaves the other connection's work alone.
TEST(SqlOpenRefusalTest, WalWhileAnotherConnectionWritesFailsAsLocked) {
    quor::test::TempDirectory directory;
    const fs::path path = directory / "shared.db";
    // Rollback mode makes the later request for WAL a real switch, which has to take locks.
    makeDatabase(path, "DELETE");
    File writer;
    ASSERT_TRUE(writer.boOpen(path));
    {
        // The guard ends the transaction when the block closes, so the error text and the row
        // count are read after it.
        const quor::ScopeGuard transaction = writer.createTransaction();
        // The INSERT takes the write lock that the switch to WAL runs into, and the lock is held
        // until the block ends.
        ASSERT_TRUE(writer.Execute<Result>("INSERT INTO t VALUES('held')").boSuccess());
        OpenOptions options;
        options.journal = Journal::Wal;
        File file;
        const Status opened = file.open(path, options);
        EXPECT_EQ(opened.iErrorCodeGet(), 5);
        EXPECT_EQ(opened.sErrorMessageGet(), "database is locked");
        EXPECT_FALSE(file.isOpened());
    }
    EXPECT_TRUE(writer.sTransactionErrorGet().empty()) << writer.sTransactionErrorGet();
    // The row 'kept' and the row 'held' make 2: the writer's transaction was committed despite the
    // failed open.
    EXPECT_EQ(single(writer, "SELECT count(*) FROM t"), "2");
    EXPECT_EQ(single(writer, "PRAGMA journal_mode"), "delete");
}

#if !defined(_WIN32)
// The WAL files cannot be made in a folder that the user may not write.
TEST(SqlOpenRefusalTest, WalInAReadOnlyFolderFailsAndWritesNothing) {
    quor::test::TempDirectory directory;
    const fs::path folder = directory / "readonly";
    fs::create_directory(folder);
    const fs::path path = folder / "parts.db";
    // The database has to be made while the folder is still writable.
    makeDatabase(path, "DELETE");
    const std::optional<std::string> bytes = contents(path);
    // The file itself is writable for all users, so a refusal can come from the folder alone.
    fs::permissions(path, fs::perms::all);
    // Owner and others may list and enter the folder but not create files in it. The bits for
    // others serve the run as user nobody.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // Kept as a lambda because it runs either in this process or, for root, in a child process
    // under another user.
    const auto check = [&] {
        OpenOptions options;
        options.journal = Journal::Wal;
        File file;
        const Status opened = file.open(path, options);
        // 1544 is 6 * 256 + 8: the low byte is the plain read-only code 8, which is why the text
        // is the same as for that code.
        EXPECT_EQ(opened.iErrorCodeGet(), 1544);  // SQLITE_READONLY_DIRECTORY
        EXPECT_EQ(opened.sErrorMessageGet(), readOnly);
        EXPECT_FALSE(file.isOpened());
    };
    // Root is not bound by permission bits, so under root the open would succeed and the check has
    // to run as another user.
    if (geteuid() == 0) {
        if (const auto closed = quor::test::closedToNobody(directory.path())) {
            GTEST_SKIP() << "user nobody cannot enter " << *closed << " (set TMPDIR)";
        }
        // User nobody needs search permission on the test's directory to reach the folder inside
        // it.
        fs::permissions(directory.path(), fs::perms::others_exec, fs::perm_options::add);
        // EXPECT_EXIT runs its statement in a child process, so this process stays root for the
        // checks that follow.
        EXPECT_EXIT(quor::test::exitAsNobodyAfter(check), ::testing::ExitedWithCode(0), "");
    } else {
        check();
    }
    // The listing shows that no WAL or journal file was left beside the database.
    EXPECT_EQ(names(folder), std::set<std::string>{"parts.db"});
    EXPECT_EQ(contents(path), bytes);
    // Deleting parts.db needs write permission on its folder, so the owner gets it back before the
    // directory goes out of scope. The skip above returns earlier, but as root, whom the bits do
    // not hold back.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}
#endif

}  // namespace
