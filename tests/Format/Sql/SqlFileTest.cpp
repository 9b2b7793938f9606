/*
 * Drives a File against real databases in a temporary folder and checks opening, refusal, closing,
 * reopening and the counters for row ids and changed rows. The fixture hands out a File that is
 * still closed and a path inside the folder. expectClosed spells out the closed state, which must
 * hold before the first open, after vClose and after an open that failed. Derived fixtures feed
 * paths that cannot be opened and row ids of various sizes into the same members. Statements run
 * through Execute or forEachRow serve as proof that a connection works and that data reached the
 * disk.
 */
#include "Format/Sql/SqlFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
namespace fs = std::filesystem;
using quor::test::Rows;

// The build stops if File becomes copyable, since two objects would then stand for one connection.
static_assert(!std::is_copy_constructible_v<File> && !std::is_copy_assignable_v<File>);
// Callers may rely on a handler for std::exception to catch the library's errors too.
static_assert(std::is_base_of_v<std::exception, quor::exception>);

class SqlFileTest : public ::testing::Test {
protected:
    // A closed File has no connection and no path, and its three counters throw instead of
    // returning 0, so a caller can tell "closed" from "nothing inserted yet". StrEq compares the
    // whole message, so rewording it breaks these checks.
    void expectClosed() const {
        EXPECT_FALSE(file.isOpened());
        EXPECT_TRUE(file.dbFile().empty());
        EXPECT_THAT([this] { return file.iLastInsertRowID(); },
                    ThrowsMessage<quor::exception>(StrEq("Db not opened")));
        EXPECT_THAT([this] { return file.iLastInsertRowID64(); },
                    ThrowsMessage<quor::exception>(StrEq("Db not opened")));
        EXPECT_THAT([this] { return file.changes(); },
                    ThrowsMessage<quor::exception>(StrEq("Db not opened")));
    }

    // The order of these members matters: path is built from directory, and file, declared last,
    // is destroyed before the folder it works in.
    quor::test::TempDirectory directory;
    const fs::path path = directory / "test.db";
    File file;
};

TEST(QuorExceptionTest, WhatReturnsAnOwnedCopyOfTheMessage) {
    std::string text = "Could not close database.";
    quor::exception original(text);
    // Clearing the source string would show up in what() if the exception merely pointed at the
    // caller's text.
    text.clear();
    EXPECT_STREQ(original.what(), "Could not close database.");

    // The optional lets the middle copy be destroyed at a chosen moment: survivor is copied from
    // it and must still hold the message after reset.
    std::optional<quor::exception> copy(original);
    const quor::exception survivor(*copy);
    copy.reset();
    EXPECT_STREQ(survivor.what(), "Could not close database.");

    try {
        throw quor::exception("Db not opened");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Db not opened");
    }
}

TEST_F(SqlFileTest, DefaultFileIsClosedAndCloseIsHarmless) {
    expectClosed();
    EXPECT_NO_THROW(file.vClose());
    EXPECT_NO_THROW(file.vClose());
    expectClosed();
    // The deleter is exported; like SQLite's close it takes a null connection.
    EXPECT_NO_THROW(File::SqlClose{}(nullptr));
}

TEST_F(SqlFileTest, OpenCreatesAMissingFileAndKeepsThePath) {
    ASSERT_FALSE(fs::exists(path));

    ASSERT_TRUE(file.boOpen(path));

    EXPECT_TRUE(file.isOpened());
    EXPECT_EQ(file.dbFile(), path);
    EXPECT_TRUE(fs::exists(path));
    // A read-only connection could also report itself open, so a write is tried.
    EXPECT_TRUE(file.Execute<Result>("CREATE TABLE t(a)").boSuccess()) << "not opened writable";
}

TEST_F(SqlFileTest, PathIsStoredAsPassedNeitherAbsoluteNorNormalised) {
    // The working directory belongs to the whole process. Results are therefore gathered first,
    // the File is closed and the old directory restored, and the checks come last.
    const fs::path previous = fs::current_path();
    fs::create_directory(directory / "nested");
    fs::current_path(directory.path());
    // Leads into nested and out again, so it names relative.db in the working directory, while its
    // text differs from both the absolute and the normalised form.
    const fs::path relative = fs::path("nested") / ".." / "relative.db";

    const bool opened = file.boOpen(relative);
    const fs::path stored = file.dbFile();
    file.vClose();
    fs::current_path(previous);

    EXPECT_TRUE(opened);
    // Comparing native() strings is stricter than comparing paths, which goes element by element
    // and ignores, for example, doubled separators.
    EXPECT_EQ(stored.native(), relative.native());
    EXPECT_TRUE(fs::exists(directory / "relative.db"));
}

TEST_F(SqlFileTest, NonAsciiPathOpensTheFileOfThatName) {
    const std::string name = u8"Datenbank-äöü-日本語.db";
    const fs::path unicodePath = directory / fs::u8path(name);

    ASSERT_TRUE(file.boOpen(unicodePath));
    ASSERT_TRUE(
        file.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('kept')").boSuccess());
    file.vClose();

    // Must stop the test if the folder is empty, because the next line dereferences the first
    // directory entry. With one entry, that entry is the database.
    ASSERT_EQ(directory.entryCount(), 1u);
    const fs::path created = fs::directory_iterator(directory.path())->path().filename();
    EXPECT_EQ(created.u8string(), name);
#ifdef _WIN32
    // The name on disk is the UTF-16 one, not its UTF-8 bytes read in the ANSI code page.
    EXPECT_EQ(created.native(), L"Datenbank-\u00e4\u00f6\u00fc-\u65e5\u672c\u8a9e.db");
#endif
    File again;
    ASSERT_TRUE(again.boOpen(unicodePath));
    EXPECT_EQ(again.Execute<Result>("SELECT a FROM t").result(), Rows{{"kept"}});
}

// The path is taken relative to the temporary folder. It is a std::string with its own length so
// that it can carry a NUL.
struct UnopenableCase {
    const char* name;
    std::string path;
};

class SqlFileUnopenableTest
    : public SqlFileTest,
      public ::testing::WithParamInterface<quor::test::Named<UnopenableCase>> {};

TEST_P(SqlFileUnopenableTest, OpenReturnsFalseCreatesNothingAndTheFileStaysReusable) {
    // The temporary stream closes at the end of this statement, so plain.txt exists before the
    // entries are counted and is part of the count in each case.
    std::ofstream(directory / "plain.txt") << "not a folder";
    const std::size_t entries = directory.entryCount();

    EXPECT_FALSE(file.boOpen(directory / GetParam().path));

    expectClosed();
    EXPECT_EQ(directory.entryCount(), entries);
    // The same object is opened again on a good path, which shows that the failed attempt left
    // nothing behind in it.
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.dbFile(), path);
}

// The length 6 covers a, NUL, b, dot, d and b; without it the string would end at the NUL and name
// a file that can be created.
INSTANTIATE_TEST_SUITE_P(
    Paths, SqlFileUnopenableTest,
    ::testing::Values(UnopenableCase{"MissingFolder", "missing-folder/test.db"},
                      UnopenableCase{"BelowAPlainFile", "plain.txt/test.db"},
                      // SQLite would read only "a" and open another file
                      UnopenableCase{"EmbeddedNul", std::string("a\0b.db", 6)}),
    quor::test::CaseName());

#ifdef _WIN32
// Windows keeps paths as UTF-16, where a lone surrogate has no UTF-8 form: the conversion must
// refuse it before SQLite is asked, rather than let SQLite open a file of another name.
struct SurrogateCase {
    const char* name;
    std::wstring fileName;
};

class SqlFileUnpairedSurrogateTest
    : public SqlFileTest,
      public ::testing::WithParamInterface<quor::test::Named<SurrogateCase>> {};

TEST_P(SqlFileUnpairedSurrogateTest, OpenThrowsSystemErrorCreatesNothingAndTheFileStaysReusable) {
    EXPECT_THROW(file.boOpen(directory / GetParam().fileName), std::system_error);

    expectClosed();
    EXPECT_EQ(directory.entryCount(), 0u);
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.dbFile(), path);
}

// A hex escape takes in all hex digits that follow it, so the hyphen after D800 and DC00 is what
// ends the escape. In the third case the high surrogate has nothing after it to pair with.
INSTANTIATE_TEST_SUITE_P(Paths, SqlFileUnpairedSurrogateTest,
                         ::testing::Values(SurrogateCase{"High", L"high-\xD800-name.db"},
                                           SurrogateCase{"Low", L"low-\xDC00-name.db"},
                                           SurrogateCase{"HighAtTheEnd",
                                                         L"high-at-the-end.db\xD83D"}),
                         quor::test::CaseName());
#endif

TEST_F(SqlFileTest, DoubleOpenIsRefusedAndChangesNothing) {
    ASSERT_TRUE(file.boOpen(path));
    const fs::path other = directory / "other.db";

    // Another file, the same file and an empty path all give the same message, so the check for an
    // open File comes before the check of the path: on a closed File the empty path gives a
    // different error.
    for (const fs::path& second : {other, path, fs::path()}) {
        EXPECT_THAT([&] { file.boOpen(second); },
                    ThrowsMessage<quor::exception>(StrEq("Double open.")))
            << second;
    }

    EXPECT_TRUE(file.isOpened());
    EXPECT_EQ(file.dbFile(), path);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(file.Execute<Result>("SELECT 1").boSuccess());
}

TEST_F(SqlFileTest, EmptyPathOnAClosedFileIsInvalidAndChangesNothing) {
    EXPECT_THAT([this] { file.boOpen(fs::path()); },
                ThrowsMessage<quor::exception>(StrEq("Assertion failed: Invalid file.")));
    expectClosed();
    EXPECT_TRUE(file.boOpen(path));
}

TEST_F(SqlFileTest, CloseForgetsConnectionAndPathAndTheFileCanBeOpenedAgain) {
    ASSERT_TRUE(file.boOpen(path));
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES(1)").boSuccess());

    file.vClose();
    expectClosed();
    EXPECT_NO_THROW(file.vClose());
    expectClosed();

    // The row is read through a new connection, so it must have been stored in the file before the
    // close.
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.Execute<Result>("SELECT a FROM t").result(), Rows{{"1"}});
    file.vClose();

    const fs::path other = directory / "other.db";
    ASSERT_TRUE(file.boOpen(other));
    EXPECT_EQ(file.dbFile(), other);
}

TEST_F(SqlFileTest, LastInsertRowIdIsZeroBeforeAnyInsert) {
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.iLastInsertRowID(), 0);
    EXPECT_EQ(file.iLastInsertRowID64(), 0);
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES('x')").boSuccess());
    EXPECT_EQ(file.iLastInsertRowID(), 1);
}

// Each form that runs a statement sets the count; a SELECT leaves it as it was, and a write that
// failed, whose changes were undone, counts none.
TEST_F(SqlFileTest, ChangesCountsTheRowsOfTheLastInsertUpdateOrDelete) {
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.changes(), 0);
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES(1), (2), (3)")
                    .boSuccess());
    EXPECT_EQ(file.changes(), 3);
    // The rows go from 1, 2, 3 to 1, 12, 13 here, so two change. The next update matches nothing
    // and counts 0, and the DELETE with :min = 0 removes all three.
    ASSERT_TRUE(file.Execute<Result>("UPDATE t SET a = a + 10 WHERE a > ?", {1}).boSuccess());
    EXPECT_EQ(file.changes(), 2);
    ASSERT_TRUE(file.Execute<Result>("UPDATE t SET a = 0 WHERE a = 99", {}).boSuccess());
    EXPECT_EQ(file.changes(), 0);
    ASSERT_TRUE(file.forEachRow("DELETE FROM t WHERE a > :min RETURNING a", {{":min", 0}},
                                [](const Row&) { return true; })
                    .boSuccess());
    EXPECT_EQ(file.changes(), 3);
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(5)").boSuccess());
    ASSERT_TRUE(file.Execute<Result>("SELECT * FROM t").boSuccess());
    EXPECT_EQ(file.changes(), 1);
    // 6 goes in first, then 5 breaks the UNIQUE rule against the row inserted above. SQLite undoes
    // the whole statement, 6 included.
    ASSERT_FALSE(file.Execute<Result>("INSERT INTO t VALUES(6), (5)", {}).boSuccess());
    EXPECT_EQ(file.changes(), 0);
}

struct RowIdCase {
    const char* name;
    std::int64_t rowId;
    int narrowed;
};

class SqlFileRowIdTest : public SqlFileTest,
                         public ::testing::WithParamInterface<quor::test::Named<RowIdCase>> {};

// The int result keeps only the low 32 bits; the 64-bit form keeps SQLite's full value.
TEST_P(SqlFileRowIdTest, LastInsertRowIdIsNarrowedTo32Bits) {
    ASSERT_TRUE(file.boOpen(path));
    const std::string insert = "CREATE TABLE t(a); INSERT INTO t(rowid, a) VALUES(" +
                               std::to_string(GetParam().rowId) + ", 'x')";
    ASSERT_TRUE(file.Execute<Result>(insert).boSuccess());

    EXPECT_EQ(file.iLastInsertRowID(), GetParam().narrowed);
    EXPECT_EQ(file.iLastInsertRowID64(), GetParam().rowId);
}

// 2147483648 has only bit 31 set and becomes the smallest int, written as a subtraction because
// its digits alone do not fit an int. 4294967301 is 2^32 + 5, which leaves 5, and the low 32 bits
// of INT64_MAX are all ones, which is -1.
INSTANTIATE_TEST_SUITE_P(RowIds, SqlFileRowIdTest,
                         ::testing::Values(RowIdCase{"Small", 7, 7},
                                           RowIdCase{"Int32Max", 2147483647, 2147483647},
                                           RowIdCase{"AboveInt32Max", 2147483648, -2147483647 - 1},
                                           RowIdCase{"Above32Bits", 4294967301, 5},
                                           RowIdCase{"Int64Max", INT64_MAX, -1}),
                         quor::test::CaseName());

}  // namespace
