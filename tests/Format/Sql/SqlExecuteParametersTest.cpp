// File::Execute with bound parameters: one statement, values bound by SQLite's numbering, the
// refusals, and the statements the File keeps for reuse.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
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
using Values = std::vector<Value>;

// Gives each test an open File and an empty two-column table t.
class SqlExecuteParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        // The columns have no declared type, so SQLite applies no conversion and each value keeps
        // the kind it was bound as. The typeof checks depend on this.
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a, b)").boSuccess());
    }

    // Read with parameters, as the text form would cut a value at a NUL character.
    Rows contentOfT() const {
        // Ordering by rowid gives the rows in the order they were inserted. The empty list selects
        // the overload with parameters.
        return file.Execute<Result>("SELECT a, b FROM t ORDER BY rowid", {}).result();
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "parameters.db";
    File file;
};

// A value, the text it must read back as, and the name SQLite's typeof gives its kind.
struct ValueCase {
    const char* name;
    Value value;
    std::string cell;
    const char* type;
};
class SqlExecuteValueTest : public SqlExecuteParametersTest,
                            public ::testing::WithParamInterface<quor::test::Named<ValueCase>> {};

// Each value is stored as the kind it is, with all its bytes, and comes back whole.
TEST_P(SqlExecuteValueTest, ValueIsStoredAsItsKindAndComesBackWhole) {
    const ValueCase& test = GetParam();
    // The bare ? becomes parameter 1 and ?1 names it again, so a single value fills both places
    // and typeof sees exactly what is stored.
    const Result insert = file.Execute<Result>("INSERT INTO t VALUES(?, typeof(?1))", {test.value});
    ASSERT_TRUE(insert.boSuccess()) << insert.sErrorMessageGet();

    EXPECT_EQ(contentOfT(), (Rows{{test.cell, test.type}}));
    // IS also matches NULL, where = would find no row for the Null case. The cast makes length
    // count bytes, including those after a NUL: "a\0b" gives 3.
    const std::string select = "SELECT a, length(CAST(a AS BLOB)) FROM t WHERE a IS ?";
    const Result found = file.Execute<Result>(select, Values{test.value});
    // The length of NULL is NULL and reads as "", whereas empty text has length 0 and reads as
    // "0". Index 0, the null alternative, tells these two apart, since both have an empty cell.
    EXPECT_EQ(found.result(), (Rows{{test.cell, test.cell.empty() && test.value.index() == 0
                                                    ? ""
                                                    : std::to_string(test.cell.size())}}));
    // The query has two columns; this record keeps the first of each row.
    EXPECT_EQ(file.Execute<ResultSingleColumn>(select, {test.value}).result(), Texts{test.cell});
}

// The Sql case would close its literal and drop the table if it were pasted into the text.
// NulInside gives its length explicitly because a plain literal would end at the NUL, and the
// bytes of InvalidUtf8 must come back without being repaired.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlExecuteValueTest,
    ::testing::Values(
        ValueCase{"Null", nullptr, "", "null"},
        ValueCase{"Integer", std::int64_t{42}, "42", "integer"},
        ValueCase{"LargestInteger", std::numeric_limits<std::int64_t>::max(), "9223372036854775807",
                  "integer"},
        ValueCase{"SmallestInteger", std::numeric_limits<std::int64_t>::min(),
                  "-9223372036854775808", "integer"},
        ValueCase{"Real", 2.5, "2.5", "real"}, ValueCase{"Quote", "O'Brien", "O'Brien", "text"},
        ValueCase{"Sql", "x'); DROP TABLE t; --", "x'); DROP TABLE t; --", "text"},
        ValueCase{"EmptyText", "", "", "text"},
        ValueCase{"NulInside", std::string("a\0b", 3), std::string("a\0b", 3), "text"},
        ValueCase{"InvalidUtf8", "\xff\xfe\xc3", "\xff\xfe\xc3", "text"},
        ValueCase{"HugeText", std::string(3'000'000, 'x'), std::string(3'000'000, 'x'), "text"}),
    quor::test::CaseName());

// A braced list binds the caller's own values, its temporaries included, with all their bytes.
TEST_F(SqlExecuteParametersTest, ValuesOfEveryKindBuildOneList) {
    // A Value that already exists, mixed below with temporaries that live only until the end of
    // the call.
    const Value heldBlob = Blob{std::byte{'x'}, std::byte{0}};
    // The default string_view has a null data pointer and the default Blob has no bytes, yet
    // neither may turn into SQL NULL.
    const Result insert = file.Execute<Result>(
        "INSERT INTO t VALUES(?, ?), (?, ?), (?, ?), (?, ?), (?, ?)",
        {nullptr, 42, 2.5, "O'Brien", std::string("a\0b", 3), std::string_view(),
         Blob{std::byte{0}, std::byte{'y'}}, Blob(), heldBlob, Value("held")});
    ASSERT_TRUE(insert.boSuccess()) << insert.sErrorMessageGet();
    EXPECT_EQ(contentOfT(), (Rows{{"", "42"},
                                  {"2.5", "O'Brien"},
                                  {std::string("a\0b", 3), ""},
                                  {std::string("\0y", 2), ""},
                                  {std::string("x\0", 2), "held"}}));
    // NULL, empty text and an empty blob all read back as "", so the comparison above cannot tell
    // them apart. Column b of row 3 came from the string_view and that of row 4 from the empty
    // Blob.
    EXPECT_EQ(file.Execute<Result>("SELECT typeof(b) FROM t WHERE rowid IN (3, 4)", {}).result(),
              (Rows{{"text"}, {"blob"}}));
}

// SQLite numbers the parameters: a bare ? takes the next number, ?NNN its own, and a name the
// number of its first appearance.
TEST_F(SqlExecuteParametersTest, EachValueGoesToTheParameterOfItsPosition) {
    EXPECT_EQ(file.Execute<Result>("SELECT ?, ?, :name, @at, $dollar", {1, 2, 3, 4, 5}).result(),
              (Rows{{"1", "2", "3", "4", "5"}}));
    // The highest number is 3, so three values are needed although only two are used; "two" is
    // bound nowhere visible.
    EXPECT_EQ(file.Execute<Result>("SELECT ?3, ?1", {"one", "two", "three"}).result(),
              (Rows{{"three", "one"}}));
    // :x is parameter 1 in both places, the first ? is 2 and the last one 3, so three values fill
    // four columns.
    EXPECT_EQ(file.Execute<Result>("SELECT :x, ?, :x, ?", {"x", "second", "third"}).result(),
              (Rows{{"x", "second", "x", "third"}}));
}

TEST_F(SqlExecuteParametersTest, OneStatementMayEndInWhiteSpaceCommentsAndOneSemicolon) {
    // Whatever follows the first semicolon may not count as a second statement, be it white space,
    // a comment or, in the last text, another semicolon.
    for (const char* sql :
         {"SELECT ?", "SELECT ?;", "SELECT ?; ", "SELECT ? -- a comment", "SELECT ?; /* a */\n",
          "  SELECT ?\n;\n", "SELECT ?;\t\f\r\n", "SELECT ?;;"}) {
        const Result record = file.Execute<Result>(sql, {7});
        EXPECT_TRUE(record.boSuccess()) << sql << ": " << record.sErrorMessageGet();
        EXPECT_EQ(record.result(), Rows{{"7"}}) << sql;
    }
}

// A text with its values, and the exact message that must come back in place of rows.
struct RefusalCase {
    const char* name;
    std::string sql;
    Values parameters;
    std::string message;
};
class SqlExecuteRefusalTest : public SqlExecuteParametersTest,
                              public ::testing::WithParamInterface<quor::test::Named<RefusalCase>> {
};

TEST_P(SqlExecuteRefusalTest, RefusedTextRunsNothing) {
    const RefusalCase& test = GetParam();
    // This row is the bait: most cases start with a DELETE that would remove it if any part of the
    // text ran before the refusal.
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES('kept', 1)").boSuccess());
    // The row count is passed in separately because the parameter is the common base type, while
    // the rows are read from the concrete records.
    const auto refused = [&](const ResultBase& record, std::size_t rows) {
        EXPECT_FALSE(record.boSuccess());
        EXPECT_EQ(record.sErrorMessageGet(), test.message);
        EXPECT_EQ(rows, 0u);
    };
    // Twice, so that a refused statement is neither kept nor found the second time.
    for (int round = 0; round < 2; ++round) {
        const Result plain = file.Execute<Result>(test.sql, test.parameters);
        refused(plain, plain.result().size());
        const ResultSingleColumn single =
            file.Execute<ResultSingleColumn>(test.sql, test.parameters);
        refused(single, single.result().size());
        const ResultWithColumns named = file.Execute<ResultWithColumns>(test.sql, test.parameters);
        refused(named, named.result().size());
        EXPECT_TRUE(named.columns().empty());
    }
    // Holds after two rounds with three record types each, so none of the six attempts changed the
    // table.
    EXPECT_EQ(contentOfT(), (Rows{{"kept", "1"}}));
}

const std::string noStatement = "The SQL text holds no statement.";
const std::string severalStatements = "The SQL text holds more than one statement.";

// NumberedGap needs three values because the count is the highest number, not how many parameters
// appear. RepeatedName needs one, as :v is the same parameter twice. SecondStatementBroken reports
// several statements rather than a syntax error, so the surplus text matters more than whether it
// would compile.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SqlExecuteRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyText", "", {}, noStatement},
        RefusalCase{"OnlyAComment", "  -- nothing\n/* here */", {}, noStatement},
        RefusalCase{"OnlyASemicolon", ";", {}, noStatement},
        RefusalCase{"TwoStatements",
                    "DELETE FROM t; INSERT INTO t VALUES(?, ?)",
                    {1, 2},
                    severalStatements},
        RefusalCase{"SecondStatementBroken", "DELETE FROM t; SELEC", {}, severalStatements},
        RefusalCase{"TooFewValues",
                    "DELETE FROM t WHERE a = ? OR b = ?",
                    {1},
                    "Wrong number of parameters: 1 given, the statement takes 2."},
        RefusalCase{"TooManyValues",
                    "DELETE FROM t WHERE a = ?",
                    {1, 2},
                    "Wrong number of parameters: 2 given, the statement takes 1."},
        RefusalCase{"ValuesForNone",
                    "DELETE FROM t",
                    {"kept"},
                    "Wrong number of parameters: 1 given, the statement takes 0."},
        RefusalCase{"NumberedGap",
                    "DELETE FROM t WHERE a = ?1 OR b = ?3",
                    {"kept", 1},
                    "Wrong number of parameters: 2 given, the statement takes 3."},
        RefusalCase{"RepeatedName",
                    "DELETE FROM t WHERE a = :v OR b = :v",
                    {"kept", 1},
                    "Wrong number of parameters: 2 given, the statement takes 1."},
        RefusalCase{
            "RejectedBySqlite", "DELETE FROM missing WHERE a = ?", {1}, "no such table: missing"}),
    quor::test::CaseName());

TEST_F(SqlExecuteParametersTest, TextEndsAtItsFirstNul) {
    // The length keeps what follows the NUL in the string: 26 characters of INSERT, the NUL, 14
    // for the rest and the literal's own terminator make 42. The call succeeds, so the part after
    // the first NUL does not count as a second statement.
    const Result record =
        file.Execute<Result>(std::string("INSERT INTO t VALUES(?, 1)\0; DROP TABLE t", 42), {"a"});
    EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
    EXPECT_EQ(contentOfT(), (Rows{{"a", "1"}}));
}

// Runs each test once per record type. The base depends on the template parameter, so its members
// have to be reached through this->.
template <typename Record>
class SqlExecuteParametersRecordTest : public SqlExecuteParametersTest {};
using RecordTypes = ::testing::Types<Result, ResultSingleColumn, ResultWithColumns>;
// The empty third argument fills the macro's variadic part, where a name generator could stand.
TYPED_TEST_SUITE(SqlExecuteParametersRecordTest, RecordTypes, );

TYPED_TEST(SqlExecuteParametersRecordTest, ClosedFileGivesADefaultRecord) {
    this->file.vClose();
    const TypeParam record = this->file.template Execute<TypeParam>("SELECT ?", {1});
    EXPECT_FALSE(record.boSuccess());
    // There is no text to explain the failure, so a caller has to look at boSuccess and cannot go
    // by an empty message.
    EXPECT_EQ(record.sErrorMessageGet(), "");
    EXPECT_TRUE(record.result().empty());
}

// The third row fails while it is computed: the first two stay, with SQLite's error text.
TYPED_TEST(SqlExecuteParametersRecordTest, RowsBeforeAFailureAreKept) {
    // The recursion counts v from 1 to 5. With 3 bound, rows 1 and 2 return v, and at v = 3 the
    // ELSE branch takes the absolute value of the smallest 64-bit integer, which overflows.
    const TypeParam record = this->file.template Execute<TypeParam>(
        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5) "
        "SELECT CASE WHEN v < ? THEN v ELSE abs(-9223372036854775807 - 1) END AS value, 'x' "
        "FROM n",
        {3});
    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "integer overflow");
    if constexpr (std::is_same_v<TypeParam, ResultSingleColumn>) {
        EXPECT_EQ(record.result(), (Texts{"1", "2"}));
    } else {
        EXPECT_EQ(record.result(), (Rows{{"1", "x"}, {"2", "x"}}));
    }
    if constexpr (std::is_same_v<TypeParam, ResultWithColumns>) {
        // The names are there although the run failed. A column without an alias is named after
        // its expression, quotes included.
        EXPECT_EQ(record.columns(), (Texts{"value", "'x'"}));
    }
}

TEST_F(SqlExecuteParametersTest, ColumnNamesComeAlsoWithoutRows) {
    const std::string select = "SELECT a AS first, b FROM t WHERE a = ?";
    // No row matches, so the names must come from the statement itself and not from a first row.
    const ResultWithColumns none = file.Execute<ResultWithColumns>(select, {"absent"});
    EXPECT_TRUE(none.boSuccess());
    EXPECT_TRUE(none.result().empty());
    EXPECT_EQ(none.columns(), (Texts{"first", "b"}));

    // An INSERT without RETURNING has no result columns, so success comes with an empty list of
    // names.
    const ResultWithColumns insert =
        file.Execute<ResultWithColumns>("INSERT INTO t VALUES(?, ?)", {1, 2});
    EXPECT_TRUE(insert.boSuccess());
    EXPECT_TRUE(insert.columns().empty());
}

// More texts than the File keeps, each run again and again with other values: every run binds
// its own values to its own statement.
TEST_F(SqlExecuteParametersTest, ReusedStatementsRunWithTheirOwnValues) {
    for (int round = 0; round < 3; ++round) {
        for (int text = 0; text < 50; ++text) {
            // The number makes each text distinct and shows in the sum: round 2 with text 7 binds
            // 2000 and must give "2007". A mixed-up statement would change the last digits, and a
            // leftover value from an earlier round the thousands or the tag.
            const std::string sql = "SELECT ? + " + std::to_string(text) + ", ?";
            const std::string tag = "round " + std::to_string(round);
            const Result record = file.Execute<Result>(sql, {round * 1000, tag});
            ASSERT_EQ(record.result(), (Rows{{std::to_string(round * 1000 + text), tag}})) << sql;
        }
    }
    // A text and the same text with white space after its ';' are one statement.
    EXPECT_EQ(file.Execute<Result>("SELECT ?;", {1}).result(), Rows{{"1"}});
    EXPECT_EQ(file.Execute<Result>("SELECT ?;  \n", {2}).result(), Rows{{"2"}});
    // The trailing comment makes this text differ from the two before it; it still has to run with
    // its own value.
    EXPECT_EQ(file.Execute<Result>("SELECT ?; -- no longer", {3}).result(), Rows{{"3"}});
}

// A kept statement is prepared again by SQLite when the schema it was made for changes.
TEST_F(SqlExecuteParametersTest, KeptStatementFollowsSchemaChanges) {
    const std::string select = "SELECT * FROM t WHERE a = ?";
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(1, 2)").boSuccess());
    // Runs the text once so that there is a statement to keep before the schema changes.
    EXPECT_EQ(file.Execute<Result>(select, {1}).result(), (Rows{{"1", "2"}}));

    ASSERT_TRUE(file.Execute<Result>("ALTER TABLE t ADD COLUMN c DEFAULT 3").boSuccess());
    // The star has to be expanded anew to include c. A statement still tied to the old schema
    // would give only a and b.
    EXPECT_EQ(file.Execute<ResultWithColumns>(select, {1}).columns(), (Texts{"a", "b", "c"}));

    ASSERT_TRUE(file.Execute<Result>("DROP TABLE t").boSuccess());
    const Result dropped = file.Execute<Result>(select, {1});
    EXPECT_FALSE(dropped.boSuccess());
    EXPECT_EQ(dropped.sErrorMessageGet(), "no such table: t");

    // The new t has a single column. The same text must recover from the failure above and give
    // one cell per row instead of the earlier two.
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(a); INSERT INTO t VALUES(1)").boSuccess());
    EXPECT_EQ(file.Execute<Result>(select, {1}).result(), Rows{{"1"}});
}

// Between uses a kept statement holds no lock: another connection can write, also after a run
// that stopped at a failure, and a transaction guard commits around reused inserts.
TEST_F(SqlExecuteParametersTest, KeptStatementsHoldNoLockAndLetTheFileClose) {
    File other;
    ASSERT_TRUE(other.boOpen(path));
    {
        // The guard commits at the closing brace, and only then can the other connection count 100
        // rows. A hundred runs of one text reuse the same statement inside the transaction.
        const quor::ScopeGuard transaction = file.createTransaction();
        for (int row = 0; row < 100; ++row) {
            ASSERT_TRUE(
                file.Execute<Result>("INSERT INTO t VALUES(?, ?)", {row, "row"}).boSuccess());
        }
    }
    EXPECT_EQ(other.Execute<Result>("SELECT count(*) FROM t").result(), Rows{{"100"}});

    // Rows hold 0 to 99 in column a, so two of them lie below 2.
    EXPECT_EQ(file.Execute<ResultSingleColumn>("SELECT a FROM t WHERE a < ?", {2}).result(),
              (Texts{"0", "1"}));
    // Row 0 still works, as the absolute value of -9223372036854775807 fits. Row 1 reaches the
    // smallest 64-bit integer and overflows, so the run stops in the middle of its scan, where a
    // statement that is not reset would keep its read lock.
    EXPECT_FALSE(
        file.Execute<Result>("SELECT a, abs(-9223372036854775807 - a) FROM t WHERE a > ?", {-5})
            .boSuccess());
    // Needs the write lock, so it would fail if either run above still held a read lock. It
    // removes 50 to 99.
    const Result write = other.Execute<Result>("DELETE FROM t WHERE a >= 50");
    EXPECT_TRUE(write.boSuccess()) << write.sErrorMessageGet();

    // SQLite refuses to close a connection with unfinalized statements.
    EXPECT_NO_THROW(file.vClose());
    // The kept statements belonged to the old connection, so the query below has to be prepared
    // afresh. It finds the 50 rows left by the other connection's delete.
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(file.Execute<Result>("SELECT count(*) FROM t WHERE a >= ?", {0}).result(),
              Rows{{"50"}});
}

}  // namespace
