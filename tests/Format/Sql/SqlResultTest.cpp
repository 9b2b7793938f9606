/*
 * Checks the four record classes that carry a success flag, an error message and, except for the
 * base, lists of text. Compile-time assertions fix their inheritance and move-only nature. The
 * typed tests then run once per class, building records with filled() and reading them through
 * Content, to check defaults, moves and the message. Plain tests follow for the setters that take
 * over their argument, and a table of cases fixes the exact text of to_string().
 */
#include "Format/Sql/SqlResult.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "NamedCases.h"
#include "Rows.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;
using Texts = std::vector<std::string>;

// Both moves must also be noexcept, so a class with a single move that may throw fails here.
template <typename Record>
constexpr bool isMoveOnly =
    !std::is_copy_constructible_v<Record> && !std::is_copy_assignable_v<Record> &&
    std::is_nothrow_move_constructible_v<Record> && std::is_nothrow_move_assignable_v<Record>;
static_assert(isMoveOnly<ResultBase> && isMoveOnly<Result> && isMoveOnly<ResultSingleColumn> &&
              isMoveOnly<ResultWithColumns>);
// ResultSingleColumn stays outside Result because its result() is a flat list of strings, not
// rows. The base checks in the typed tests depend on this split.
static_assert(std::is_base_of_v<ResultBase, Result> &&
              std::is_base_of_v<ResultBase, ResultSingleColumn> &&
              std::is_base_of_v<Result, ResultWithColumns> &&
              !std::is_base_of_v<Result, ResultSingleColumn>);
// Without virtual functions there is no virtual destructor, so a derived record must not be
// deleted through a base pointer. Checking ResultWithColumns covers Result too, as virtual
// functions are inherited.
static_assert(!std::is_polymorphic_v<ResultBase> && !std::is_polymorphic_v<ResultWithColumns>);

// The lists each record class holds besides its flag and message, filled and read alike so that
// one set of tests covers all four classes.
template <typename Record>
struct Content;

template <>
struct Content<ResultBase> {
    // With no list to fill, the content is an empty tuple. Two of these always compare equal, so
    // for ResultBase only the flag and message checks carry weight.
    static void fill(ResultBase&, int) {}
    static std::tuple<> get(const ResultBase&) { return {}; }
};

template <>
struct Content<Result> {
    // The variant goes into one cell, so variant 1 gives a1 where variant 2 gives a2, and content
    // left over from another record shows up in a comparison.
    static void fill(Result& record, int variant) {
        record.vResultSet(Rows{{"a" + std::to_string(variant), "b"}, {"c"}});
    }
    // The tuple holds a copy, so a snapshot taken before a move stays intact when the record is
    // emptied.
    static std::tuple<Rows> get(const Result& record) { return {record.result()}; }
};

template <>
struct Content<ResultSingleColumn> {
    static void fill(ResultSingleColumn& record, int variant) {
        record.vResultSet(Texts{"x" + std::to_string(variant), "y"});
    }
    static std::tuple<Texts> get(const ResultSingleColumn& record) { return {record.result()}; }
};

template <>
struct Content<ResultWithColumns> {
    static void fill(ResultWithColumns& record, int variant) {
        record.vResultSet(Rows{{"1", "2"}, {"3" + std::to_string(variant)}});
        record.vSetColumns(Texts{"first", "second" + std::to_string(variant)});
    }
    static std::tuple<Rows, Texts> get(const ResultWithColumns& record) {
        return {record.result(), record.columns()};
    }
};

template <typename Record>
Record filled(bool success, const std::string& message, int variant) {
    Record record;
    record.vSuccessSet(success);
    record.vErrorMessageSet(message);
    Content<Record>::fill(record, variant);
    return record;
}

// Compares with a default record and leaves the flag out on purpose, since a moved-from record
// keeps it.
template <typename Record>
bool holdsNothing(const Record& record) {
    return record.sErrorMessageGet().empty() &&
           Content<Record>::get(record) == Content<Record>::get(Record());
}

template <typename Record>
class ResultRecordTest : public ::testing::Test {};
using RecordTypes = ::testing::Types<ResultBase, Result, ResultSingleColumn, ResultWithColumns>;
TYPED_TEST_SUITE(ResultRecordTest, RecordTypes, );

TYPED_TEST(ResultRecordTest, DefaultReadsAsFailureWithNothingInIt) {
    const TypeParam record;
    EXPECT_FALSE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "");
    // Takes in ResultWithColumns as well, which derives from Result. The branches must be if
    // constexpr, because members such as columns() do not exist in every record type.
    if constexpr (std::is_base_of_v<Result, TypeParam>) {
        EXPECT_TRUE(record.result().empty());
        EXPECT_EQ(record.to_string(), "");
    }
    if constexpr (std::is_same_v<TypeParam, ResultSingleColumn>) {
        EXPECT_TRUE(record.result().empty());
    }
    if constexpr (std::is_same_v<TypeParam, ResultWithColumns>) {
        EXPECT_TRUE(record.columns().empty());
    }
}

TYPED_TEST(ResultRecordTest, MoveConstructionEmptiesTheSourceButKeepsItsFlag) {
    for (const bool success : {true, false}) {
        TypeParam source = filled<TypeParam>(success, "err", 1);
        const auto content = Content<TypeParam>::get(source);

        const TypeParam target(std::move(source));

        EXPECT_EQ(target.boSuccess(), success);
        EXPECT_EQ(target.sErrorMessageGet(), "err");
        EXPECT_EQ(Content<TypeParam>::get(target), content);
        EXPECT_EQ(source.boSuccess(), success);
        // The standard leaves a moved-from string valid but unspecified, so an empty message here
        // is a promise of the record itself.
        EXPECT_TRUE(holdsNothing(source));
    }
}

TYPED_TEST(ResultRecordTest, MoveAssignmentReplacesTheTargetAndEmptiesTheSource) {
    for (const bool success : {true, false}) {
        // The target starts with the opposite flag, a longer message and variant 2, so any part
        // the assignment fails to replace is noticed.
        TypeParam target = filled<TypeParam>(!success, "an earlier message that was long", 2);
        TypeParam source = filled<TypeParam>(success, "err", 1);
        const auto content = Content<TypeParam>::get(source);

        target = std::move(source);

        EXPECT_EQ(target.boSuccess(), success);
        EXPECT_EQ(target.sErrorMessageGet(), "err");
        EXPECT_EQ(Content<TypeParam>::get(target), content);
        EXPECT_EQ(source.boSuccess(), success);
        EXPECT_TRUE(holdsNothing(source));
    }
}

TYPED_TEST(ResultRecordTest, SelfMoveAssignmentChangesNothing) {
    TypeParam record = filled<TypeParam>(true, "err", 1);
    const auto content = Content<TypeParam>::get(record);
    // Moving through a second name keeps compilers from warning about a plain self-move.
    TypeParam& alias = record;

    // An assignment that took the content and then cleared its source without regard to identity
    // would empty the record here.
    record = std::move(alias);

    EXPECT_TRUE(record.boSuccess());
    EXPECT_EQ(record.sErrorMessageGet(), "err");
    EXPECT_EQ(Content<TypeParam>::get(record), content);
}

TYPED_TEST(ResultRecordTest, ErrorMessageIsReplacedByACopyAndMayBeItsOwn) {
    TypeParam record;
    std::string message = "no such table: t";
    record.vErrorMessageSet(message);
    // Changing the caller's string afterwards proves that the record kept its own copy.
    message.clear();
    EXPECT_EQ(record.sErrorMessageGet(), "no such table: t");

    // Source and destination may be the same string here, so a setter that cleared the old message
    // first could lose the text.
    record.vErrorMessageSet(record.sErrorMessageGet());
    EXPECT_EQ(record.sErrorMessageGet(), "no such table: t");

    record.vErrorMessageSet("");
    EXPECT_EQ(record.sErrorMessageGet(), "");
    EXPECT_FALSE(record.boSuccess()) << "the message and the flag are independent";
}

TEST(ResultTest, AddRowAppendsAtTheEndAndEmptiesTheCallersRow) {
    Result record;
    record.vResultSet(Rows{{"first"}});
    std::vector<std::string> row{"a much longer cell than fits inline", "b"};

    record.vAddRow(std::move(row));
    EXPECT_TRUE(row.empty());
    std::vector<std::string> emptyRow;
    // An empty row still counts as a row, so the record ends with three.
    record.vAddRow(std::move(emptyRow));

    EXPECT_EQ(record.result(), (Rows{{"first"}, {"a much longer cell than fits inline", "b"}, {}}));
}

TEST(ResultTest, ResultSetReplacesTheRowsAndEmptiesTheArgument) {
    Result record;
    record.vResultSet(Rows{{"old"}, {"rows"}});
    Rows rows{{"new"}};

    record.vResultSet(std::move(rows));

    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(record.result(), Rows{{"new"}});
}

TEST(ResultSingleColumnTest, AddRowAndResultSetMoveTheValuesIn) {
    ResultSingleColumn record;
    std::string value = "a value longer than the inline buffer";
    record.vAddRow(std::move(value));
    EXPECT_TRUE(value.empty());
    // An empty value is kept as an entry of its own, not skipped.
    record.vAddRow("");
    EXPECT_EQ(record.result(), (Texts{"a value longer than the inline buffer", ""}));

    Texts values{"replacement"};
    record.vResultSet(std::move(values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(record.result(), Texts{"replacement"});
}

TEST(ResultWithColumnsTest, SetColumnsReplacesTheNamesAndEmptiesTheArgument) {
    ResultWithColumns record;
    record.vSetColumns(Texts{"a", "b", "c"});
    Texts names{"x"};

    // Three names give way to one, which shows replacement rather than merging. The record has no
    // rows, so names can be set without them.
    record.vSetColumns(std::move(names));

    EXPECT_TRUE(names.empty());
    EXPECT_EQ(record.columns(), Texts{"x"});
}

struct ToStringCase {
    const char* name;
    bool success;
    Rows rows;
    std::string expected;
};
class ResultToStringTest : public quor::test::CaseTest<ToStringCase> {};

TEST_P(ResultToStringTest, WritesIndexLinesAndCellLines) {
    const ToStringCase& test = GetParam();
    Result record;
    record.vSuccessSet(test.success);
    // The case is const and its rows are needed again below, so the setter gets a temporary copy
    // to move from.
    record.vResultSet(Rows(test.rows));
    EXPECT_EQ(record.to_string(), test.expected);

    // Column names and the message are never written.
    ResultWithColumns withColumns;
    withColumns.vSuccessSet(test.success);
    withColumns.vResultSet(Rows(test.rows));
    withColumns.vSetColumns(Texts{"name"});
    withColumns.vErrorMessageSet("message");
    EXPECT_EQ(withColumns.to_string(), test.expected);
}

// Each row writes its zero-based index, a colon and a space, then one line per cell after a dash
// and two spaces. Rows A, B and an empty one thus give "0: ", "-  A", "-  B" and "1: ". Cells are
// not escaped, so one holding a line break spans two lines. Rows(12) makes twelve empty rows,
// numbered 0 to 11.
INSTANTIATE_TEST_SUITE_P(
    Records, ResultToStringTest,
    ::testing::Values(
        ToStringCase{"NoRows", true, {}, ""},
        ToStringCase{"TwoRowsTheSecondEmpty", true, {{"A", "B"}, {}}, "0: \n-  A\n-  B\n1: \n"},
        ToStringCase{"FailureHidesItsRows", false, {{"A"}, {"B"}}, ""},
        ToStringCase{"CellsWrittenUnchanged",
                     true,
                     {{"", " padded ", "two\nlines", "-  "}},
                     "0: \n-  \n-   padded \n-  two\nlines\n-  -  \n"},
        ToStringCase{"TwelveRowsCountOnPastNine", true, Rows(12),
                     "0: \n1: \n2: \n3: \n4: \n5: \n6: \n7: \n8: \n9: \n10: \n11: \n"},
        ToStringCase{
            "RowsOfDifferentLength", true, {{"1"}, {"2", "3"}}, "0: \n-  1\n1: \n-  2\n-  3\n"}),
    quor::test::CaseName());

}  // namespace
