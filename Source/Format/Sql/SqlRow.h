#pragma once

/// \file
/// `Row`, the current result row of a statement that `File::forEachRow` runs.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <array>
#include <string_view>
#include <vector>

#include "SqlValue.h"

struct sqlite3_stmt;

namespace quor::db::sql {

struct ConnectionState;
struct RowAccess;

/// The current result row of a statement run by `File::forEachRow`, read in place.
/// A Row is made by `forEachRow` and handed to its visitor; it, and every view it returns, is
/// valid only until the visitor returns. Columns are numbered from 0; a column outside the row
/// throws `std::out_of_range`, and SQLite running out of memory while it converts a value throws
/// `std::bad_alloc`. Every member throws `quor::exception` "Db not opened" once the visitor has
/// closed the File (`vClose`), also when it opened it again: the row is gone with the
/// connection. A Row belongs to the thread that runs `forEachRow`.
class Row {
public:
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() = default;

    /// How many columns the row has.
    [[nodiscard]] QUORSQL_API int columnCount() const;
    /// The name of `column` as SQLite gives it (the alias of `AS`, else the text of the column).
    [[nodiscard]] QUORSQL_API std::string_view columnName(int column) const;
    /// The value of `column` as it is stored: NULL, an integer, a real as it was stored, bit
    /// for bit (but a REAL column stores a whole real as an integer, so -0.0 comes back as 0.0,
    /// and SQLite stores a NaN as NULL), a text with all its bytes as SQLite holds it (in a
    /// UTF-16 database a text was converted, and bytes that are not UTF-8 did not survive) or a
    /// Blob.
    [[nodiscard]] QUORSQL_API Value value(int column) const;
    /// The text of `column` without a copy: a text as `value` gives it, a BLOB with all its
    /// bytes, an integer in decimal, a real as SQLite writes it when that text reads back as the
    /// same double and otherwise as the shortest text that does ("0.30000000000000004", "1.5",
    /// "3.0"), and NULL as an empty view.
    [[nodiscard]] QUORSQL_API std::string_view text(int column) const;
    /// The bytes of `column` without a copy, as `text(column)` gives them: a BLOB's bytes, a
    /// text's, a number's text, and none for NULL. Valid as long as a view of `text` is.
    [[nodiscard]] QUORSQL_API BlobView blob(int column) const;
    /// Whether `column` is NULL.
    [[nodiscard]] QUORSQL_API bool isNull(int column) const;

private:
    friend struct RowAccess;
    // The longest text of a real, "-2.2250738585072014e-308", fits with room to spare.
    using RealText = std::array<char, 32>;

    Row(sqlite3_stmt* statement, const ConnectionState& state) noexcept;
    // The column count; throws once the File was closed.
    int count() const;
    int checked(int column) const;
    // The text of `column`, or false when SQLite ran out of memory converting it. A real's text
    // lives in `realTexts`, one buffer per column, so that views of several columns stay valid.
    bool cellText(int column, std::string_view& text) const;

    sqlite3_stmt* statement;
    // Its connection is null once the File was closed, which finalized the statement.
    const ConnectionState* state;
    // Read at the first use, after the first step: the step may have prepared the statement
    // again for a changed schema, with other columns. Fixed from then on.
    mutable int columns = -1;
    mutable std::vector<RealText> realTexts;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
