// An SQLite that does not take a connection setting of the open options, as one older than the
// setting does. The executable defines sqlite3_db_config itself, which the dynamic linker
// prefers to SQLite's own, also for the calls made from inside libQuorSql; it forwards to the
// real function unless a test names the setting to refuse. Only the library calls it, always
// with an int value and an int pointer for the value read back.

#include <dlfcn.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

int refusedSetting = -1;

}  // namespace

// Visible, although the project builds with hidden visibility, for the libraries to bind to it.
extern "C" __attribute__((visibility("default"))) int sqlite3_db_config(sqlite3* connection,
                                                                        int setting, ...) {
    va_list arguments;
    va_start(arguments, setting);
    const int value = va_arg(arguments, int);
    int* const now = va_arg(arguments, int*);
    va_end(arguments);
    // An SQLite that knows no such setting answers so and leaves the value read back alone.
    if (setting == refusedSetting) return SQLITE_ERROR;
    using Real = int (*)(sqlite3*, int, ...);
    static const Real real = [] {
        void* symbol = dlsym(RTLD_NEXT, "sqlite3_db_config");
        if (symbol == nullptr) std::abort();
        Real function;
        static_assert(sizeof function == sizeof symbol);
        std::memcpy(&function, &symbol, sizeof symbol);
        return function;
    }();
    return real(connection, setting, value, now);
}

namespace {

using namespace quor::db::sql;

struct RefusedCase {
    const char* name;
    int setting;
};

class SqlOpenFaultTest : public quor::test::CaseTest<RefusedCase> {
protected:
    void TearDown() override { refusedSetting = -1; }
};

TEST_P(SqlOpenFaultTest, ARefusedSettingFailsTheOpenAndLeavesTheFileClosed) {
    quor::test::TempDirectory directory;
    const auto path = directory / "parts.db";
    File file;
    refusedSetting = GetParam().setting;
    const Status opened = file.open(path);
    EXPECT_EQ(opened.iErrorCodeGet(), SQLITE_ERROR);
    EXPECT_EQ(opened.sErrorMessageGet(), "SQLite refused a setting of the open options.");
    EXPECT_FALSE(file.isOpened());
    EXPECT_TRUE(file.dbFile().empty());

    refusedSetting = -1;
    EXPECT_TRUE(file.open(path).boSuccess());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SqlOpenFaultTest,
    ::testing::Values(RefusedCase{"DoubleQuotedStrings", SQLITE_DBCONFIG_DQS_DML},
                      RefusedCase{"DoubleQuotedStringsInTheSchema", SQLITE_DBCONFIG_DQS_DDL},
                      RefusedCase{"ForeignKeys", SQLITE_DBCONFIG_ENABLE_FKEY}),
    quor::test::CaseName());

}  // namespace
