#pragma once

/// \file
/// `Value`, one SQL value: bound to a parameter of a statement, or read from a result row;
/// `ValueView`, `BlobView` and the named values, which refer to the caller's own.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quor::db::sql {

/// The bytes of an SQL BLOB.
using Blob = std::vector<std::byte>;

/// Bytes that the view refers to without owning them, as `std::string_view` refers to a text: a
/// BLOB read from a row (`Row::blob`), or bytes to bind without copying them into a `Blob`.
class BlobView {
public:
    /// No bytes.
    constexpr BlobView() noexcept = default;
    /// The `size` bytes from `data` on.
    constexpr BlobView(const std::byte* data, std::size_t size) noexcept
        : first(data), length(size) {}
    /// The bytes of `bytes`.
    BlobView(const Blob& bytes) noexcept : first(bytes.data()), length(bytes.size()) {}

    /// The first byte; may be null when there are none.
    [[nodiscard]] constexpr const std::byte* data() const noexcept { return first; }
    /// How many bytes there are.
    [[nodiscard]] constexpr std::size_t size() const noexcept { return length; }
    /// Whether there are none.
    [[nodiscard]] constexpr bool empty() const noexcept { return length == 0; }
    [[nodiscard]] constexpr const std::byte* begin() const noexcept { return first; }
    [[nodiscard]] constexpr const std::byte* end() const noexcept { return first + length; }
    /// The byte at `at`, which is below `size()`.
    [[nodiscard]] constexpr std::byte operator[](std::size_t at) const noexcept {
        return first[at];
    }

private:
    const std::byte* first = nullptr;
    std::size_t length = 0;
};

struct NamedValue;
struct NamedValueView;
class Value;
class ValueView;

namespace detail {

// The conversion rules that Value and ValueView share.
template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
template <typename T>
constexpr bool isCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
#if defined(__cpp_char8_t)
                             std::is_same_v<T, char8_t> ||
#endif
                             std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
template <typename T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !isCharacter<T>;
template <typename T>
constexpr bool isText =
    !std::is_same_v<Plain<T>, std::string> && !std::is_same_v<Plain<T>, std::nullptr_t> &&
    std::is_convertible_v<const T&, std::string_view>;
template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
// What a value is built from: anything else meets the static_assert below.
template <typename T>
constexpr bool isAccepted =
    std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t> || isInteger<T> ||
    std::is_same_v<T, bool> || std::is_floating_point_v<T> || std::is_same_v<T, std::string> ||
    isText<T> || std::is_same_v<T, Blob> || std::is_same_v<T, BlobView> || isOptional<T> ||
    std::is_same_v<T, Value> || std::is_same_v<T, ValueView> || std::is_same_v<T, NamedValue> ||
    std::is_same_v<T, NamedValueView>;
template <typename T>
constexpr bool refused = !isAccepted<Plain<T>>;
// Called by the constructors that take any other type, so that the compile stops at one
// message; the condition is false for every type, and only the call instantiates it.
template <typename T>
constexpr bool never = false;
template <typename T>
constexpr void refuse() {
    static_assert(never<T>,
                  "an SQL value is built from nullptr or std::nullopt (NULL), an integer type, "
                  "bool, float, double, std::string, std::string_view, const char*, sql::Blob, "
                  "sql::BlobView, or a std::optional of one of them (empty: NULL); char is "
                  "refused, as a character is neither clearly a number nor a text");
}

template <typename Integer>
std::int64_t toInt64(Integer integer) {
    if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
        if (integer > static_cast<Integer>(std::numeric_limits<std::int64_t>::max())) {
            throw std::out_of_range("An unsigned value above INT64_MAX is not an SQL integer.");
        }
    }
    return static_cast<std::int64_t>(integer);
}

}  // namespace detail

/// One SQL value: NULL, a 64-bit integer, a real, a text or a BLOB, as `type()` tells, held as
/// `std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>` holds them, so that
/// `std::get`, `std::get_if` and `std::holds_alternative` work on it as on that variant (and
/// `index()` is `type()` as a number).
/// A text is bound as TEXT and a Blob as BLOB, each with all its bytes (embedded NUL characters
/// and bytes that are not UTF-8 included), which a UTF-8 database keeps; a UTF-16 one converts a
/// text, and bytes that are not UTF-8 do not survive that. A value is data, never SQL.
/// It converts implicitly from `nullptr` and `std::nullopt`, every integer type, `bool` (0 or
/// 1), `float`, `double`, `std::string`, `std::string_view`, `const char*` (a null pointer is
/// NULL), `Blob`, `BlobView` (copied), and `std::optional` of any of these (its value, or NULL
/// when empty), so that `{nullptr, 42, row.size(), 2.5, "O'Brien", name, bytes, maybeMass}`
/// builds a list of values. An unsigned value above INT64_MAX throws `std::out_of_range`. Any
/// other type, `char` included (a character is neither clearly a number nor a text), stops the
/// compile with one `static_assert` that names the accepted types. A Value is never built from a
/// braced list of several items, so `{":min", 2}` cannot turn into a text.
class Value : public std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob> {
public:
    /// The variant that a Value is.
    using Variant = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;
    /// What a value is, in the order of the variant's alternatives.
    enum class Type : std::uint8_t { Null, Integer, Real, Text, Blob };

    /// NULL.
    Value() noexcept = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Out of line, as the conversion to a ValueView is: inlined after
    // `cond ? Value(nullptr) : Value(x)`, g++ cannot tell which alternative the variant holds and
    // warns that a text's or BLOB's members may be used uninitialized.
    [[gnu::noinline]] ~Value() = default;
    /// NULL.
    Value(std::nullptr_t) noexcept {}
    /// NULL.
    Value(std::nullopt_t) noexcept {}
    /// An integer; an unsigned one above INT64_MAX throws `std::out_of_range`.
    template <typename Integer, std::enable_if_t<detail::isInteger<Integer>, int> = 0>
    Value(Integer integer) : Variant(detail::toInt64(integer)) {}
    /// 1 for true, 0 for false.
    template <typename Boolean, std::enable_if_t<std::is_same_v<Boolean, bool>, int> = 0>
    Value(Boolean flag) noexcept : Variant(std::int64_t{flag ? 1 : 0}) {}
    /// A real.
    template <typename Real, std::enable_if_t<std::is_floating_point_v<Real>, int> = 0>
    Value(Real real) noexcept : Variant(static_cast<double>(real)) {}
    /// A text, copied or moved from a `std::string`.
    template <typename String,
              std::enable_if_t<std::is_same_v<detail::Plain<String>, std::string>, int> = 0>
    Value(String&& text) : Variant(std::in_place_index<3>, std::forward<String>(text)) {}
    /// A text, copied from anything that converts to `std::string_view`; a null `const char*`
    /// is NULL.
    template <typename Text, std::enable_if_t<detail::isText<Text>, int> = 0>
    Value(const Text& text) : Variant(fromText(text)) {}
    /// A BLOB, copied or moved from `bytes`.
    template <typename Bytes, std::enable_if_t<std::is_same_v<detail::Plain<Bytes>, Blob>, int> = 0>
    Value(Bytes&& bytes) : Variant(std::in_place_index<4>, std::forward<Bytes>(bytes)) {}
    /// A BLOB, copied from the bytes `bytes` refers to.
    Value(BlobView bytes) : Variant(std::in_place_index<4>, bytes.begin(), bytes.end()) {}
    /// The value `maybe` holds, copied or moved, or NULL when it holds none.
    template <typename Optional,
              std::enable_if_t<detail::isOptional<detail::Plain<Optional>>, int> = 0>
    Value(Optional&& maybe) : Variant(fromOptional(std::forward<Optional>(maybe))) {}
    /// Refused at compile time, with the list of the accepted types.
    template <typename Other, std::enable_if_t<detail::refused<Other>, int> = 0>
    Value(const Other&) {
        detail::refuse<Other>();
    }

    /// What the value is.
    [[nodiscard]] Type type() const noexcept { return static_cast<Type>(index()); }

private:
    template <typename Text>
    static Variant fromText(const Text& text) {
        if constexpr (std::is_pointer_v<Text>) {
            if (text == nullptr) return Variant();
        }
        const std::string_view view(text);
        return Variant(std::in_place_index<3>, view.data(), view.size());
    }
    template <typename Optional>
    static Variant fromOptional(Optional&& maybe) {
        if (!maybe.has_value()) return Variant();
        return Value(*std::forward<Optional>(maybe));
    }
};

/// One SQL value for the one call it is passed to: NULL, an integer, a real, or a text or BLOB
/// that it refers to without copying, as `std::string_view` refers to a string. The caller keeps
/// that text or those bytes alive during the call, which a braced list does for its own
/// temporaries; a ValueView is valid for that call only. `{id, name}` passed to `File::Execute`
/// or `File::forEachRow` builds a braced list of them, so that the call binds the caller's own
/// values. It converts implicitly from what `Value` converts from, by the same rules (an
/// unsigned value above INT64_MAX throws `std::out_of_range`, a null `const char*` and an empty
/// `std::optional` are NULL, other types are refused at compile time, never from a braced list
/// of several items), and from a `Value`.
class ValueView {
public:
    /// What a value is.
    using Type = Value::Type;

    /// NULL.
    ValueView() noexcept = default;
    /// NULL.
    ValueView(std::nullptr_t) noexcept {}
    /// NULL.
    ValueView(std::nullopt_t) noexcept {}
    /// An integer; an unsigned one above INT64_MAX throws `std::out_of_range`.
    template <typename Integer, std::enable_if_t<detail::isInteger<Integer>, int> = 0>
    ValueView(Integer integer) : kind(Type::Integer), integerValue(detail::toInt64(integer)) {}
    /// 1 for true, 0 for false.
    template <typename Boolean, std::enable_if_t<std::is_same_v<Boolean, bool>, int> = 0>
    ValueView(Boolean flag) noexcept : kind(Type::Integer), integerValue(flag ? 1 : 0) {}
    /// A real.
    template <typename Real, std::enable_if_t<std::is_floating_point_v<Real>, int> = 0>
    ValueView(Real real) noexcept : kind(Type::Real), realValue(static_cast<double>(real)) {}
    /// The text of a `std::string`.
    template <typename String,
              std::enable_if_t<std::is_same_v<detail::Plain<String>, std::string>, int> = 0>
    ValueView(const String& text) noexcept
        : kind(Type::Text), first(text.data()), length(text.size()) {}
    /// The text of anything that converts to `std::string_view`; a null `const char*` is NULL.
    template <typename Text, std::enable_if_t<detail::isText<Text>, int> = 0>
    ValueView(const Text& text) {
        if constexpr (std::is_pointer_v<Text>) {
            if (text == nullptr) return;
        }
        const std::string_view view(text);
        kind = Type::Text;
        first = view.data();
        length = view.size();
    }
    /// The bytes of `bytes`.
    template <typename Bytes, std::enable_if_t<std::is_same_v<detail::Plain<Bytes>, Blob>, int> = 0>
    ValueView(const Bytes& bytes) noexcept
        : kind(Type::Blob), first(bytes.data()), length(bytes.size()) {}
    /// The bytes `bytes` refers to.
    ValueView(BlobView bytes) noexcept
        : kind(Type::Blob), first(bytes.data()), length(bytes.size()) {}
    /// What `maybe` holds, or NULL when it holds nothing; a text or BLOB is `maybe`'s own.
    template <typename Held>
    ValueView(const std::optional<Held>& maybe) {
        if (maybe.has_value()) *this = ValueView(*maybe);
    }
    /// What `value` holds; its text or BLOB is `value`'s own. (Out of line, for the reason that
    /// `Value`'s destructor is.)
    template <typename Held, std::enable_if_t<std::is_same_v<detail::Plain<Held>, Value>, int> = 0>
    [[gnu::noinline]] ValueView(const Held& value) noexcept : kind(value.type()) {
        switch (kind) {
            case Type::Integer:
                integerValue = *std::get_if<1>(&value);
                break;
            case Type::Real:
                realValue = *std::get_if<2>(&value);
                break;
            case Type::Text:
                first = std::get_if<3>(&value)->data();
                length = std::get_if<3>(&value)->size();
                break;
            case Type::Blob:
                first = std::get_if<4>(&value)->data();
                length = std::get_if<4>(&value)->size();
                break;
            default:  // Type::Null
                break;
        }
    }
    /// Refused at compile time, with the list of the accepted types.
    template <typename Other, std::enable_if_t<detail::refused<Other>, int> = 0>
    ValueView(const Other&) {
        detail::refuse<Other>();
    }

    /// What the value is.
    [[nodiscard]] Type type() const noexcept { return kind; }
    /// The integer; 0 unless `type()` is `Type::Integer`.
    [[nodiscard]] std::int64_t integer() const noexcept { return integerValue; }
    /// The real; 0 unless `type()` is `Type::Real`.
    [[nodiscard]] double real() const noexcept { return realValue; }
    /// The first byte of the text or BLOB; null for any other value, and may be null for an
    /// empty one.
    [[nodiscard]] const void* data() const noexcept { return first; }
    /// The number of bytes of the text or BLOB; 0 for any other value.
    [[nodiscard]] std::size_t size() const noexcept { return length; }

private:
    Type kind = Type::Null;
    std::int64_t integerValue = 0;
    double realValue = 0;
    const void* first = nullptr;
    std::size_t length = 0;
};

/// A value for the parameter that SQLite knows by `name`, with its prefix (`:name`, `@name`,
/// `$name`, or `?3` for `?3`), owning both: what a `std::vector<NamedValue>` built at run time
/// holds for `File::Execute` and `File::forEachRow`.
struct NamedValue {
    /// The parameter's name as it stands in the statement, prefix included.
    std::string name;
    /// The value bound to it.
    Value value;
};

/// A value for a named parameter, as `NamedValue` is, that refers to the caller's name and value
/// for the one call it is passed to, as `ValueView` does: `{{":code", code}, {":min", 2}}`
/// passed to `File::Execute` or `File::forEachRow` builds a braced list of them, without copying
/// a name or a value.
struct NamedValueView {
    /// The parameter's name as it stands in the statement, prefix included.
    std::string_view name;
    /// The value bound to it.
    ValueView value;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
