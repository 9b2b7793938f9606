// Value: what each kind of argument becomes, what is refused, and which form of Execute a braced
// list of values picks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlValue.h"
#include "NamedCases.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;

static_assert(
    std::is_same_v<Value::Variant,
                   std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>>);
static_assert(std::is_base_of_v<Value::Variant, Value>);
// A character is neither clearly a number nor a text.
static_assert(!std::is_convertible_v<char, Value> && !std::is_convertible_v<wchar_t, Value>);
// An enumeration or a pointer that is not a text has no SQL value.
enum class Colour { Red };
static_assert(!std::is_convertible_v<Colour, Value> && !std::is_convertible_v<const int*, Value>);

// `Value{{":min", 2}}` would be a text ":m" if std::string's (pointer, count) constructor took
// the inner braces; no constructor of Value takes a braced list.
template <typename V, typename = void>
struct TakesBracedPair : std::false_type {};
template <typename V>
struct TakesBracedPair<V, std::void_t<decltype(V{{":min", 2}})>> : std::true_type {};
static_assert(!TakesBracedPair<Value>::value);
static_assert(!std::is_constructible_v<Value, const char*, int>);

struct KindCase {
    const char* name;
    Value value;
    std::size_t index;
    Value::Variant expected;
};
using ValueKindTest = quor::test::CaseTest<KindCase>;

TEST_P(ValueKindTest, ArgumentBecomesItsKind) {
    const KindCase& test = GetParam();
    EXPECT_EQ(test.value.index(), test.index);
    EXPECT_EQ(static_cast<const Value::Variant&>(test.value), test.expected);
}

const std::string_view viewWithNul("a\0b", 3);
const char* const nullText = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueKindTest,
    ::testing::Values(
        KindCase{"Default", Value(), 0, nullptr}, KindCase{"Nullptr", nullptr, 0, nullptr},
        KindCase{"NullCString", nullText, 0, nullptr}, KindCase{"Int", -7, 1, std::int64_t{-7}},
        KindCase{"Unsigned", 7u, 1, std::int64_t{7}}, KindCase{"Long", -7L, 1, std::int64_t{-7}},
        KindCase{"SignedChar", static_cast<signed char>(-7), 1, std::int64_t{-7}},
        KindCase{"Uint8", std::uint8_t{255}, 1, std::int64_t{255}},
        KindCase{"SizeT", std::size_t{42}, 1, std::int64_t{42}},
        KindCase{"Uint32", std::numeric_limits<std::uint32_t>::max(), 1, std::int64_t{4294967295}},
        KindCase{"LargestUnsignedThatFits",
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), 1,
                 std::numeric_limits<std::int64_t>::max()},
        KindCase{"SmallestLongLong", std::numeric_limits<long long>::min(), 1,
                 std::numeric_limits<std::int64_t>::min()},
        KindCase{"True", true, 1, std::int64_t{1}}, KindCase{"False", false, 1, std::int64_t{0}},
        KindCase{"Double", 0.1, 2, 0.1}, KindCase{"Float", 0.5f, 2, 0.5},
        KindCase{"CString", "O'Brien", 3, std::string("O'Brien")},
        KindCase{"String", std::string("a\0b", 3), 3, std::string("a\0b", 3)},
        KindCase{"StringView", viewWithNul, 3, std::string("a\0b", 3)},
        KindCase{"EmptyText", "", 3, std::string()},
        KindCase{"Blob", Blob{std::byte{0}, std::byte{255}}, 4, Blob{std::byte{0}, std::byte{255}}},
        KindCase{"EmptyBlob", Blob(), 4, Blob()}),
    quor::test::CaseName());

TEST(ValueTest, UnsignedValueAboveInt64MaxIsRefused) {
    const std::uint64_t tooBig = std::uint64_t{1} << 63;
    EXPECT_THROW(Value{tooBig}, std::out_of_range);
    EXPECT_THROW(Value{std::numeric_limits<std::size_t>::max()}, std::out_of_range);
    EXPECT_THROW((std::vector<Value>{1, tooBig}), std::out_of_range);
}

TEST(ValueTest, WorksAsTheVariant) {
    const Value text = std::string("x");
    EXPECT_TRUE(std::holds_alternative<std::string>(text));
    EXPECT_EQ(std::get<3>(text), "x");
    EXPECT_EQ(std::get_if<double>(&text), nullptr);
    EXPECT_EQ(text, Value("x"));
    EXPECT_NE(text, Value(Blob{std::byte{'x'}}));
}

// Which form a braced list picks shows in what the statement receives: `{}` and `{1, 2}` are
// values by position, `{{":a", 1}}` a value by name, however the values are written.
class ValueListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(file.boOpen(directory / "lists.db")); }

    quor::test::TempDirectory directory;
    File file;
};

TEST_F(ValueListTest, BracedListsPickTheirForm) {
    using Rows = std::vector<std::vector<std::string>>;
    const auto rows = [](const Result& record) {
        EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
        return record.result();
    };
    EXPECT_EQ(rows(file.Execute<Result>("SELECT 1", {})), Rows{{"1"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", {1, 2})), (Rows{{"1", "2"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?", {std::size_t{3}})), Rows{{"3"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", {":a", 1})), (Rows{{":a", "1"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :a", {{":a", 1}})), Rows{{"1"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :min", {{":min", 2}})), Rows{{"2"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :b, :a", {{":a", "x"}, {":b", 2.5}})),
              (Rows{{"2.5", "x"}}));

    const std::vector<Value> positional{4, "four"};
    const std::vector<NamedValue> named{{"$n", 5}};
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", positional)), (Rows{{"4", "four"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT $n", named)), Rows{{"5"}});

    int visited = 0;
    const auto count = [&visited](const Row&) { return ++visited > 0; };
    EXPECT_TRUE(file.forEachRow("SELECT 1", {}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT ?, ?", {1, 2}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT :a", {{":a", 1}}, count).boSuccess());
    EXPECT_FALSE(file.forEachRow("SELECT ?", positional, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT $n", named, count).boSuccess());
    EXPECT_EQ(visited, 4);
}

}  // namespace
