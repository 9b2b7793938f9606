#pragma once

/// \file
/// `Arguments`, the values that an SQL function of the caller's own is called with
/// (`File::createFunction`).

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <array>
#include <string_view>
#include <vector>

#include "SqlValue.h"

struct sqlite3_value;

namespace quor::db::sql {

struct ArgumentsAccess;

/// The arguments of one call of a function registered with `File::createFunction`, read in
/// place as `Row` reads the cells of a row. The library makes it for that call; it, and every
/// view it returns, is valid only until the function returns. Arguments are numbered from 0; one
/// outside the call throws `std::out_of_range`, and SQLite running out of memory while it
/// converts a value throws `std::bad_alloc`; left to leave the function, they fail the statement
/// as anything else it throws does (see `File::createFunction`). It belongs to the thread that
/// runs the statement.
class Arguments {
public:
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments() = default;

    /// How many arguments the call has.
    [[nodiscard]] int size() const noexcept { return count; }
    /// The value of `argument` as it is stored: NULL, an integer, the real exactly, a text with
    /// all its bytes or a Blob.
    [[nodiscard]] QUORSQL_API Value value(int argument) const;
    /// The text of `argument` without a copy, as `Row::text` gives a cell's: a text or a BLOB
    /// with all its bytes, an integer in decimal, a real exactly, NULL as an empty view.
    [[nodiscard]] QUORSQL_API std::string_view text(int argument) const;
    /// The bytes of `argument` without a copy, as `text(argument)` gives them: a BLOB's bytes, a
    /// text's, a number's text, and none for NULL.
    [[nodiscard]] QUORSQL_API BlobView blob(int argument) const;
    /// Whether `argument` is NULL.
    [[nodiscard]] QUORSQL_API bool isNull(int argument) const;

private:
    friend struct ArgumentsAccess;
    // The longest text of a real, "-2.2250738585072014e-308", fits with room to spare.
    using RealText = std::array<char, 32>;

    Arguments(int count, sqlite3_value** values) noexcept : count(count), values(values) {}
    // Inline, so that a call pays one comparison for the check; throwing is out of line.
    sqlite3_value* checked(int argument) const {
        if (argument < 0 || argument >= count) throwOutside(argument);
        return values[argument];
    }
    [[noreturn]] void throwOutside(int argument) const;

    int count;
    sqlite3_value** values;
    // A real's text, one buffer per argument, so that views of several arguments stay valid.
    mutable std::vector<RealText> realTexts;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
