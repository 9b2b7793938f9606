#include "SqlRow.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "../../Utils/Exception.h"
#include "SqlConnectionState.h"

namespace quor::db::sql {
namespace {

// The cells are read through sqlite3_column_value, which takes the connection's mutex once,
// and the sqlite3_value_* calls on it, which take none; a File is used from one thread at a
// time, so nothing else can touch the value meanwhile.

// Bit for bit, so that -0.0 is not taken for 0.0.
bool sameBits(double a, double b) noexcept {
    std::uint64_t bitsOfA = 0;
    std::uint64_t bitsOfB = 0;
    std::memcpy(&bitsOfA, &a, sizeof a);
    std::memcpy(&bitsOfB, &b, sizeof b);
    return bitsOfA == bitsOfB;
}

// SQLite writes a real with 15 significant digits, which loses the last digits of most doubles:
// its text is kept only when it reads back as the same double. Otherwise the shortest text that
// does, with at most 17 significant digits as printf's %g would write them, goes into `buffer`.
bool realText(sqlite3_value* cell, char* buffer, std::size_t size, std::string_view& text) {
    const double real = sqlite3_value_double(cell);
    const auto* sqliteText = reinterpret_cast<const char*>(sqlite3_value_text(cell));
    if (sqliteText == nullptr) return false;  // GCOVR_EXCL_BR_LINE: SQLite out of memory
    const char* const end = sqliteText + sqlite3_value_bytes(cell);
    double readBack = 0;
    const std::from_chars_result read = std::from_chars(sqliteText, end, readBack);
    // SQLite's text of a real always reads whole; only the digits may differ.
    if (read.ptr == end && sameBits(readBack, real)) {  // GCOVR_EXCL_BR_LINE: reads whole
        text = std::string_view(sqliteText, static_cast<std::size_t>(end - sqliteText));
        return true;
    }
    char* written = std::to_chars(buffer, buffer + size, real, std::chars_format::general).ptr;
    // A whole number keeps the ".0" that SQLite gives it, so that it still reads as a real.
    if (std::string_view(buffer, static_cast<std::size_t>(written - buffer)).find_first_of(".en") ==
        std::string_view::npos) {
        *written++ = '.';
        *written++ = '0';
    }
    text = std::string_view(buffer, static_cast<std::size_t>(written - buffer));
    return true;
}

// The ways out of an access, kept out of line so that the checks of every access stay small.
[[noreturn]] [[gnu::noinline]] void throwClosed() {
    throw quor::exception("Db not opened");
}

[[noreturn]] [[gnu::noinline]] void throwOutside(int column, int count) {
    throw std::out_of_range("Column " + std::to_string(column) + " is outside the row of " +
                            std::to_string(count) + " columns.");
}

}  // namespace

Row::Row(sqlite3_stmt* statement, const ConnectionState& state) noexcept
    : statement(statement), state(&state) {}

int Row::count() const {
    if (state->connection == nullptr) throwClosed();
    if (columns < 0) columns = sqlite3_column_count(statement);
    return columns;
}

int Row::columnCount() const {
    return count();
}

int Row::checked(int column) const {
    const int count = this->count();
    if (column < 0 || column >= count) throwOutside(column, count);
    return column;
}

std::string_view Row::columnName(int column) const {
    const char* name = sqlite3_column_name(statement, checked(column));
    if (name == nullptr) throw std::bad_alloc();  // GCOVR_EXCL_BR_LINE: SQLite out of memory
    return name;
}

Value Row::value(int column) const {
    sqlite3_value* cell = sqlite3_column_value(statement, checked(column));
    switch (sqlite3_value_type(cell)) {
        case SQLITE_INTEGER:
            return Value(sqlite3_value_int64(cell));
        case SQLITE_FLOAT:
            return Value(sqlite3_value_double(cell));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
            if (text == nullptr) throw std::bad_alloc();  // GCOVR_EXCL_BR_LINE: out of memory
            return Value(std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(cell))));
        }
        case SQLITE_BLOB: {
            // SQLite hands a null pointer for a BLOB of no bytes.
            const auto* bytes = static_cast<const std::byte*>(sqlite3_value_blob(cell));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
            // GCOVR_EXCL_START: SQLite out of memory
            if (bytes == nullptr && size != 0) throw std::bad_alloc();
            // GCOVR_EXCL_STOP
            return Value(Blob(bytes, bytes + size));
        }
        default:
            return Value();
    }
}

std::string_view Row::text(int column) const {
    std::string_view text;
    // GCOVR_EXCL_BR_START: SQLite out of memory
    if (!cellText(checked(column), text)) throw std::bad_alloc();
    // GCOVR_EXCL_BR_STOP
    return text;
}

BlobView Row::blob(int column) const {
    const std::string_view bytes = text(column);
    return BlobView(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

bool Row::isNull(int column) const {
    return sqlite3_column_type(statement, checked(column)) == SQLITE_NULL;
}

bool Row::cellText(int column, std::string_view& text) const {
    sqlite3_value* cell = sqlite3_column_value(statement, column);
    const int type = sqlite3_value_type(cell);
    if (type == SQLITE_NULL) {
        text = std::string_view();
        return true;
    }
    if (type == SQLITE_FLOAT) {
        if (realTexts.empty()) realTexts.resize(static_cast<std::size_t>(count()));
        RealText& buffer = realTexts[static_cast<std::size_t>(column)];
        return realText(cell, buffer.data(), buffer.size(), text);
    }
    if (type == SQLITE_BLOB) {
        // Read as bytes, not converted to a text, which would make SQLite take it for one.
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(cell));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
        if (bytes == nullptr && size != 0) return false;  // GCOVR_EXCL_BR_LINE: out of memory
        text = size == 0 ? std::string_view() : std::string_view(bytes, size);
        return true;
    }
    // A number or a text has a text that SQLite keeps until the row changes, and a number stays
    // one; converting it can only fail for want of memory.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(cell));
    if (bytes == nullptr) return false;
    text = std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(cell)));
    return true;
}

}  // namespace quor::db::sql
