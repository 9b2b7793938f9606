#pragma once

/// \file
/// `Row`, the current result row of a statement that `File::forEachRow` runs.

#include <array>
#include <string_view>
#include <vector>

#include "../../Utils/Export.h"
#include "SqlValue.h"

struct sqlite3_stmt;

namespace quor::db::sql {

struct RowAccess;

/// The current result row of a statement run by `File::forEachRow`, read in place.
/// A Row is made by `forEachRow` and handed to its visitor; it, and every view it returns, is
/// valid only until the visitor returns. Columns are numbered from 0; a column outside the row
/// throws `std::out_of_range`, and SQLite running out of memory while it converts a value throws
/// `std::bad_alloc`. A Row belongs to the thread that runs `forEachRow`.
class Row {
public:
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() = default;

    /// How many columns the row has.
    [[nodiscard]] QUORSQL_API int columnCount() const noexcept;
    /// The name of `column` as SQLite gives it (the alias of `AS`, else the text of the column).
    [[nodiscard]] QUORSQL_API std::string_view columnName(int column) const;
    /// The value of `column` as it is stored: NULL, an integer, the real exactly, a text with
    /// all its bytes or a Blob.
    [[nodiscard]] QUORSQL_API Value value(int column) const;
    /// The text of `column` without a copy: a text or a BLOB with all its bytes, an integer in
    /// decimal, a real as SQLite writes it when that text reads back as the same double and
    /// otherwise as the shortest text that does ("0.30000000000000004", "1.5", "3.0"), and NULL
    /// as an empty view.
    [[nodiscard]] QUORSQL_API std::string_view text(int column) const;
    /// Whether `column` is NULL.
    [[nodiscard]] QUORSQL_API bool isNull(int column) const;

private:
    friend struct RowAccess;
    // The longest text of a real, "-2.2250738585072014e-308", fits with room to spare.
    using RealText = std::array<char, 32>;

    explicit Row(sqlite3_stmt* statement) noexcept;
    int checked(int column) const;
    // The text of `column`, or false when SQLite ran out of memory converting it. A real's text
    // lives in `realTexts`, one buffer per column, so that views of several columns stay valid.
    bool cellText(int column, std::string_view& text) const;

    sqlite3_stmt* statement;
    mutable std::vector<RealText> realTexts;
};

}  // namespace quor::db::sql
