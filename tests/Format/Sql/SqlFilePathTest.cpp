// Paths are file names: whatever a name holds ("file:", "?", "#", "%", letters beyond ASCII),
// every way of opening it opens the file of exactly that name, relative or absolute, and
// Windows' device names open no device.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Format/Sql/SqlDatabaseAdapter.h"
#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
namespace fs = std::filesystem;

// The ways to open a path; each returns whether the File is Open afterwards.
struct Opener {
    const char* name;
    std::function<bool(File&, const fs::path&)> open;
};

const std::vector<Opener> openers = {
    {"boOpen", [](File& file, const fs::path& path) { return file.boOpen(path); }},
    {"boOpen with options",
     [](File& file, const fs::path& path) { return file.boOpen(path, OpenOptions()); }},
    {"open with WAL",
     [](File& file, const fs::path& path) {
         OpenOptions options;
         options.journal = OpenOptions::Journal::Wal;
         return file.open(path, options).boSuccess();
     }},
};

std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        found.push_back(entry.path().filename().u8string());
    }
    return found;
}

// Runs in the test's directory, so that relative paths land there, and goes back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous;
};

struct PathCase {
    const char* name;
    std::string fileName;  // UTF-8
    bool onWindows;        // whether Windows allows a file of this name: no '?'
};

// What the directory holds once `fileName` was opened. On Windows a ':' after the first part of
// a name makes what follows a stream of the file before it on NTFS; wine, like Linux, keeps the
// whole name.
bool holdsOnly(const std::vector<std::string>& found, const std::string& fileName) {
#if defined(_WIN32)
    if (found == std::vector<std::string>{fileName.substr(0, fileName.find(':'))}) return true;
#endif
    return found == std::vector<std::string>{fileName};
}

class SqlFilePathTest : public quor::test::CaseTest<PathCase> {
protected:
    quor::test::TempDirectory directory;
    const fs::path name = fs::u8path(GetParam().fileName);
};

TEST_P(SqlFilePathTest, EveryFormOpensTheFileOfThatNameRelativeAndAbsolute) {
#if defined(_WIN32)
    const bool opens = GetParam().onWindows;
#else
    const bool opens = true;
#endif
    const WorkingFolder inDirectory(directory.path());
    int written = 0;
    for (const fs::path& path : {name, directory / name}) {
        for (const Opener& opener : openers) {
            SCOPED_TRACE(path.u8string() + " through " + opener.name);
            File file;
            ASSERT_EQ(opener.open(file, path), opens);
            if (!opens) {
                EXPECT_TRUE(file.dbFile().empty());
                continue;
            }
            EXPECT_EQ(file.dbFile().native(), path.native());
            ASSERT_TRUE(file.Execute<Result>("CREATE TABLE IF NOT EXISTS t(a);"
                                             "INSERT INTO t VALUES(1)")
                            .boSuccess());
            ++written;
        }
        EXPECT_EQ(SqlDatabaseAdapter(path).isOpen(), opens);
    }
    if (!opens) {
        EXPECT_TRUE(entries(directory.path()).empty());
    } else {
        EXPECT_TRUE(holdsOnly(entries(directory.path()), GetParam().fileName))
            << ::testing::PrintToString(entries(directory.path()));
        File reader;
        ASSERT_TRUE(reader.boOpen(directory / name));
        EXPECT_EQ(reader.Execute<Result>("SELECT count(*) FROM t").result(),
                  (std::vector<std::vector<std::string>>{{std::to_string(written)}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SqlFilePathTest,
    ::testing::Values(
        // Read as URIs, these would open parts.db, or memory, read-only or without locks.
        PathCase{"FileScheme", "file:parts.db", true},
        PathCase{"InMemoryQuery", "file:parts.db?mode=memory", false},
        PathCase{"ReadOnlyQuery", "file:parts.db?mode=ro&cache=shared", false},
        PathCase{"LockingOffQuery", "file:parts.db?nolock=1&vfs=unix-none", false},
        PathCase{"ImmutableQuery", "file:parts.db?immutable=1", false},
        PathCase{"Fragment", "file:parts.db#main", true},
        PathCase{"PercentEscape", "file:parts%2Edb", true},
        PathCase{"UpperCaseScheme", "FILE:parts.db", true},
        PathCase{"NonAsciiScheme", u8"file:St\u00fcckliste.db", true},
        PathCase{"QuestionMark", "parts.db?mode=ro", false}, PathCase{"Hash", "parts#1.db", true},
        PathCase{"Percent", "parts%20list.db", true},
        PathCase{"NonAscii", u8"St\u00fcckliste-\u90e8\u54c1.db", true}),
    quor::test::CaseName());

// Paths that Windows resolves to a device, and paths close to them, relative to the test's
// directory. Backslashes separate the parts on Windows and are part of the name elsewhere.
struct DeviceCase {
    const char* name;
    std::string fileName;
    bool device;  // on Windows
    // The file Windows creates for a path that names none, when it drops parts of `fileName`.
    std::string windowsFile = {};
};

class SqlFileDeviceNameTest : public quor::test::CaseTest<DeviceCase> {
protected:
    quor::test::TempDirectory directory;
};

TEST_P(SqlFileDeviceNameTest, WindowsDevicesAreRefusedElsewhereTheyAreFiles) {
    const DeviceCase& device = GetParam();
#if defined(_WIN32)
    const bool opens = !device.device;
    const std::string created = device.windowsFile.empty() ? device.fileName : device.windowsFile;
#else
    const bool opens = true;
    const std::string& created = device.fileName;
#endif
    const WorkingFolder inDirectory(directory.path());
    const fs::path name = fs::u8path(device.fileName);
    for (const fs::path& path : {name, directory / name}) {
        for (const Opener& opener : openers) {
            SCOPED_TRACE(path.u8string() + " through " + opener.name);
            File file;
            EXPECT_EQ(opener.open(file, path), opens);
        }
        EXPECT_EQ(SqlDatabaseAdapter(path).isOpen(), opens);
        File file;
        const Status opened = file.open(path);
        EXPECT_EQ(opened.iErrorCodeGet(), opens ? 0 : 14);
        EXPECT_EQ(opened.sErrorMessageGet(), opens ? "" : "The path names a device, not a file.");
    }
    EXPECT_EQ(entries(directory.path()),
              opens ? std::vector<std::string>{created} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, SqlFileDeviceNameTest,
    ::testing::Values(
        DeviceCase{"Nul", "NUL", true}, DeviceCase{"NulWithExtension", "nul.db", true},
        DeviceCase{"Console", "CON", true}, DeviceCase{"SpaceBeforeExtension", "Con .txt", true},
        DeviceCase{"Printer", "PRN.db", true}, DeviceCase{"Auxiliary", "aux", true},
        DeviceCase{"SerialPort", "COM1", true}, DeviceCase{"LastSerialPort", "com9.db", true},
        DeviceCase{"ParallelPort", "LPT1.tar.gz", true}, DeviceCase{"ConsoleInput", "CONIN$", true},
        DeviceCase{"LongerName", "NULL.db", false}, DeviceCase{"TwoDigitPort", "COM10", false},
        DeviceCase{"DeviceNameInside", "nul-parts.db", false},
        DeviceCase{"DeviceNameAsExtension", "parts.nul", false},
        // Windows resolves the path before it looks at its last part.
        DeviceCase{"NulBeforeCurrentFolder", "nul\\.", true},
        DeviceCase{"SerialPortBeforeCurrentFolder", "COM1\\.", true},
        DeviceCase{"AuxiliaryBeforeCurrentFolder", "aux\\.", true},
        DeviceCase{"AuxiliaryAfterParentFolder", "x\\..\\aux", true},
        DeviceCase{"PrinterBeforeParentFolder", "prn\\x\\..", true},
        DeviceCase{"TrailingSeparator", "nul\\", true},
        DeviceCase{"TrailingSeparators", "lpt1\\.\\\\", true},
        DeviceCase{"TrailingDotsAndSpaces", "con. . ", true},
        DeviceCase{"TrailingSpaceAfterCurrentFolder", "nul\\. ", true},
        DeviceCase{"DeviceFolderLeftAgain", "aux\\..\\parts.db", false, "parts.db"},
        DeviceCase{"CurrentFolderFirst", ".\\parts.db", false, "parts.db"},
        DeviceCase{"TrailingDotAndSpace", "parts.db. ", false, "parts.db"}),
    quor::test::CaseName());

// The path that dbFile() gives back opens the same file again, as it is or as UTF-8 through
// u8path. Its string() does not on Windows: there it is UTF-8, while a path made from a
// std::string reads each byte as one character (U+0000 to U+00FF; after setlocale, a character
// of the ANSI code page).
TEST(SqlFileDbFileTest, GivesTheFileBackAsAPathOrAsUtf8NotAsANarrowStringOnWindows) {
    quor::test::TempDirectory directory;
    File first;
    ASSERT_TRUE(first.boOpen(directory / fs::u8path(u8"St\u00fcckliste.db")));
    ASSERT_TRUE(first.Execute<Result>("CREATE TABLE t(a)").boSuccess());
    for (const fs::path& again : {first.dbFile(), fs::u8path(first.dbFile().u8string())}) {
        File second;
        ASSERT_TRUE(second.boOpen(again));
        EXPECT_TRUE(second.Execute<Result>("SELECT a FROM t").boSuccess());
    }
    File narrow;
    ASSERT_TRUE(narrow.boOpen(first.dbFile().string()));
#if defined(_WIN32)
    EXPECT_FALSE(narrow.Execute<Result>("SELECT a FROM t").boSuccess());
    EXPECT_EQ(entries(directory.path()).size(), 2U);
#else
    EXPECT_TRUE(narrow.Execute<Result>("SELECT a FROM t").boSuccess());
#endif
}

}  // namespace
