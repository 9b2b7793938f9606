// File::createFunction, Arguments and File::createCollation: values in and out as stored,
// exceptions turned into the statement's failure, refused registrations, what SQLite owns and
// when it lets go, and functions and collations that re-enter their File.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlFunction.h"
#include "NamedCases.h"
#include "TempDirectory.h"
#include "Utils/Exception.h"

namespace {

using namespace quor::db::sql;
using Rows = std::vector<std::vector<std::string>>;

class SqlFunctionTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can take an open
    // File for granted.
    void SetUp() override { ASSERT_TRUE(file.boOpen(directory / "functions.db")); }

    // Registers `function`, which must be taken.
    void add(const std::string& name, int argumentCount,
             std::function<Value(const Arguments&)> function) {
        // SQLite holds the function until it is replaced, removed or the File closes, which may be
        // after the test's locals are gone. A lambda that captures locals by reference must
        // therefore not be called once the test body has returned. A failed ASSERT here leaves
        // this helper but not the test that called it.
        const Status status = file.createFunction(name, argumentCount, std::move(function));
        ASSERT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    }

    // Passes a list of values even when it is empty, so it uses the form of Execute that binds. It
    // checks with EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the rows read so far are still returned.
    Rows rowsOf(const std::string& sql, const std::vector<Value>& values = {}) const {
        const auto record = file.Execute<Result>(sql, values);
        EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
        return record.result();
    }

    // The Status of running `sql` through forEachRow.
    Status failureOf(const std::string& sql) const {
        // The visitor returns true to ask for the next row, so the statement runs to its end or to
        // its first error, and the rows themselves are dropped.
        return file.forEachRow(sql, {}, [](const Row&) { return true; });
    }

    // Declared before file, so the File is destroyed while its folder is still there.
    quor::test::TempDirectory directory;
    File file;
};

Blob bytesOf(std::string_view text) {
    Blob bytes(text.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// One value in three forms: as bound, as SQLite's typeof names its kind, and as the text a
// function reads from it.
struct PassedCase {
    const char* name;
    Value value;
    const char* type;
    std::string text;
};
class SqlFunctionValueTest : public SqlFunctionTest,
                             public ::testing::WithParamInterface<quor::test::Named<PassedCase>> {};

// A value goes into a function and comes out of it as it went in: its kind, every byte, every
// digit; the function reads its text as Row::text gives it.
TEST_P(SqlFunctionValueTest, ValuePassesThroughAsStored) {
    const PassedCase& test = GetParam();
    // The lambda records what it saw and the checks follow after the statement, since the SQL
    // calls echo in two places and each recorded entry must match.
    std::vector<std::string> texts;
    std::vector<bool> nulls;
    std::vector<bool> blobsAreTheTexts;
    add("echo", 1, [&](const Arguments& arguments) {
        texts.emplace_back(arguments.text(0));
        nulls.push_back(arguments.isNull(0));
        // The blob view shows the text's bytes, where they lie.
        const BlobView bytes = arguments.blob(0);
        const std::string_view text = arguments.text(0);
        // Comparing the pointers as well as the sizes shows that both views lie on the same
        // memory, not on two equal copies.
        blobsAreTheTexts.push_back(static_cast<const void*>(bytes.data()) ==
                                       static_cast<const void*>(text.data()) &&
                                   bytes.size() == text.size());
        return arguments.value(0);
    });

    Value passed;
    std::string type;
    const Status status =
        file.forEachRow("SELECT echo(?1), typeof(echo(?1))", {test.value}, [&](const Row& row) {
            passed = row.value(0);
            type = row.text(1);
            return true;
        });
    ASSERT_TRUE(status.boSuccess()) << status.sErrorMessageGet();
    // Values compare by kind first, so an integer 3 would not pass for the real 3.0. Negative zero
    // equals zero here, so its sign is checked through the recorded text.
    EXPECT_EQ(passed, test.value);
    EXPECT_EQ(type, test.type);
    EXPECT_THAT(texts, ::testing::Each(test.text));
    // Index 0 is the null alternative, so isNull must be true for the Null case and false for
    // empty text and the empty blob.
    EXPECT_THAT(nulls, ::testing::Each(test.value.index() == 0));
    EXPECT_THAT(blobsAreTheTexts, ::testing::Each(true));
}

// Each case loses something if it is converted on the way: 0.1 + 0.2 needs 17 digits, 3.0 could
// turn into the integer 3, and a text or blob with a NUL would be cut if its length were not
// carried along. Those literals are given with the explicit length 3 for the same reason.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlFunctionValueTest,
    ::testing::Values(
        PassedCase{"Null", nullptr, "null", ""},
        PassedCase{"Integer", std::numeric_limits<std::int64_t>::min(), "integer",
                   "-9223372036854775808"},
        PassedCase{"InexactReal", 0.1 + 0.2, "real", "0.30000000000000004"},
        PassedCase{"WholeReal", 3.0, "real", "3.0"},
        PassedCase{"NegativeZero", -0.0, "real", "-0.0"}, PassedCase{"EmptyText", "", "text", ""},
        PassedCase{"TextWithNul", std::string("a\0b", 3), "text", std::string("a\0b", 3)},
        PassedCase{"BlobWithZeroBytes", bytesOf(std::string_view("\0x\0", 3)), "blob",
                   std::string("\0x\0", 3)},
        PassedCase{"EmptyBlob", Blob(), "blob", ""},
        PassedCase{"HugeText", std::string(5'000'000, 'x'), "text", std::string(5'000'000, 'x')}),
    quor::test::CaseName());

// The texts of several reals stay valid together, and an argument outside the call fails the
// statement with the text of the exception that reading it threw.
TEST_F(SqlFunctionTest, ArgumentsAreCountedAndReadInPlace) {
    // An argument count of -1 accepts calls of any length, so size() has to come from the call: 0,
    // 1 and 3 below.
    add("count_of", -1, [](const Arguments& arguments) { return arguments.size(); });
    add("joined", 3, [](const Arguments& arguments) {
        // All three views are held before any is used. If the second number were turned to text in
        // the same buffer as the first, first would change under the caller.
        const std::string_view first = arguments.text(0);
        const std::string_view second = arguments.text(1);
        const std::string_view third = arguments.text(2);
        return std::string(first) + "|" + std::string(second) + "|" + std::string(third);
    });
    // Uses the value of its argument as the index to read. A call with one argument has index 0
    // only, so outside(1) is one past the end and outside(-1) one before the start.
    add("outside", 1, [](const Arguments& arguments) {
        return arguments.isNull(static_cast<int>(std::get<std::int64_t>(arguments.value(0))));
    });

    EXPECT_EQ(rowsOf("SELECT count_of(), count_of(1), count_of(1, 'b', NULL)"),
              (Rows{{"0", "1", "3"}}));
    EXPECT_EQ(rowsOf("SELECT joined(0.1 + 0.2, 1.0 / 3, 7)"),
              (Rows{{"0.30000000000000004|0.3333333333333333|7"}}));

    // SQLite itself refuses this call when it prepares the statement, so joined does not run and
    // the message is SQLite's own.
    const Status wrongCount = failureOf("SELECT joined(1)");
    EXPECT_EQ(wrongCount.iErrorCodeGet(), 1);
    EXPECT_EQ(wrongCount.sErrorMessageGet(), "wrong number of arguments to function joined()");
    for (const int argument : {-1, 1}) {
        const Status outside = failureOf("SELECT outside(" + std::to_string(argument) + ")");
        EXPECT_EQ(outside.iErrorCodeGet(), 1);
        EXPECT_EQ(outside.sErrorMessageGet(), "Argument " + std::to_string(argument) +
                                                  " is outside the 1 arguments of the call.");
    }
}

// Functions of one name and different counts of arguments are different functions.
TEST_F(SqlFunctionTest, OneNameServesEachCountOfArguments) {
    add("pick", 1, [](const Arguments&) { return "one"; });
    add("pick", 2, [](const Arguments&) { return "two"; });
    add("pick", -1, [](const Arguments&) { return "any"; });
    // An exact count wins over -1: one and two arguments find their own functions, while three
    // arguments and none fall through to "any".
    EXPECT_EQ(rowsOf("SELECT pick(1), pick(1, 2), pick(1, 2, 3), pick()"),
              (Rows{{"one", "two", "any", "any"}}));
}

struct ThrownCase {
    const char* name;
    std::function<Value(const Arguments&)> function;
    int code;
    std::string message;
};
class SqlFunctionThrowTest : public SqlFunctionTest,
                             public ::testing::WithParamInterface<quor::test::Named<ThrownCase>> {};

// What a function throws fails its statement, with its text, on both paths of Execute and on
// forEachRow after the rows before it; the File runs the next statement as usual.
TEST_P(SqlFunctionThrowTest, ThrownExceptionFailsTheStatementWithItsText) {
    const ThrownCase& test = GetParam();
    // Throws for the value 2 and hands other values back, so a failure comes in the middle of the
    // result with good rows on both sides.
    add("risky", 1, [&test](const Arguments& arguments) {
        if (std::get<std::int64_t>(arguments.value(0)) == 2) return test.function(arguments);
        return Value(arguments.value(0));
    });
    ASSERT_TRUE(
        file.Execute<Result>("CREATE TABLE t(v); INSERT INTO t VALUES (1), (2), (3)").boSuccess());
    const char* const sql = "SELECT risky(v) FROM t";

    // The row before the failure stays in the result although the record reports an error, so a
    // caller must check boSuccess and not judge by the rows.
    const auto text = file.Execute<Result>(sql);
    EXPECT_FALSE(text.boSuccess());
    EXPECT_EQ(text.sErrorMessageGet(), test.message);
    EXPECT_EQ(text.result(), Rows{{"1"}});
    // The File keeps the code of the last statement, so it is read before the next one runs.
    EXPECT_EQ(file.iErrorCodeGet(), test.code);

    // The empty list picks the form of Execute that binds values, which must report the same text
    // as the plain one.
    const auto bound = file.Execute<Result>(sql, {});
    EXPECT_FALSE(bound.boSuccess());
    EXPECT_EQ(bound.sErrorMessageGet(), test.message);

    int visits = 0;
    const Status status = file.forEachRow(sql, {}, [&visits](const Row&) {
        ++visits;
        return true;
    });
    EXPECT_EQ(status.iErrorCodeGet(), test.code);
    EXPECT_EQ(status.sErrorMessageGet(), test.message);
    // Row 1 was visited, row 2 failed while it was being computed, and row 3 was not reached.
    EXPECT_EQ(visits, 1);

    EXPECT_EQ(rowsOf("SELECT risky(v) FROM t WHERE v <> 2 ORDER BY v"), (Rows{{"1"}, {"3"}}));
}

// std::bad_alloc becomes SQLite's own out-of-memory code 7 with SQLite's text, and the thrown int,
// which carries no text, gets a fixed message. The lambdas name their return type because a body
// that just throws would be deduced as void and would not fit std::function<Value>.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, SqlFunctionThrowTest,
    ::testing::Values(
        ThrownCase{"StandardException",
                   [](const Arguments&) -> Value { throw std::runtime_error("no such part"); }, 1,
                   "no such part"},
        ThrownCase{"LibraryException",
                   [](const Arguments&) -> Value { throw quor::exception("Db not opened"); }, 1,
                   "Db not opened"},
        ThrownCase{"OutOfMemory", [](const Arguments&) -> Value { throw std::bad_alloc(); }, 7,
                   "out of memory"},
        ThrownCase{"NotAStandardException", [](const Arguments&) -> Value { throw 42; }, 1,
                   "The function threw an exception that is not a std::exception."}),
    quor::test::CaseName());

struct RefusedCase {
    const char* name;
    std::string functionName;
    int argumentCount;
    std::string message;
};
class SqlFunctionRefusalTest
    : public SqlFunctionTest,
      public ::testing::WithParamInterface<quor::test::Named<RefusedCase>> {};

// A refused registration reaches SQLite not at all: nothing is registered under any name.
TEST_P(SqlFunctionRefusalTest, BadRegistrationIsRefusedAndRegistersNothing) {
    const RefusedCase& test = GetParam();
    // Code 21 is SQLite's code for misuse.
    const Status status = file.createFunction(test.functionName, test.argumentCount,
                                              [](const Arguments&) { return 1; });
    EXPECT_EQ(status.iErrorCodeGet(), 21);
    EXPECT_EQ(status.sErrorMessageGet(), test.message);
    // In the first case a name cut at its NUL would have been registered as f. The wording matters
    // as well: had f been registered with another count, SQLite would complain about the number of
    // arguments instead.
    EXPECT_EQ(failureOf("SELECT f()").sErrorMessageGet(), "no such function: f");
}

// The numeric cases sit one step outside the limits: the long name is 1 + 255 = 256 bytes, and the
// counts are -2 and 128.
INSTANTIATE_TEST_SUITE_P(
    Registrations, SqlFunctionRefusalTest,
    ::testing::Values(RefusedCase{"NulInName", std::string("f\0g", 3), 0,
                                  "The function name holds a NUL character."},
                      RefusedCase{"EmptyName", "", 0, "A function name is 1 to 255 bytes long."},
                      RefusedCase{"LongName", "f" + std::string(255, 'x'), 0,
                                  "A function name is 1 to 255 bytes long."},
                      RefusedCase{"TooFewArguments", "f", -2,
                                  "The number of arguments is -1 (any number) or 0 to 127."},
                      RefusedCase{"TooManyArguments", "f", 128,
                                  "The number of arguments is -1 (any number) or 0 to 127."}),
    quor::test::CaseName());

TEST_F(SqlFunctionTest, LimitsOfARegistrationAreTaken) {
    const std::string longest(255, 'f');
    add(longest, 127, [](const Arguments& arguments) { return arguments.size(); });
    // The text starts with the argument 0 and the loop adds 1 to 126, which makes 127 arguments in
    // all.
    std::string sql = "SELECT " + longest + "(0";
    for (int argument = 1; argument < 127; ++argument) sql += ", " + std::to_string(argument);
    EXPECT_EQ(rowsOf(sql + ")"), Rows{{"127"}});
}

TEST_F(SqlFunctionTest, ClosedFileRefusesRegistrations) {
    file.vClose();
    const Status function = file.createFunction("f", 0, [](const Arguments&) { return 1; });
    EXPECT_EQ(function.iErrorCodeGet(), 21);
    EXPECT_EQ(function.sErrorMessageGet(), "Db not opened");
    const Status collation =
        file.createCollation("c", [](std::string_view, std::string_view) { return 0; });
    EXPECT_EQ(collation.iErrorCodeGet(), 21);
    EXPECT_EQ(collation.sErrorMessageGet(), "Db not opened");
    // This File was not opened and the name is bad too. The answer is "Db not opened", so the
    // connection is checked before the name.
    const Status nul = File().createCollation(std::string("c\0d", 3),
                                              [](std::string_view, std::string_view) { return 0; });
    EXPECT_EQ(nul.sErrorMessageGet(), "Db not opened");
}

TEST_F(SqlFunctionTest, NulInACollationNameIsRefused) {
    const Status status = file.createCollation(
        std::string("c\0d", 3), [](std::string_view, std::string_view) { return 0; });
    EXPECT_EQ(status.iErrorCodeGet(), 21);
    EXPECT_EQ(status.sErrorMessageGet(), "The collation name holds a NUL character.");
    // A name cut at the NUL would have registered c, and this statement would then succeed.
    EXPECT_EQ(failureOf("SELECT 'a' = 'b' COLLATE c").sErrorMessageGet(),
              "no such collation sequence: c");
}

// What SQLite keeps of a registration, here a share of `owner`, is released when it is
// replaced, removed or the File closes, and never before.
TEST_F(SqlFunctionTest, RegistrationIsHeldUntilReplacedRemovedOrClosed) {
    const auto owner = std::make_shared<int>(0);
    const auto function = [owner](const Arguments&) { return *owner; };
    const auto collation = [owner](std::string_view left, std::string_view right) {
        return left.compare(right);
    };
    const auto byLength = [](std::string_view left, std::string_view right) {
        return static_cast<int>(left.size()) - static_cast<int>(right.size());
    };
    // Taken after the two lambdas above were made, since each holds a share of its own. The checks
    // below count from this number, so they see only the shares held by registrations.
    const long unregistered = owner.use_count();

    add("f", 0, function);
    // Takes the place of SQLite's built-in upper for one argument, which is why upper('a') gives 0
    // below and not A.
    add("upper", 1, function);
    ASSERT_TRUE(file.createCollation("c", collation).boSuccess());
    // One share each for f, upper and c; the copies made while passing them along must be gone by
    // now.
    EXPECT_EQ(owner.use_count(), unregistered + 3);
    EXPECT_EQ(rowsOf("SELECT f(), upper('a'), 'b' < 'ab' COLLATE c"), (Rows{{"0", "0", "0"}}));

    add("f", 0, [](const Arguments&) { return 1; });
    ASSERT_TRUE(file.createCollation("c", byLength).boSuccess());
    // Replacing f and c gave back two of the three shares, and upper keeps the last. By length,
    // 'b' is less than 'ab' (1 - 2 = -1), so the comparison that gave 0 now gives 1.
    EXPECT_EQ(owner.use_count(), unregistered + 1);
    EXPECT_EQ(rowsOf("SELECT f(), 'b' < 'ab' COLLATE c"), (Rows{{"1", "1"}}));

    // A null function removes the registration with that name and count; the collation is removed
    // the same way.
    ASSERT_TRUE(file.createFunction("f", 0, nullptr).boSuccess());
    ASSERT_TRUE(file.createCollation("c", nullptr).boSuccess());
    EXPECT_EQ(failureOf("SELECT f()").sErrorMessageGet(), "no such function: f");
    EXPECT_EQ(failureOf("SELECT 'a' = 'b' COLLATE c").sErrorMessageGet(),
              "no such collation sequence: c");

    add("f", 0, function);
    ASSERT_TRUE(file.createCollation("c", collation).boSuccess());
    // f and c are held again and upper still is, which makes three. Closing the File must release
    // them together.
    EXPECT_EQ(owner.use_count(), unregistered + 3);
    file.vClose();
    EXPECT_EQ(owner.use_count(), unregistered);
}

// A deterministic function may index an expression; another may not.
TEST_F(SqlFunctionTest, OnlyADeterministicFunctionIndexesAnExpression) {
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(v)").boSuccess());
    const auto same = [](const Arguments& arguments) { return arguments.value(0); };
    // Leaving out the last argument declares the function deterministic. SQLite takes that on
    // trust, so a function whose result can change for equal arguments must pass false, as varying
    // does.
    ASSERT_TRUE(file.createFunction("fixed", 1, same).boSuccess());
    ASSERT_TRUE(file.createFunction("varying", 1, same, false).boSuccess());
    EXPECT_TRUE(file.Execute<Result>("CREATE INDEX fixed_v ON t(fixed(v))").boSuccess());
    const auto varying = file.Execute<Result>("CREATE INDEX varying_v ON t(varying(v))");
    EXPECT_EQ(varying.sErrorMessageGet(),
              "non-deterministic functions prohibited in index expressions");
}

// A function runs statements on its own File, the one it runs in too, while that is running; it
// cannot replace itself or close the File, and its statement fails saying so.
TEST_F(SqlFunctionTest, FunctionReentersItsFile) {
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE part(id, name); CREATE TABLE seen(id);"
                                     "INSERT INTO part VALUES (1, 'bolt'), (2, 'nut')")
                    .boSuccess());
    add("name_of", 1, [this](const Arguments& arguments) {
        Value name;
        const Status status = file.forEachRow("SELECT name FROM part WHERE id = ?",
                                              {arguments.value(0)}, [&name](const Row& row) {
                                                  name = row.value(0);
                                                  // Returning false ends the inner statement after its
                                                  // first row, and this still counts as success.
                                                  return false;
                                              });
        // Failures inside the function come back as a Status, which SQLite does not see. Throwing
        // turns them into the failure of the outer statement.
        if (!status.boSuccess()) throw std::runtime_error(status.sErrorMessageGet());
        const auto logged =
            file.Execute<Result>("INSERT INTO seen VALUES (?)", {arguments.value(0)});
        if (!logged.boSuccess()) throw std::runtime_error(logged.sErrorMessageGet());
        return name;
    });
    // The outer statement is reading part while name_of reads the same table and writes to seen.
    EXPECT_EQ(rowsOf("SELECT name_of(id) FROM part ORDER BY id"), (Rows{{"bolt"}, {"nut"}}));
    // The inner call gives 'bolt', the comparison gives 1, and name_of(1) gives 'bolt' again.
    // These two calls and the two above make the four rows in seen.
    EXPECT_EQ(rowsOf("SELECT name_of(name_of(1) = 'bolt')"), Rows{{"bolt"}});
    EXPECT_EQ(rowsOf("SELECT count(*) FROM seen"), Rows{{"4"}});

    ASSERT_TRUE(
        file.createCollation("c", [](std::string_view left,
                                     std::string_view right) { return left.compare(right); })
            .boSuccess());
    std::vector<Status> replaced;
    add("replace", 0, [&](const Arguments&) {
        // The refusal is returned, not thrown, so it is stored here and examined after the
        // statement has ended.
        replaced.push_back(file.createFunction("replace", 0, [](const Arguments&) { return 1; }));
        replaced.push_back(
            file.createCollation("c", [](std::string_view, std::string_view) { return 0; }));
        return 0;
    });
    EXPECT_EQ(rowsOf("SELECT replace()"), Rows{{"0"}});
    ASSERT_EQ(replaced.size(), 2u);
    // 5 is SQLite's busy code. The collation is refused as well, although the running statement
    // does not use it: a running statement on the connection is enough.
    EXPECT_EQ(replaced[0].iErrorCodeGet(), 5);
    EXPECT_EQ(replaced[0].sErrorMessageGet(),
              "unable to delete/modify user-function due to active statements");
    EXPECT_EQ(replaced[1].iErrorCodeGet(), 5);
    EXPECT_EQ(replaced[1].sErrorMessageGet(),
              "unable to delete/modify collation sequence due to active statements");

    add("close", 0, [this](const Arguments&) {
        // vClose throws when it is called from inside a function. The exception leaves the lambda
        // like any other, so its text becomes the error of the statement.
        file.vClose();
        return 0;
    });
    const Status closing = failureOf("SELECT close()");
    EXPECT_EQ(closing.iErrorCodeGet(), 1);
    EXPECT_EQ(closing.sErrorMessageGet(),
              "The File cannot be closed while one of its functions or collations runs.");
    EXPECT_TRUE(file.isOpened());
    // replace still returns its own 0 and not the 1 of the refused function, so the first
    // registration is in force. With no statement running, the close that follows goes through.
    EXPECT_EQ(rowsOf("SELECT replace(), name_of(2)"), (Rows{{"0", "nut"}}));
    file.vClose();
    EXPECT_FALSE(file.isOpened());
}

class SqlCollationTest : public SqlFunctionTest {
protected:
    void SetUp() override {
        SqlFunctionTest::SetUp();
        ASSERT_TRUE(file.Execute<Result>("CREATE TABLE t(v)").boSuccess());
    }

    void insert(const std::vector<std::string>& texts) {
        // Binding each text instead of writing it into the SQL keeps quotes and NUL characters
        // intact.
        for (const std::string& text : texts) {
            ASSERT_TRUE(file.Execute<Result>("INSERT INTO t VALUES (?)", {text}).boSuccess());
        }
    }

    // The name of a collation cannot be bound, so it is joined into the SQL. The rowid at the end
    // settles ties, so texts the collation calls equal come out in the order of their insertion.
    std::vector<std::string> sorted(const std::string& collation) const {
        const auto record = file.Execute<ResultSingleColumn>(
            "SELECT v FROM t ORDER BY v COLLATE " + collation + ", rowid", {});
        EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
        return record.result();
    }
};

TEST_F(SqlCollationTest, CollationOrdersAndComparesTexts) {
    // Shorter first, then by bytes: a total order that is not SQLite's.
    ASSERT_TRUE(file.createCollation("by_length",
                                     [](std::string_view left, std::string_view right) {
                                         // Length decides first, so 'zz' comes before 'aaa'. Texts
                                         // of equal length go on to the comparison by bytes, which
                                         // puts "a" with a NUL before "aa" and calls two texts
                                         // equal only if they are the same.
                                         if (left.size() != right.size())
                                             return left.size() < right.size() ? -1 : 1;
                                         return left.compare(right);
                                     })
                    .boSuccess());
    insert({"ccc", "", "b", std::string("a\0", 2), "aa"});
    EXPECT_EQ(sorted("by_length"),
              (std::vector<std::string>{"", "b", std::string("a\0", 2), "aa", "ccc"}));
    EXPECT_EQ(rowsOf("SELECT 'zz' < 'aaa' COLLATE by_length, 'x' = 'y' COLLATE by_length"),
              (Rows{{"1", "0"}}));
}

// An order that is no order at all leaves the rows in some order, every one of them.
TEST_F(SqlCollationTest, CollationThatIsNoOrderStillSortsEveryRow) {
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(20270104);
    ASSERT_TRUE(file.createCollation("chaos",
                                     [&random](std::string_view, std::string_view) {
                                         // Gives -1, 0 or 1. The cast comes before the subtraction
                                         // because the remainder is unsigned, and 0 - 1 would wrap
                                         // around to a huge number.
                                         return static_cast<int>(random() % 3) - 1;
                                     })
                    .boSuccess());
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) texts.push_back(std::to_string(i));
    // One transaction around the 2000 inserts saves a commit to disk for each of them.
    ASSERT_TRUE(file.Execute<Result>("BEGIN").boSuccess());
    insert(texts);
    ASSERT_TRUE(file.Execute<Result>("COMMIT").boSuccess());
    // Which order comes out is left open, but a row that is lost or appears twice fails the check.
    EXPECT_THAT(sorted("chaos"), ::testing::UnorderedElementsAreArray(texts));
    EXPECT_TRUE(file.Execute<Result>("CREATE INDEX chaotic ON t(v COLLATE chaos)").boSuccess());
}

// A collation that throws, or tries to close its File, stops the statement, on every path; the
// File runs the next one.
TEST_F(SqlCollationTest, CollationThatThrowsInterruptsItsStatement) {
    insert({"b", "a", "c"});
    ASSERT_TRUE(file.createCollation("broken",
                                     [](std::string_view, std::string_view) -> int {
                                         // A comparison in SQLite has no way to return an error,
                                         // so the exception's text is lost and the statement ends
                                         // as interrupted, with code 9.
                                         throw std::runtime_error("broken");
                                     })
                    .boSuccess());
    ASSERT_TRUE(file.createCollation("closing",
                                     [this](std::string_view, std::string_view) {
                                         // The refused close throws here as well, so both
                                         // collations end their statements in the same way.
                                         file.vClose();
                                         return 0;
                                     })
                    .boSuccess());
    for (const std::string collation : {"broken", "closing"}) {
        const std::string sql = "SELECT v FROM t ORDER BY v COLLATE " + collation;
        const auto text = file.Execute<Result>(sql);
        EXPECT_EQ(text.sErrorMessageGet(), "interrupted");
        EXPECT_EQ(file.iErrorCodeGet(), 9);
        const auto bound = file.Execute<Result>(sql, {});
        EXPECT_EQ(bound.sErrorMessageGet(), "interrupted");
        const Status visited = failureOf(sql);
        EXPECT_EQ(visited.iErrorCodeGet(), 9);
        // A single comparison without a table or a sort must be stopped too, and not return a
        // value as if the comparison had worked.
        const Status single = failureOf("SELECT 'a' = 'b' COLLATE " + collation);
        EXPECT_EQ(single.iErrorCodeGet(), 9) << single.sErrorMessageGet();
        EXPECT_TRUE(file.isOpened());
        // Sorting with SQLite's built-in collation right afterwards shows that the interruption
        // does not carry over to the next statement.
        EXPECT_EQ(sorted("binary"), (std::vector<std::string>{"a", "b", "c"}));
    }
}

// The README's folding function, the module's own: a search that neither LIKE nor NOCASE
// would make, since they fold ASCII only.
std::string fold(std::string_view text) {
    std::string folded(text);
    for (std::size_t at = 0; at < folded.size(); ++at) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative and miss the
        // range checks below.
        const auto byte = static_cast<unsigned char>(folded[at]);
        // A to Z, and the capitals from À to Þ but × in UTF-8 (0xC3 0x80 to 0xC3 0x9E).
        const bool latin =
            at > 0 && folded[at - 1] == '\xc3' && byte >= 0x80 && byte <= 0x9e && byte != 0x97;
        // In both ranges the small letter lies 0x20 above the capital: A is 0x41 and a is 0x61, Ö
        // is C3 96 and ö is C3 B6. The length stays the same, and the lead byte C3 is itself left
        // unchanged, so looking back at it in the folded text still works.
        if ((byte >= 'A' && byte <= 'Z') || latin) folded[at] = static_cast<char>(byte + 0x20);
    }
    return folded;
}

TEST_F(SqlFunctionTest, FoldingFunctionFindsWhatLikeMisses) {
    ASSERT_TRUE(file.Execute<Result>("CREATE TABLE part(name);"
                                     "INSERT INTO part VALUES ('überwurfmutter'), ('Ösenschraube'),"
                                     "('Unterlegscheibe')")
                    .boSuccess());
    add("fold", 1, [](const Arguments& arguments) { return fold(arguments.text(0)); });
    // LIKE compares Ü and ü as different characters, so the search finds nothing although the rest
    // of the prefix matches.
    EXPECT_EQ(rowsOf("SELECT name FROM part WHERE name LIKE ? || '%'", {"Überwurf"}), Rows{});
    // Both sides must be folded: the stored name and the search text then both start with
    // überwurf. Below, the two spellings meet in the same way at ösenschraube.
    EXPECT_EQ(rowsOf("SELECT name FROM part WHERE fold(name) LIKE fold(?) || '%'", {"Überwurf"}),
              Rows{{"überwurfmutter"}});
    EXPECT_EQ(rowsOf("SELECT name FROM part WHERE fold(name) = fold(?)", {"öSENSCHRAUBE"}),
              Rows{{"Ösenschraube"}});
}

}  // namespace
