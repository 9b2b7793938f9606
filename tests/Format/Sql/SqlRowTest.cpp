// File::forEachRow and Row: values read as they were stored, reals written exactly, and a
// visitor that stops, fails, throws, re-enters the File or closes it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlRow.h"
#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;

class SqlRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.boOpen(path));
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(v)").boSuccess());
    }

    // The rows of `sql`, each cell as Row::text gives it.
    Rows textsOf(const std::string& sql, const std::vector<Value>& values = {}) const {
        Rows rows;
        const Status status = file.forEachRow(sql, values, [&rows](const Row& row) {
            std::vector<std::string>& cells = rows.emplace_back();
            for (int column = 0; column < row.columnCount(); ++column) {
                cells.emplace_back(row.text(column));
            }
            return true;
        });
        EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
        EXPECT_FALSE(status.boStopped());
        return rows;
    }

    quor::test::TempDirectory directory;
    const std::filesystem::path path = directory / "rows.db";
    File file;
};

Blob bytesOf(std::string_view text) {
    Blob bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

struct StoredCase {
    const char* name;
    Value value;
    const char* type;
    std::string text;
};
class SqlRowValueTest : public SqlRowTest,
                        public ::testing::WithParamInterface<quor::test::Named<StoredCase>> {};

// Stored through a bound value, every kind comes back as it went in: the same kind, every byte,
// every digit; the record of the parameter path holds the same text as Row::text.
TEST_P(SqlRowValueTest, ValueComesBackAsStored) {
    const StoredCase& test = GetParam();
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(?)", {test.value}).boSuccess());

    int visits = 0;
    const Status status = file.forEachRow("SELECT v, typeof(v) FROM t", {}, [&](const Row& row) {
        ++visits;
        // The value is the same before and after its text was made.
        EXPECT_EQ(row.value(0), test.value);
        EXPECT_EQ(row.text(0), test.text);
        EXPECT_EQ(row.value(0), test.value);
        EXPECT_EQ(row.isNull(0), test.value.type() == Value::Type::Null);
        // The blob view shows the same bytes, where they lie.
        const BlobView bytes = row.blob(0);
        EXPECT_EQ(static_cast<const void*>(bytes.data()),
                  static_cast<const void*>(row.text(0).data()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  test.text);
        EXPECT_EQ(row.text(1), test.type);
        return true;
    });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    EXPECT_EQ(status.iErrorCodeGet(), 0);
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(file.Execute<Result>("SELECT v FROM t", {}).result(), Rows{{test.text}});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlRowValueTest,
    ::testing::Values(
        StoredCase{"Null", nullptr, "null", ""}, StoredCase{"EmptyText", "", "text", ""},
        StoredCase{"Integer", 42, "integer", "42"},
        StoredCase{"SmallestInteger", std::numeric_limits<std::int64_t>::min(), "integer",
                   "-9223372036854775808"},
        StoredCase{"InexactReal", 0.1 + 0.2, "real", "0.30000000000000004"},
        StoredCase{"ShortReal", 1.5, "real", "1.5"}, StoredCase{"WholeReal", 3.0, "real", "3.0"},
        StoredCase{"LargeReal", 1e300, "real", "1.0e+300"},
        StoredCase{"LongWholeReal", 1234567890123456.0, "real", "1.234567890123456e+15"},
        StoredCase{"SeventeenDigits", 1.2345678901234568e-300, "real", "1.2345678901234568e-300"},
        StoredCase{"NegativeZero", -0.0, "real", "-0.0"},
        StoredCase{"Infinity", std::numeric_limits<double>::infinity(), "real", "Inf"},
        StoredCase{"TextWithNul", std::string("a\0b", 3), "text", std::string("a\0b", 3)},
        StoredCase{"InvalidUtf8", "\xff\xfe", "text", "\xff\xfe"},
        StoredCase{"BlobWithZeroBytes", bytesOf(std::string_view("\0x\0", 3)), "blob",
                   std::string("\0x\0", 3)},
        StoredCase{"EmptyBlob", Blob(), "blob", ""},
        StoredCase{"HugeBlob", bytesOf(std::string(5'000'000, '\x7f')), "blob",
                   std::string(5'000'000, '\x7f')},
        StoredCase{"HugeText", std::string(5'000'000, 'x'), "text", std::string(5'000'000, 'x')}),
    quor::test::CaseName());

bool readsBackAs(std::string_view text, double real) {
    double back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    return error == std::errc() && end == text.data() + text.size() &&
           std::memcmp(&back, &real, sizeof real) == 0;
}

// Reals of every magnitude: each text reads back as the same double, with at most 17
// significant digits, and stays SQLite's own text whenever that one does.
TEST_F(SqlRowTest, EveryRealReadsBackAsTheSameDouble) {
    std::mt19937_64 random(20261225);
    std::uniform_int_distribution<int> exponent(-300, 300);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 2000; ++i) {
        const double real = mantissa(random) * std::pow(10.0, exponent(random));
        std::string exact;
        std::string sqliteText;
        const Status status =
            file.forEachRow("SELECT ?1, CAST(?1 AS TEXT)", {real}, [&](const Row& row) {
                exact = row.text(0);
                sqliteText = row.text(1);
                return true;
            });
        ASSERT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
        ASSERT_TRUE(readsBackAs(exact, real)) << exact;
        if (readsBackAs(sqliteText, real)) {
            EXPECT_EQ(exact, sqliteText);
        }
        std::string digits;
        for (const char c : exact.substr(0, exact.find_first_of("eE"))) {
            if ((c >= '1' && c <= '9') || (c == '0' && !digits.empty())) digits += c;
        }
        EXPECT_LE(digits.find_last_not_of('0') + 1, 17u) << exact;
        EXPECT_EQ(file.Execute<ResultSingleColumn>("SELECT ?", {real}).result(),
                  std::vector<std::string>{exact});
    }
    // The text path keeps SQLite's own text.
    EXPECT_EQ(file.Execute<Result>("SELECT 0.1 + 0.2").result(), Rows{{"0.3"}});
    EXPECT_EQ(textsOf("SELECT 0.1 + 0.2, 1.0 / 3, 2.0"),
              (Rows{{"0.30000000000000004", "0.3333333333333333", "2.0"}}));
}

// A view of one column stays valid while another column's text is made.
TEST_F(SqlRowTest, ViewsOfSeveralColumnsLiveTogether) {
    const Status status =
        file.forEachRow("SELECT 0.1 + 0.2, 'text', 1.0 / 3, 7", {}, [](const Row& row) {
            const std::string_view first = row.text(0);
            const std::string_view second = row.text(1);
            const std::string_view third = row.text(2);
            const std::string_view fourth = row.text(3);
            EXPECT_EQ(first, "0.30000000000000004");
            EXPECT_EQ(second, "text");
            EXPECT_EQ(third, "0.3333333333333333");
            EXPECT_EQ(fourth, "7");
            return true;
        });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
}

TEST_F(SqlRowTest, ColumnsHaveNamesAndAnIndexOutsideTheRowThrows) {
    const Status status = file.forEachRow("SELECT 1 AS one, 2", {}, [](const Row& row) {
        EXPECT_EQ(row.columnCount(), 2);
        EXPECT_EQ(row.columnName(0), "one");
        EXPECT_EQ(row.columnName(1), "2");
        for (const int outside : {-1, 2, std::numeric_limits<int>::max()}) {
            EXPECT_THROW(static_cast<void>(row.value(outside)), std::out_of_range);
            EXPECT_THROW(static_cast<void>(row.text(outside)), std::out_of_range);
            EXPECT_THROW(static_cast<void>(row.isNull(outside)), std::out_of_range);
            EXPECT_THROW(static_cast<void>(row.columnName(outside)), std::out_of_range);
        }
        return true;
    });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
}

const char* const counting =
    "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < ?) SELECT v FROM n";

TEST_F(SqlRowTest, VisitorThatReturnsFalseStopsAndReleasesTheStatement) {
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(1), (2), (3)").boSuccess());
    std::vector<std::int64_t> seen;
    const Status status = file.forEachRow("SELECT v FROM t ORDER BY v", {}, [&](const Row& row) {
        seen.push_back(std::get<std::int64_t>(row.value(0)));
        return seen.size() < 2;
    });
    EXPECT_TRUE(status.boSuccess());
    EXPECT_TRUE(status.boStopped());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    // A stop on the last row is a stop too: the rows were not read to their end.
    EXPECT_TRUE(
        file.forEachRow("SELECT max(v) FROM t", {}, [](const Row&) { return false; }).boStopped());
    // The statement holds no read lock: another connection can write.
    File other;
    ASSERT_TRUE(other.boOpen(path));
    EXPECT_TRUE(other.Execute<Result>("INSERT INTO t VALUES(4)").boSuccess());
}

TEST_F(SqlRowTest, FailureAfterSomeRowsComesWithSqliteTextAndCode) {
    std::vector<std::string> seen;
    const Status status = file.forEachRow(
        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5) "
        "SELECT CASE WHEN v < ? THEN v ELSE abs(-9223372036854775807 - 1) END FROM n",
        {3}, [&](const Row& row) {
            seen.emplace_back(row.text(0));
            return true;
        });
    EXPECT_FALSE(status.boSuccess());
    EXPECT_EQ(status.sErrorMessageGet(), "integer overflow");
    EXPECT_EQ(status.iErrorCodeGet(), 1);
    EXPECT_EQ(file.iErrorCodeGet(), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// The refusals are those of Execute with values, with the same texts and code 21.
TEST_F(SqlRowTest, RefusalsAreThoseOfExecute) {
    const std::vector<std::pair<std::string, std::vector<Value>>> calls = {
        {"", {}}, {"SELECT 1; SELECT 2", {}}, {"SELECT ?", {}}, {"SELECT ?", {1, 2}}};
    for (const auto& call : calls) {
        bool visited = false;
        const Status status = file.forEachRow(call.first, call.second,
                                              [&visited](const Row&) { return visited = true; });
        const Result record = file.Execute<Result>(call.first, call.second);
        EXPECT_FALSE(status.boSuccess()) << call.first;
        EXPECT_EQ(status.sErrorMessageGet(), record.sErrorMessageGet()) << call.first;
        EXPECT_EQ(status.iErrorCodeGet(), 21) << call.first;
        EXPECT_FALSE(visited) << call.first;
    }
    const Status rejected =
        file.forEachRow("SELECT * FROM missing", {}, [](const Row&) { return true; });
    EXPECT_EQ(rejected.sErrorMessageGet(), "no such table: missing");
    EXPECT_EQ(rejected.iErrorCodeGet(), 1);
}

TEST_F(SqlRowTest, ClosedFileFailsWithoutVisiting) {
    file.vClose();
    bool visited = false;
    const Status status =
        file.forEachRow("SELECT 1", {}, [&visited](const Row&) { return visited = true; });
    EXPECT_FALSE(status.boSuccess());
    EXPECT_EQ(status.sErrorMessageGet(), "Db not opened");
    EXPECT_EQ(status.iErrorCodeGet(), 21);
    EXPECT_FALSE(visited);
}

TEST_F(SqlRowTest, ExceptionFromTheVisitorLeavesTheFileUsable) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_THROW(static_cast<void>(file.forEachRow(counting, {10},
                                                       [](const Row& row) -> bool {
                                                           if (row.text(0) == "3") {
                                                               throw std::runtime_error("stop");
                                                           }
                                                           return true;
                                                       })),
                     std::runtime_error);
    }
    // The statement was reset: it runs again from its first row, and holds no lock.
    EXPECT_EQ(textsOf(counting, {2}), (Rows{{"1"}, {"2"}}));
    File other;
    ASSERT_TRUE(other.boOpen(path));
    EXPECT_TRUE(other.Execute<Result>("INSERT INTO t VALUES(1)").boSuccess());
}

// The visitor runs the same text while its statement is in use, through forEachRow and
// Execute: each run gets a statement of its own and its own values.
TEST_F(SqlRowTest, VisitorMayRunTheSameTextAgain) {
    Rows pairs;
    const Status status = file.forEachRow(counting, {3}, [&](const Row& outer) {
        const std::string first(outer.text(0));
        const Status inner = file.forEachRow(counting, {2}, [&](const Row& row) {
            pairs.push_back({first, std::string(row.text(0))});
            return true;
        });
        EXPECT_TRUE(inner.boSuccess()) << inner.sErrorMessageGet();
        EXPECT_EQ(file.Execute<ResultSingleColumn>(counting, {1}).result(),
                  std::vector<std::string>{"1"});
        return true;
    });
    EXPECT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    EXPECT_EQ(pairs,
              (Rows{{"1", "1"}, {"1", "2"}, {"2", "1"}, {"2", "2"}, {"3", "1"}, {"3", "2"}}));
    EXPECT_EQ(textsOf(counting, {1}), Rows{{"1"}});
}

// A visitor that closes the File, also one that opens it again, ends the call with a failure
// that says so; the statements went with the connection, also while a Transaction, which keeps
// the rest of what the connection kept, is still open.
TEST_F(SqlRowTest, VisitorThatClosesTheFileEndsTheCall) {
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(1), (2)").boSuccess());
    const std::string closed = "The File was closed while its rows were visited.";
    for (const bool inTransaction : {false, true}) {
        for (const bool reopen : {false, true}) {
            SCOPED_TRACE(std::string(inTransaction ? "in a transaction, " : "") +
                         (reopen ? "reopened" : "closed"));
            std::optional<Transaction> open;
            if (inTransaction) open.emplace(file.begin());
            // The inner call closes the File while both calls' statements are in use: the outer
            // one kept by the File, the inner one prepared for it alone.
            const auto closeInside = [&](const Row&) {
                file.vClose();
                if (reopen) {
                    EXPECT_TRUE(file.boOpen(path));
                }
                return true;
            };
            int visits = 0;
            const Status status = file.forEachRow(counting, {5}, [&](const Row&) {
                ++visits;
                const Status inner = file.forEachRow(counting, {1}, closeInside);
                EXPECT_EQ(inner.sErrorMessageGet(), closed);
                return true;
            });
            EXPECT_EQ(status.sErrorMessageGet(), closed);
            EXPECT_EQ(status.iErrorCodeGet(), 21);
            EXPECT_EQ(visits, 1);
            EXPECT_EQ(file.isOpened(), reopen);
            if (!reopen) {
                ASSERT_TRUE(file.boOpen(path));
            }
            if (open) {
                EXPECT_FALSE(open->isActive());
            }
            EXPECT_EQ(textsOf("SELECT count(*) FROM t"), Rows{{"2"}});
        }
    }
}

// What the visitor reads after it closed the File: the statement went with the connection, so
// every member throws, also once the File was opened again.
TEST_F(SqlRowTest, RowOfAClosedFileThrowsFromEveryMember) {
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES('x')").boSuccess());
    using Read = std::function<void(const Row&)>;
    const std::vector<Read> reads{
        [](const Row& row) { (void)row.columnCount(); },
        [](const Row& row) { (void)row.columnName(0); },
        [](const Row& row) { (void)row.value(0); },
        [](const Row& row) { (void)row.text(0); },
        [](const Row& row) { (void)row.blob(0); },
        [](const Row& row) { (void)row.isNull(0); },
    };
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "closed");
        std::vector<std::string> thrown;
        const Status status = file.forEachRow("SELECT v FROM t", {}, [&](const Row& row) {
            file.vClose();
            if (reopen) {
                EXPECT_TRUE(file.boOpen(path));
            }
            for (const Read& read : reads) {
                try {
                    read(row);
                    thrown.emplace_back("nothing");
                } catch (const quor::exception& error) {
                    thrown.emplace_back(error.what());
                }
            }
            return true;
        });
        EXPECT_EQ(status.sErrorMessageGet(), "The File was closed while its rows were visited.");
        EXPECT_EQ(thrown, std::vector<std::string>(reads.size(), "Db not opened"));
        if (!reopen) {
            ASSERT_TRUE(file.boOpen(path));
        }
    }
}

// A REAL column stores a whole real as an integer on disk, and -0.0 is whole: it comes back as
// 0.0, where a column without a type keeps its sign.
TEST_F(SqlRowTest, RealColumnStoresNegativeZeroAsZero) {
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE r(v REAL)").boSuccess());
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO r VALUES(?)", {-0.0}).boSuccess());
    ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES(?)", {-0.0}).boSuccess());
    EXPECT_EQ(textsOf("SELECT r.v, t.v FROM r, t"), (Rows{{"0.0", "-0.0"}}));
}

// Visitors nested deeper than the File keeps statements: every level has a statement in use, the
// deepest ones have statements of their own, and closing the File at the bottom, then throwing,
// releases them all.
TEST_F(SqlRowTest, NestingDeeperThanTheKeptStatementsWorksAndCloses) {
    constexpr int depth = 40;
    std::vector<int> reached;
    std::function<Status(int)> visitLevel = [&](int level) {
        return file.forEachRow("SELECT ? AS level", {level}, [&](const Row& row) {
            reached.push_back(static_cast<int>(std::get<std::int64_t>(row.value(0))));
            if (level < depth) {
                const Status inner = visitLevel(level + 1);
                EXPECT_TRUE(inner.boSuccess()) << level << ": " << inner.sErrorMessageGet();
            }
            return true;
        });
    };
    const auto noteLevel = [&](int level) { return "SELECT " + std::to_string(level); };
    for (int level = 1; level <= depth; ++level) {
        // Distinct texts, so that every level needs a statement of its own.
        ASSERT_TRUE(file.Execute<Result>(noteLevel(level), {}).boSuccess());
    }
    std::function<Status(int)> nest = [&](int level) {
        return file.forEachRow(noteLevel(level) + " AS level", {}, [&](const Row& row) {
            reached.push_back(static_cast<int>(std::get<std::int64_t>(row.value(0))));
            if (level == depth) {
                file.vClose();
                throw std::runtime_error("closed at the bottom");
            }
            // The exception leaves the deepest call; every call above it finds the File closed.
            if (level + 1 == depth) {
                EXPECT_THROW(static_cast<void>(nest(level + 1)), std::runtime_error);
            } else {
                EXPECT_EQ(nest(level + 1).iErrorCodeGet(), 21);
            }
            return true;
        });
    };
    EXPECT_TRUE(visitLevel(1).boSuccess());
    EXPECT_EQ(reached.size(), static_cast<std::size_t>(depth));
    reached.clear();
    const Status outer = nest(1);
    EXPECT_EQ(outer.sErrorMessageGet(), "The File was closed while its rows were visited.");
    EXPECT_EQ(reached.size(), static_cast<std::size_t>(depth));
    EXPECT_FALSE(file.isOpened());
    ASSERT_TRUE(file.boOpen(path));
    EXPECT_EQ(textsOf("SELECT 1"), Rows{{"1"}});
}

}  // namespace
