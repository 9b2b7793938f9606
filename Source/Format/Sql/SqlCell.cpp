#include "SqlCell.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace quor::db::sql {
namespace {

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

}  // namespace

Value cellValue(sqlite3_value* cell) {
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

bool cellText(sqlite3_value* cell, int type, char* buffer, std::size_t size,
              std::string_view& text) {
    if (type == SQLITE_NULL) {
        text = std::string_view();
        return true;
    }
    if (type == SQLITE_FLOAT) return realText(cell, buffer, size, text);
    if (type == SQLITE_BLOB) {
        // Read as bytes, not converted to a text, which would make SQLite take it for one.
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(cell));
        const auto length = static_cast<std::size_t>(sqlite3_value_bytes(cell));
        if (bytes == nullptr && length != 0) return false;  // GCOVR_EXCL_BR_LINE: out of memory
        text = length == 0 ? std::string_view() : std::string_view(bytes, length);
        return true;
    }
    // A number or a text has a text that SQLite keeps until the value changes, and a number
    // stays one; converting it can only fail for want of memory.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(cell));
    if (bytes == nullptr) return false;  // GCOVR_EXCL_BR_LINE: SQLite out of memory
    text = std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(cell)));
    return true;
}

}  // namespace quor::db::sql
