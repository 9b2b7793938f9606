#pragma once

// Internal to the library, not installed: one of SQLite's values, read as a `Value` or as text,
// by the rules that `Row` and `Arguments` both promise.

#include <cstddef>
#include <string_view>

#include "SqlValue.h"

struct sqlite3_value;

namespace quor::db::sql {

// The value as it is stored: NULL, an integer, the real exactly, a text with all its bytes or a
// Blob. Throws std::bad_alloc when SQLite runs out of memory converting it.
Value cellValue(sqlite3_value* cell);

// The text of `cell`, whose type is `type` (sqlite3_value_type), into `text`, without a copy: a
// text or a BLOB with all its bytes, an integer in decimal, a real as SQLite writes it when that
// text reads back as the same double and otherwise as the shortest text that does (written into
// `buffer` of `size` bytes, at least 32, which must outlive the view; read only for a real), NULL
// as an empty view. False when SQLite ran out of memory.
bool cellText(sqlite3_value* cell, int type, char* buffer, std::size_t size,
              std::string_view& text);

}  // namespace quor::db::sql
