#pragma once

/// \file
/// `Value`, one SQL value: bound to a parameter of a statement, or read from a result row.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "../../Utils/Export.h"

namespace quor::db::sql {

/// The bytes of an SQL BLOB.
using Blob = std::vector<std::byte>;

namespace detail {

// The conversion rules that Value and ValueView share.
template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
template <typename T>
constexpr bool isCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                             std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
template <typename T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !isCharacter<T>;
template <typename T>
constexpr bool isText =
    !std::is_same_v<Plain<T>, std::string> && !std::is_same_v<Plain<T>, std::nullptr_t> &&
    std::is_convertible_v<const T&, std::string_view>;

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

/// One SQL value: NULL, a 64-bit integer, a real, a text or a BLOB, held by index 0 to 4 as
/// `std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>` holds them, so that
/// `index()`, `std::get` and `std::holds_alternative` work on it as on that variant.
/// A text is bound as TEXT and a Blob as BLOB, each with all its bytes (embedded NUL characters
/// and bytes that are not UTF-8 included); a value is data, never SQL.
/// It converts implicitly from `nullptr`, every integer type, `bool` (0 or 1), `float`,
/// `double`, `std::string`, `std::string_view`, `const char*` (a null pointer is NULL) and
/// `Blob`, so that `{nullptr, 42, row.size(), 2.5, "O'Brien", name, bytes}` builds a list of
/// values. An unsigned value above INT64_MAX throws `std::out_of_range`. `char` is refused, as a
/// character is neither clearly a number nor a text. A Value is never built from a braced list
/// of several items, so `{":min", 2}` cannot turn into a text.
class Value : public std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob> {
public:
    /// The variant that a Value is.
    using Variant = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

    /// NULL.
    Value() noexcept = default;
    /// NULL.
    Value(std::nullptr_t) noexcept {}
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
    /// Refused: a character is neither clearly a number nor a text.
    template <typename Character, std::enable_if_t<detail::isCharacter<Character>, int> = 0>
    Value(Character) = delete;

private:
    template <typename Text>
    static Variant fromText(const Text& text) {
        if constexpr (std::is_pointer_v<Text>) {
            if (text == nullptr) return Variant();
        }
        const std::string_view view(text);
        return Variant(std::in_place_index<3>, view.data(), view.size());
    }
};

/// One SQL value for the one call it is passed to: NULL, an integer, a real, or a text or BLOB
/// that it refers to without copying, as `std::string_view` refers to a string. The caller keeps
/// that text or those bytes alive during the call, which a braced list does for its own
/// temporaries; a ValueView is valid for that call only. `{id, name}` passed to `File::Execute`
/// or `File::forEachRow` builds a braced list of them, so that the call binds the caller's own
/// values. It converts implicitly from what `Value` converts from, by the same rules (an
/// unsigned value above INT64_MAX throws `std::out_of_range`, `char` is refused, a null
/// `const char*` is NULL, never from a braced list of several items), and from a `Value`.
class ValueView {
public:
    /// NULL.
    ValueView() noexcept = default;
    /// NULL.
    ValueView(std::nullptr_t) noexcept {}
    /// An integer; an unsigned one above INT64_MAX throws `std::out_of_range`.
    template <typename Integer, std::enable_if_t<detail::isInteger<Integer>, int> = 0>
    ValueView(Integer integer) : kind(1), integerValue(detail::toInt64(integer)) {}
    /// 1 for true, 0 for false.
    template <typename Boolean, std::enable_if_t<std::is_same_v<Boolean, bool>, int> = 0>
    ValueView(Boolean flag) noexcept : kind(1), integerValue(flag ? 1 : 0) {}
    /// A real.
    template <typename Real, std::enable_if_t<std::is_floating_point_v<Real>, int> = 0>
    ValueView(Real real) noexcept : kind(2), realValue(static_cast<double>(real)) {}
    /// The text of a `std::string`.
    template <typename String,
              std::enable_if_t<std::is_same_v<detail::Plain<String>, std::string>, int> = 0>
    ValueView(const String& text) noexcept : kind(3), first(text.data()), length(text.size()) {}
    /// The text of anything that converts to `std::string_view`; a null `const char*` is NULL.
    template <typename Text, std::enable_if_t<detail::isText<Text>, int> = 0>
    ValueView(const Text& text) {
        if constexpr (std::is_pointer_v<Text>) {
            if (text == nullptr) return;
        }
        const std::string_view view(text);
        kind = 3;
        first = view.data();
        length = view.size();
    }
    /// The bytes of `bytes`.
    template <typename Bytes, std::enable_if_t<std::is_same_v<detail::Plain<Bytes>, Blob>, int> = 0>
    ValueView(const Bytes& bytes) noexcept : kind(4), first(bytes.data()), length(bytes.size()) {}
    /// What `value` holds; its text or BLOB is `value`'s own.
    template <typename Held, std::enable_if_t<std::is_same_v<detail::Plain<Held>, Value>, int> = 0>
    ValueView(const Held& value) noexcept : kind(value.index()) {
        switch (kind) {
            case 1:
                integerValue = *std::get_if<1>(&value);
                break;
            case 2:
                realValue = *std::get_if<2>(&value);
                break;
            case 3:
                first = std::get_if<3>(&value)->data();
                length = std::get_if<3>(&value)->size();
                break;
            case 4:
                first = std::get_if<4>(&value)->data();
                length = std::get_if<4>(&value)->size();
                break;
            default:
                break;
        }
    }
    /// Refused: a character is neither clearly a number nor a text.
    template <typename Character, std::enable_if_t<detail::isCharacter<Character>, int> = 0>
    ValueView(Character) = delete;

    /// What the value is, numbered as `Value::index()` numbers it: 0 NULL, 1 an integer, 2 a
    /// real, 3 a text, 4 a BLOB.
    [[nodiscard]] std::size_t index() const noexcept { return kind; }
    /// The integer; 0 unless `index()` is 1.
    [[nodiscard]] std::int64_t integer() const noexcept { return integerValue; }
    /// The real; 0 unless `index()` is 2.
    [[nodiscard]] double real() const noexcept { return realValue; }
    /// The first byte of the text or BLOB; null for any other value, and may be null for an
    /// empty one.
    [[nodiscard]] const void* data() const noexcept { return first; }
    /// The number of bytes of the text or BLOB; 0 for any other value.
    [[nodiscard]] std::size_t size() const noexcept { return length; }

private:
    std::size_t kind = 0;
    std::int64_t integerValue = 0;
    double realValue = 0;
    const void* first = nullptr;
    std::size_t length = 0;
};

/// A value for the parameter that SQLite knows by `name`, with its prefix: `:name`, `@name` or
/// `$name`. `{{":code", code}, {":min", 2}}` builds a list of them for `File::Execute` and
/// `File::forEachRow`.
struct NamedValue {
    /// The parameter's name as it stands in the statement, prefix included.
    std::string name;
    /// The value bound to it.
    Value value;
};

}  // namespace quor::db::sql
