#pragma once

/// \file
/// `quoteText` and `quoteIdentifier`: outside texts as SQL literals and names.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <string>
#include <string_view>

namespace quor::db::sql {

/// `text` as an SQL string literal: in single quotes, each single quote doubled (it's gives
/// 'it''s'). Every other byte is kept as it is. Throws `std::invalid_argument` when `text`
/// holds a NUL character, which SQL text cannot carry. A bound parameter (`File::Execute` with
/// parameters) is the better way to pass a value; this is for SQL that must hold it as text.
[[nodiscard]] QUORSQL_API std::string quoteText(std::string_view text);

/// `name` as an SQL identifier: in double quotes, each double quote doubled (a"b gives
/// "a""b"), so that any table or column name, keywords included, is read as a name. Throws
/// `std::invalid_argument` when `name` holds a NUL character. SQLite takes a quoted name that
/// matches no column for a string literal, unless the file was opened with
/// `OpenOptions::doubleQuotedStrings` false.
[[nodiscard]] QUORSQL_API std::string quoteIdentifier(std::string_view name);

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
