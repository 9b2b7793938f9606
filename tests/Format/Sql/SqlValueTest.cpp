// Value and ValueView: what each kind of argument becomes, what is refused, and which form of
// Execute a braced list of values picks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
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

// Pins down at compile time that Value is a variant of null, integer, real, text and blob, then
// checks at run time what arguments turn into. The kind table builds a Value and a ValueView from
// one argument, and seen() turns the view back into a variant, so both are compared with a single
// expected value. Further tests cover unsigned numbers beyond int64, the std variant functions
// applied to a Value, and the choice between positional and named binding, read from the rows a
// statement returns. The order of the alternatives matters, because index() is compared with the
// Type enumerators.
static_assert(
    std::is_same_v<Value::Variant,
                   std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>>);
// The cast to Value::Variant and the std::get calls in the tests rely on this base.
static_assert(std::is_base_of_v<Value::Variant, Value>);
// `{{":min", 2}}` would be a text ":m" if std::string's (pointer, count) constructor took the
// inner braces; neither type takes a braced list. (What a value cannot be built from stops the
// compile, which tests/Headers checks.)
template <typename V, typename = void>
struct TakesBracedPair : std::false_type {};
// Chosen only when V{{":min", 2}} is well formed; otherwise substitution fails without an error
// and the primary template's false stands.
template <typename V>
struct TakesBracedPair<V, std::void_t<decltype(V{{":min", 2}})>> : std::true_type {};
// The trait asks about the nested braces, is_constructible about the same pair passed as two plain
// arguments. Either one being possible makes this false.
template <typename V>
constexpr bool takesNoPair =
    !TakesBracedPair<V>::value && !std::is_constructible_v<V, const char*, int>;
static_assert(takesNoPair<Value> && takesNoPair<ValueView>);
// ValueKindTest initializes a ValueView straight from a Value, which needs this implicit
// conversion.
static_assert(std::is_convertible_v<const Value&, ValueView>);

// The value a view shows, as the variant a Value is.
Value::Variant seen(const ValueView& view) {
    const auto* bytes = static_cast<const std::byte*>(view.data());
    switch (view.type()) {
        case Value::Type::Integer:
            return view.integer();
        case Value::Type::Real:
            return view.real();
        case Value::Type::Text:
            // The size is passed along, so text with a NUL inside keeps its full length: "a\0b"
            // stays three characters instead of ending at "a".
            return std::string(reinterpret_cast<const char*>(bytes), view.size());
        case Value::Type::Blob:
            return Blob(bytes, bytes + view.size());
        // Leaves the switch for the shared return below, whose nullptr becomes the variant's null
        // alternative.
        case Value::Type::Null:
            break;
    }
    return nullptr;
}

// Each case builds a Value and a ValueView from the same argument, which lives as long as the
// test does.
struct KindCase {
    const char* name;
    Value value;
    ValueView view;
    Value::Type type;
    Value::Variant expected;
};
// Taking the argument by reference keeps its exact type: a literal arrives as a char array and
// pointedText as a pointer, so CString and CStringPointer exercise different conversions. It also
// lets a view refer to the caller's object instead of a parameter that ends with this call.
template <typename Argument>
KindCase kind(const char* name, const Argument& argument, Value::Type type,
              Value::Variant expected) {
    return {name, argument, argument, type, std::move(expected)};
}
using ValueKindTest = quor::test::CaseTest<KindCase>;

TEST_P(ValueKindTest, ArgumentBecomesItsKind) {
    const KindCase& test = GetParam();
    EXPECT_EQ(test.value.type(), test.type);
    // Holds only while the Type enumerators are numbered like the variant's alternatives, from
    // null at 0 to blob at 4.
    EXPECT_EQ(test.value.index(), static_cast<std::size_t>(test.type));
    EXPECT_EQ(static_cast<const Value::Variant&>(test.value), test.expected);
    EXPECT_EQ(test.view.type(), test.type);
    EXPECT_EQ(seen(test.view), test.expected);
    // A third route to the same result: the view is made from the Value, not from the original
    // argument.
    const ValueView ofValue = test.value;
    EXPECT_EQ(ofValue.type(), test.type);
    EXPECT_EQ(seen(ofValue), test.expected);
}

// The texts and bytes shown through views have static storage. The table is built before its tests
// run, so a temporary string or blob in it would be gone by the time a view is read.
const std::string_view viewWithNul("a\0b", 3);
const char* const nullText = nullptr;
const char* const pointedText = "pointed";
const std::string textWithNul("a\0b", 3);
const Blob someBytes{std::byte{0}, std::byte{255}};
const Blob noBytes;

// Named for the same reason as the objects above, while the optionals of numbers in the table can
// be temporaries.
const std::optional<std::string> someText("maybe");
const std::optional<Blob> maybeBytes(someBytes);

constexpr Value::Type null = Value::Type::Null;
constexpr Value::Type integer = Value::Type::Integer;
constexpr Value::Type real = Value::Type::Real;
constexpr Value::Type text = Value::Type::Text;
constexpr Value::Type blob = Value::Type::Blob;

// Several rows sit on a boundary. The uint8 255 must come out as a number, and the largest uint32
// as 4294967295 rather than -1. The largest int64 held in a uint64 still fits. 0.5f is exact in
// binary, so widening it to double gives exactly 0.5. A null character pointer becomes NULL,
// whereas a default string_view or BlobView is an empty text or blob.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueKindTest,
    ::testing::Values(
        KindCase{"Default", Value(), ValueView(), null, nullptr},
        kind("Nullptr", nullptr, null, nullptr), kind("NullCString", nullText, null, nullptr),
        kind("Int", -7, integer, std::int64_t{-7}), kind("Unsigned", 7u, integer, std::int64_t{7}),
        kind("Long", -7L, integer, std::int64_t{-7}),
        kind("SignedChar", static_cast<signed char>(-7), integer, std::int64_t{-7}),
        kind("Uint8", std::uint8_t{255}, integer, std::int64_t{255}),
        kind("SizeT", std::size_t{42}, integer, std::int64_t{42}),
        kind("Uint32", std::numeric_limits<std::uint32_t>::max(), integer,
             std::int64_t{4294967295}),
        kind("LargestUnsignedThatFits",
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), integer,
             std::numeric_limits<std::int64_t>::max()),
        kind("SmallestLongLong", std::numeric_limits<long long>::min(), integer,
             std::numeric_limits<std::int64_t>::min()),
        kind("True", true, integer, std::int64_t{1}),
        kind("False", false, integer, std::int64_t{0}), kind("Double", 0.1, real, 0.1),
        kind("Float", 0.5f, real, 0.5), kind("CString", "O'Brien", text, std::string("O'Brien")),
        kind("CStringPointer", pointedText, text, std::string("pointed")),
        kind("String", textWithNul, text, textWithNul),
        kind("StringView", viewWithNul, text, textWithNul),
        kind("EmptyStringView", std::string_view(), text, std::string()),
        kind("EmptyText", "", text, std::string()), kind("Blob", someBytes, blob, someBytes),
        kind("EmptyBlob", noBytes, blob, noBytes),
        kind("BlobView", BlobView(someBytes), blob, someBytes),
        kind("EmptyBlobView", BlobView(), blob, noBytes),
        kind("Nullopt", std::nullopt, null, nullptr),
        kind("EmptyOptional", std::optional<double>(), null, nullptr),
        kind("OptionalDouble", std::optional<double>(2.5), real, 2.5),
        kind("OptionalUnsigned", std::optional<unsigned>(7u), integer, std::int64_t{7}),
        kind("OptionalBool", std::optional<bool>(true), integer, std::int64_t{1}),
        kind("OptionalText", someText, text, std::string("maybe")),
        kind("OptionalBlob", maybeBytes, blob, someBytes),
        kind("OptionalValue", std::optional<Value>(Value(3)), integer, std::int64_t{3})),
    quor::test::CaseName());

TEST(ValueTest, UnsignedValueAboveInt64MaxIsRefused) {
    // 2^63 is 9223372036854775808, one more than the largest int64, so this is the smallest value
    // that must be refused.
    const std::uint64_t tooBig = std::uint64_t{1} << 63;
    EXPECT_THROW(Value{tooBig}, std::out_of_range);
    EXPECT_THROW(Value{std::numeric_limits<std::size_t>::max()}, std::out_of_range);
    // The 1 converts without trouble; converting the second element throws, so no vector comes
    // into being.
    EXPECT_THROW((std::vector<Value>{1, tooBig}), std::out_of_range);
    EXPECT_THROW(ValueView{tooBig}, std::out_of_range);
    EXPECT_THROW(Value{std::optional<std::uint64_t>(tooBig)}, std::out_of_range);
    // Its body never looks at a value, so the throw below comes from building the argument list,
    // before the call is entered.
    const auto listed = [](std::initializer_list<ValueView> values) { return values.size(); };
    EXPECT_THROW(listed({1, tooBig}), std::out_of_range);
}

TEST(ValueTest, WorksAsTheVariant) {
    const Value text = std::string("x");
    EXPECT_TRUE(std::holds_alternative<std::string>(text));
    // Index 3 is the text alternative, after null, integer and real.
    EXPECT_EQ(std::get<3>(text), "x");
    EXPECT_EQ(std::get_if<double>(&text), nullptr);
    EXPECT_EQ(text, Value("x"));
    // Both hold the single byte 'x', but in different alternatives, which is enough to make them
    // unequal.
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
    // Uses EXPECT because the ASSERT macros return without a value, which a lambda returning rows
    // cannot do. A failed statement therefore shows its message and then its row mismatch as well.
    const auto rows = [](const Result& record) {
        EXPECT_TRUE(record.boSuccess()) << record.sErrorMessageGet();
        return record.result();
    };
    EXPECT_EQ(rows(file.Execute<Result>("SELECT 1", {})), Rows{{"1"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", {1, 2})), (Rows{{"1", "2"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?", {std::size_t{3}})), Rows{{"3"}});
    // One pair of braces means two positional values, even when the first looks like a parameter
    // name: the row holds ":a" and "1". The next line's second pair makes it a named value.
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", {":a", 1})), (Rows{{":a", "1"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :a", {{":a", 1}})), Rows{{"1"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :min", {{":min", 2}})), Rows{{"2"}});
    // The list names :a first but the statement selects :b first, so only binding by name gives
    // 2.5 before x.
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :b, :a", {{":a", "x"}, {":b", 2.5}})),
              (Rows{{"2.5", "x"}}));

    // An optional binds its value, or NULL, in every form.
    const std::optional<double> mass(2.5);
    const std::optional<double> noMass;
    const std::optional<std::string> maybeName("x");
    // The test asks SQL for IS NULL because a NULL cell reads as an empty string in these rows and
    // would look like empty text.
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?, ? IS NULL", {maybeName, mass, noMass})),
              (Rows{{"x", "2.5", "1"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :m, :n IS NULL", {{":m", mass}, {":n", noMass}})),
              (Rows{{"2.5", "1"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ? IS NULL", std::vector<Value>{mass, noMass})),
              (Rows{{"2.5", "1"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT :m", std::vector<NamedValue>{{":m", mass}})),
              Rows{{"2.5"}});

    const std::vector<Value> positional{4, "four"};
    const std::vector<NamedValue> named{{"$n", 5}};
    // The array behind an initializer_list variable lives as long as the variable, so it can still
    // be passed further down.
    const std::initializer_list<Value> stored{6, "six"};
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", positional)), (Rows{{"4", "four"}}));
    EXPECT_EQ(rows(file.Execute<Result>("SELECT $n", named)), Rows{{"5"}});
    EXPECT_EQ(rows(file.Execute<Result>("SELECT ?, ?", stored)), (Rows{{"6", "six"}}));

    int visited = 0;
    const auto count = [&visited](const Row&) { return ++visited > 0; };
    EXPECT_TRUE(file.forEachRow("SELECT 1", {}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT ?, ?", {1, 2}, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT :a", {{":a", 1}}, count).boSuccess());
    // Two values for one placeholder make the call fail, and it must not visit a row either.
    EXPECT_FALSE(file.forEachRow("SELECT ?", positional, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT $n", named, count).boSuccess());
    EXPECT_TRUE(file.forEachRow("SELECT ?, ?", stored, count).boSuccess());
    // Five of the six calls succeed with one row each; a row visited by the failing call would
    // make this 6.
    EXPECT_EQ(visited, 5);
}

}  // namespace
