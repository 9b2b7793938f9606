#include "SqlRow.h"

#include <sqlite3.h>

#include <new>
#include <stdexcept>
#include <string>

#include "../../Utils/Exception.h"
#include "SqlCell.h"
#include "SqlConnectionState.h"

namespace quor::db::sql {
namespace {

// The cells are read through sqlite3_column_value, which takes the connection's mutex once,
// and the sqlite3_value_* calls on it, which take none; a File is used from one thread at a
// time, so nothing else can touch the value meanwhile.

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
    return cellValue(sqlite3_column_value(statement, checked(column)));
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
    // Only a real needs a buffer; the others are texts that SQLite keeps until the row changes.
    char* buffer = nullptr;
    if (type == SQLITE_FLOAT) {
        if (realTexts.empty()) realTexts.resize(static_cast<std::size_t>(count()));
        buffer = realTexts[static_cast<std::size_t>(column)].data();
    }
    return sql::cellText(cell, type, buffer, sizeof(RealText), text);
}

}  // namespace quor::db::sql
