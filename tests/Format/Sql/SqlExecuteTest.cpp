/*
 * Runs SQL text through File::Execute and compares what comes back in three record types: rows,
 * column names where kept, success flag and SQLite's error text. The fixture opens a new database
 * in a temporary directory and gives table t two rows, so a test starts from known data. Typed
 * tests repeat one check per record type, and value-parameterized tests send a single expression
 * through the three types. The plain tests at the end deal with long results and with text that
 * holds several statements, an error or a zero byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;
using Texts = std::vector<std::string>;

// A ResultWithColumns has no overload of its own, so the typed tests compile only while it
// converts to one of these two records.
std::size_t rowCount(const Result& record) {
    return record.result().size();
}
std::size_t rowCount(const ResultSingleColumn& record) {
    return record.result().size();
}
// Fallback for records without their own overload: the empty list lets typed tests check column
// names without branching on the type. A ResultWithColumns matches the overload below exactly,
// which beats the conversion to the base.
Texts columnsOf(const ResultBase&) {
    return {};
}
Texts columnsOf(const ResultWithColumns& record) {
    return record.columns();
}

class SqlExecuteTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a half-made database.
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(directory / "execute.db"));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a INTEGER, b TEXT);"
                                         "INSERT INTO t VALUES(1, 'one'), (2, 'two')")
                        .boSuccess());
    }

    // Members are destroyed in reverse order, so the connection goes before the directory that
    // holds its database.
    quor::test::TempDirectory directory;
    File file;
};

// What all three records share: which rows arrive and how failures look.
template <typename Record>
class SqlExecuteRecordTest : public SqlExecuteTest {};
using RecordTypes = ::testing::Types<Result, ResultSingleColumn, ResultWithColumns>;
TYPED_TEST_SUITE(SqlExecuteRecordTest, RecordTypes, );

TYPED_TEST(SqlExecuteRecordTest, ClosedFileGivesADefaultRecordWithoutRunningAnything) {
    // Covers both ways to be closed: never opened, and opened then closed. In the second case t
    // really has rows, so an empty record shows that the SELECT did not run.
    const File neverOpened;
    this->file.vClose();
    for (const File* closed : std::initializer_list<const File*>{&neverOpened, &this->file}) {
        const TypeParam record = closed->Execute<TypeParam>("SELECT * FROM t");
        EXPECT_FALSE(record.boSuccess());
        EXPECT_EQ(record.sErrorMessageGet(), "");
        EXPECT_EQ(rowCount(record), 0u);
        EXPECT_TRUE(columnsOf(record).empty());
    }
}

TYPED_TEST(SqlExecuteRecordTest, TextWithoutResultRowsSucceedsEmpty) {
    // The texts share one database, so the INSERT leaves a third row behind; a > 100 still matches
    // nothing because the largest a is then 3. The last two texts contain no statement at all,
    // which counts as success.
    for (const char* sql : {"CREATE TABLE u(a)", "INSERT INTO t VALUES(3, 'three')",
                            "SELECT * FROM t WHERE a > 100", "", "  -- a comment only"}) {
        const TypeParam record = this->file.template Execute<TypeParam>(sql);
        EXPECT_TRUE(record.boSuccess()) << sql;
        EXPECT_EQ(record.sErrorMessageGet(), "") << sql;
        EXPECT_EQ(rowCount(record), 0u) << sql;
        EXPECT_TRUE(columnsOf(record).empty()) << sql;
    }
}

// With this pragma SQLite calls back once with no cells when a SELECT returns no row.
TYPED_TEST(SqlExecuteRecordTest, EmptyResultCallbackAddsNoRow) {
    const TypeParam record = this->file.template Execute<TypeParam>(
        "PRAGMA empty_result_callbacks = 1; SELECT a AS first, b AS second FROM t WHERE 0");
    EXPECT_TRUE(record.boSuccess());
    EXPECT_EQ(rowCount(record), 0u);
    // The names arrive with the callback even though no row does. The if constexpr drops this
    // check from the instantiations for the other records.
    if constexpr (std::is_same_v<TypeParam, ResultWithColumns>) {
        EXPECT_EQ(record.columns(), (Texts{"first", "second"}));
    }
}

TYPED_TEST(SqlExecuteRecordTest, RejectedSqlComesBackWithSqlitesText) {
    const TypeParam record = this->file.template Execute<TypeParam>("SELECT * FROM missing");
    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "no such table: missing");
    EXPECT_EQ(rowCount(record), 0u);
    EXPECT_TRUE(this->file.isOpened());
}

TYPED_TEST(SqlExecuteRecordTest, ANonDatabaseFileOpensButItsSqlIsRejected) {
    const auto garbage = this->directory / "garbage.db";
    // The temporary stream is destroyed at the end of this statement, so the bytes are written out
    // before boOpen sees the file.
    std::ofstream(garbage) << std::string(4096, 'x');
    File other;
    // Opening succeeds because SQLite does not look at the file's header until the first statement
    // needs it.
    ASSERT_TRUE(other.boOpen(garbage));

    const TypeParam record = other.Execute<TypeParam>("SELECT * FROM sqlite_master");

    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "file is not a database");
}

struct CellCase {
    const char* name;
    const char* expression;
    std::string cell;
};
class SqlExecuteCellTest : public SqlExecuteTest,
                           public ::testing::WithParamInterface<quor::test::Named<CellCase>> {};

TEST_P(SqlExecuteCellTest, CellHoldsSqlitesTextFormOfTheValue) {
    const std::string sql = std::string("SELECT ") + GetParam().expression;
    const std::string& cell = GetParam().cell;

    EXPECT_EQ(file.Execute<Result>(sql).result(), Rows{{cell}});
    EXPECT_EQ(file.Execute<ResultSingleColumn>(sql).result(), Texts{cell});
    EXPECT_EQ(file.Execute<ResultWithColumns>(sql).result(), Rows{{cell}});
}

// NULL and empty text both become "", so a record cannot tell them apart. The blob's bytes 41 42
// 43 are taken over as the characters ABC. Text ends at its first zero byte: the three characters
// a, 0, b arrive as "a".
INSTANTIATE_TEST_SUITE_P(
    Values, SqlExecuteCellTest,
    ::testing::Values(CellCase{"Integer", "42", "42"}, CellCase{"Negative", "-7", "-7"},
                      CellCase{"LargestInteger", "9223372036854775807", "9223372036854775807"},
                      CellCase{"Real", "1.5", "1.5"}, CellCase{"Text", "' padded '", " padded "},
                      CellCase{"EmptyText", "''", ""}, CellCase{"Null", "NULL", ""},
                      CellCase{"Blob", "x'414243'", "ABC"},
                      CellCase{"ZeroByteCutsTheText", "'a' || char(0) || 'b'", "a"}),
    quor::test::CaseName());

TEST_F(SqlExecuteTest, EveryRowArrivesInOrderAndSingleColumnKeepsTheFirstCell) {
    // The recursion adds n + 1 while n < 300, so 299 yields the last row, 300. The second column
    // has no alias and is therefore named by its expression text.
    const std::string select =
        "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 300) "
        "SELECT n, 'row number ' || n, NULL AS absent FROM seq";
    Rows rows;
    Texts firsts;
    for (int n = 1; n <= 300; ++n) {
        rows.push_back({std::to_string(n), "row number " + std::to_string(n), ""});
        firsts.push_back(std::to_string(n));
    }

    EXPECT_EQ(file.Execute<Result>(select).result(), rows);
    EXPECT_EQ(file.Execute<ResultSingleColumn>(select).result(), firsts);
    const ResultWithColumns withColumns = file.Execute<ResultWithColumns>(select);
    EXPECT_EQ(withColumns.result(), rows);
    EXPECT_EQ(withColumns.columns(), (Texts{"n", "'row number ' || n", "absent"}));
}

TEST_F(SqlExecuteTest, SeveralStatementsAppendTheirRowsToOneList) {
    // Rows of one list may differ in width: two cells each from t, then one from the second
    // SELECT.
    const Result record = file.Execute<Result>("SELECT a, b FROM t; SELECT 'last'");
    EXPECT_TRUE(record.boSuccess());
    EXPECT_EQ(record.result(), (Rows{{"1", "one"}, {"2", "two"}, {"last"}}));
}

TEST_F(SqlExecuteTest, ColumnNamesComeFromTheFirstSelectThatReturnedARow) {
    // The first SELECT returns no row and so leaves no name. The third adds its row {"4"} under
    // the names b and c, so the names need not fit later rows.
    const ResultWithColumns record = file.Execute<ResultWithColumns>(
        "SELECT 1 AS unused WHERE 0; SELECT 2 AS b, 3 AS c; SELECT 4 AS d");
    EXPECT_TRUE(record.boSuccess());
    EXPECT_EQ(record.columns(), (Texts{"b", "c"}));
    EXPECT_EQ(record.result(), (Rows{{"2", "3"}, {"4"}}));
}

TEST_F(SqlExecuteTest, AFailingStatementKeepsEarlierRowsAndStopsTheText) {
    const Result record = file.Execute<Result>(
        "SELECT 'before'; SELECT * FROM missing; INSERT INTO t VALUES(9, 'x')");

    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "no such table: missing");
    EXPECT_EQ(record.result(), Rows{{"before"}});
    // Shows that the INSERT after the failing statement never ran; count(*) returns a row even
    // when nothing matches, hence "0" and not an empty list.
    EXPECT_EQ(file.Execute<Result>("SELECT count(*) FROM t WHERE a = 9").result(), Rows{{"0"}});
}

TEST_F(SqlExecuteTest, SyntaxErrorInTheFirstStatementRunsNothing) {
    const Result record = file.Execute<Result>("SELEC 1; SELECT 2");
    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "near \"SELEC\": syntax error");
    EXPECT_TRUE(record.result().empty());
}

TEST_F(SqlExecuteTest, SqlTextEndsAtItsFirstNul) {
    // The explicit length keeps the text behind the zero byte in the string: 9 characters, the
    // zero, then 8 more make 18.
    const Result cutBetween = file.Execute<Result>(std::string("SELECT 1;\0SELECT 2", 18));
    EXPECT_TRUE(cutBetween.boSuccess());
    EXPECT_EQ(cutBetween.result(), Rows{{"1"}});

    // Cut inside a literal, what is left is not even valid SQL.
    const Result cutInside = file.Execute<Result>(std::string("SELECT 'ab\0cd'", 14));
    // Of the 14 characters the first 10 remain, SELECT 'ab, whose quote is never closed.
    EXPECT_FALSE(cutInside.boSuccess());
    EXPECT_EQ(cutInside.sErrorMessageGet(), "unrecognized token: \"'ab\"");
}

}  // namespace
