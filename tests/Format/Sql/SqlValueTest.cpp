// Value and ValueView: what each kind of argument becomes, what is refused, and which form of
// Execute a braced list of values picks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Format/Sql/SqlFile.h"
#include "Format/Sql/SqlValue.h"
#include "NamedCases.h"
#include "Rows.h"
#include "TempDirectory.h"

namespace {

using namespace quor::db::sql;
using quor::test::Rows;

static_assert(
    std::is_same_v<Value::Variant,
                   std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>>);
static_assert(std::is_base_of_v<Value::Variant, Value>);
// A character is neither clearly a number nor a text; an enumeration or a pointer that is not a
// text has no SQL value. `{{":min", 2}}` would be a text ":m" if std::string's (pointer, count)
// constructor took the inner braces; neither type takes a braced list.
enum class Colour { Red };
template <typename V, typename = void>
struct TakesBracedPair : std::false_type {};
template <typename V>
struct TakesBracedPair<V, std::void_t<decltype(V{{":min", 2}})>> : std::true_type {};
template <typename V>
constexpr bool refusesWhatHasNoSqlValue =
    !std::is_convertible_v<char, V> && !std::is_convertible_v<wchar_t, V> &&
    !std::is_convertible_v<char16_t, V> && !std::is_convertible_v<char32_t, V> &&
    !std::is_convertible_v<Colour, V> && !std::is_convertible_v<const int*, V> &&
    !TakesBracedPair<V>::value && !std::is_constructible_v<V, const char*, int>;
static_assert(refusesWhatHasNoSqlValue<Value> && refusesWhatHasNoSqlValue<ValueView>);
static_assert(std::is_convertible_v<const Value&, ValueView>);

// The value a view shows, as the variant a Value is.
Value::Variant seen(const ValueView& view) {
    const auto* bytes = static_cast<const std::byte*>(view.data());
    switch (view.index()) {
        case 1:
            return view.integer();
        case 2:
            return view.real();
        case 3:
            return std::string(reinterpret_cast<const char*>(bytes), view.size());
        case 4:
            return Blob(bytes, bytes + view.size());
        default:
            return nullptr;
    }
}

// Each case builds a Value and a ValueView from the same argument, which lives as long as the
// test does.
struct KindCase {
    const char* name;
    Value value;
    ValueView view;
    std::size_t index;
    Value::Variant expected;
};
template <typename Argument>
KindCase kind(const char* name, const Argument& argument, std::size_t index,
              Value::Variant expected) {
    return {name, argument, argument, index, std::move(expected)};
}
using ValueKindTest = quor::test::CaseTest<KindCase>;

TEST_P(ValueKindTest, ArgumentBecomesItsKind) {
    const KindCase& test = GetParam();
    EXPECT_EQ(test.value.index(), test.index);
    EXPECT_EQ(static_cast<const Value::Variant&>(test.value), test.expected);
    EXPECT_EQ(test.view.index(), test.index);
    EXPECT_EQ(seen(test.view), test.expected);
    const ValueView ofValue = test.value;
    EXPECT_EQ(ofValue.index(), test.index);
    EXPECT_EQ(seen(ofValue), test.expected);
}

const std::string_view viewWithNul("a\0b", 3);
const char* const nullText = nullptr;
const char* const pointedText = "pointed";
const std::string textWithNul("a\0b", 3);
const Blob someBytes{std::byte{0}, std::byte{255}};
const Blob noBytes;

INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueKindTest,
    ::testing::Values(
        KindCase{"Default", Value(), ValueView(), 0, nullptr}, kind("Nullptr", nullptr, 0, nullptr),
        kind("NullCString", nullText, 0, nullptr), kind("Int", -7, 1, std::int64_t{-7}),
        kind("Unsigned", 7u, 1, std::int64_t{7}), kind("Long", -7L, 1, std::int64_t{-7}),
        kind("SignedChar", static_cast<signed char>(-7), 1, std::int64_t{-7}),
        kind("Uint8", std::uint8_t{255}, 1, std::int64_t{255}),
        kind("SizeT", std::size_t{42}, 1, std::int64_t{42}),
        kind("Uint32", std::numeric_limits<std::uint32_t>::max(), 1, std::int64_t{4294967295}),
        kind("LargestUnsignedThatFits",
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), 1,
             std::numeric_limits<std::int64_t>::max()),
        kind("SmallestLongLong", std::numeric_limits<long long>::min(), 1,
             std::numeric_limits<std::int64_t>::min()),
        kind("True", true, 1, std::int64_t{1}), kind("False", false, 1, std::int64_t{0}),
        kind("Double", 0.1, 2, 0.1), kind("Float", 0.5f, 2, 0.5),
        kind("CString", "O'Brien", 3, std::string("O'Brien")),
        kind("CStringPointer", pointedText, 3, std::string("pointed")),
        kind("String", textWithNul, 3, textWithNul),
        kind("StringView", viewWithNul, 3, textWithNul),
        kind("EmptyStringView", std::string_view(), 3, std::string()),
        kind("EmptyText", "", 3, std::string()), kind("Blob", someBytes, 4, someBytes),
        kind("EmptyBlob", noBytes, 4, noBytes)),
    quor::test::CaseName());

TEST(ValueTest, UnsignedValueAboveInt64MaxIsRefused) {
    const std::uint64_t tooBig = std::uint64_t{1} << 63;
    EXPECT_THROW(Value{tooBig}, std::out_of_range);
    EXPECT_THROW(Value{std::numeric_limits<std::size_t>::max()}, std::out_of_range);
    EXPECT_THROW((std::vector<Value>{1, tooBig}), std::out_of_range);
    EXPECT_THROW(ValueView{tooBig}, std::out_of_range);
    const auto listed = [](std::initializer_list<ValueView> values) { return values.size(); };
    EXPECT_THROW(listed({1, tooBig}), std::out_of_range);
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
    const std::initializer_list<Value> stored{6, "six"};
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", positional)), (Rows{{"4", "four"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT $n", named)), Rows{{"5"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", stored)), (Rows{{"6", "six"}}));

    int visited = 0;
    const auto count = [&visited](const Row&) { return ++visited > 0; };
    EXPECT_TRUE(file.forEachRow("SELECT 1", {}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT ?, ?", {1, 2}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT :a", {{":a", 1}}, count).boSuccess());
    EXPECT_FALSE(file.forEachRow("SELECT ?", positional, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT $n", named, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT ?, ?", stored, count).boSuccess());
    EXPECT_EQ(visited, 5);
}

}  // namespace
