#pragma once

/// \file
/// `Value`, one value bound to a parameter of an SQL statement.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace quor::db::sql {

/// One value for a parameter of a statement run by `File::Execute` with parameters: SQL NULL, a
/// 64-bit integer, a real or a text. A text is bound with all its bytes, as given (embedded NUL
/// characters and bytes that are not UTF-8 included); it is a value, never SQL.
/// `std::vector<Value>{nullptr, 42, 2.5, "O'Brien"}` builds a list of all four kinds.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

}  // namespace quor::db::sql
