/*
 * Pins down how outside text is wrapped into SQL, first as exact strings and then by asking SQLite
 * itself. Text literals double the single quote and identifiers the double quote, each leaving the
 * other kind alone, and both refuse a NUL with an exception. The last test creates, fills and
 * reads tables in a temporary database through quoted names and values.
 */
#include "Format/Sql/SqlQuote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Rows.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;
using ::testing::ThrowsMessage;

TEST(SqlQuoteTest, QuotesAreDoubledInsideTheirOwnKind) {
    EXPECT_EQ(quoteText(""), "''");
    EXPECT_EQ(quoteText("it's"), "'it''s'");
    // Two quotes become four, and the enclosing pair makes six.
    EXPECT_EQ(quoteText("''"), "''''''");
    EXPECT_EQ(quoteText("say \"no\""), "'say \"no\"'");
    EXPECT_EQ(quoteIdentifier(""), "\"\"");
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteIdentifier("it's"), "\"it's\"");
}

TEST(SqlQuoteTest, NulCannotBeQuoted) {
    // The explicit length matters: built from the bare literal, the string would end at the NUL
    // and hold only the a.
    const std::string withNul("a\0b", 3);
    EXPECT_THAT(
        [&] { return quoteText(withNul); },
        ThrowsMessage<std::invalid_argument>("An SQL text literal cannot hold a NUL character."));
    EXPECT_THAT(
        [&] { return quoteIdentifier(withNul); },
        ThrowsMessage<std::invalid_argument>("An SQL identifier cannot hold a NUL character."));
}

// What SQLite reads back from the quoted forms is exactly the outside text, however hostile.
TEST(SqlQuoteTest, SqliteReadsTheQuotedFormsBackUnchanged) {
    quor::test::TempDirectory directory;
    File file;
    ASSERT_TRUE(file.boOpen(directory / "quote.db"));
    for (const std::string text : {"O'Brien", "x'); DROP TABLE t; --", "\"select\"", "'", "a\"\"b",
                                   "\xff\xfe not UTF-8", "line\nbreak", "select"}) {
        const std::string create = "CREATE TABLE " + quoteIdentifier(text) + "(" +
                                   quoteIdentifier(text + "'s column") + ")";
        ASSERT_TRUE(file.Execute<Result>(create).boSuccess()) << create;
        const std::string insert =
            "INSERT INTO " + quoteIdentifier(text) + " VALUES(" + quoteText(text) + ")";
        ASSERT_TRUE(file.Execute<Result>(insert).boSuccess()) << insert;

        const ResultWithColumns read =
            file.Execute<ResultWithColumns>("SELECT * FROM " + quoteIdentifier(text));
        EXPECT_EQ(read.result(), Rows{{text}});
        EXPECT_EQ(read.columns(), std::vector<std::string>{text + "'s column"});
    }
    // Eight texts must leave eight tables; a text that broke out of its quotes could add or drop
    // one.
    EXPECT_EQ(file.Execute<Result>("SELECT count(*) FROM sqlite_master").result(), Rows{{"8"}});
}

}  // namespace
