/*
 * Turns outside text into SQL tokens: both public functions pass their own quote mark and refusal
 * message to one shared loop that copies, doubles and refuses.
 */
#include "Format/Sql/SqlQuote.h"

#include <stdexcept>

namespace quor::db::sql {
namespace {

std::string quoted(std::string_view text, char quote, const char* nulRefusal) {
    std::string result;
    result.reserve(text.size() + 2);
    result += quote;
    for (const char character : text) {
        if (character == '\0') throw std::invalid_argument(nulRefusal);
        // Only the surrounding mark is doubled: a"b stays as it is inside single quotes.
        if (character == quote) result += quote;
        result += character;
    }
    result += quote;
    return result;
}

}  // namespace

std::string quoteText(std::string_view text) {
    return quoted(text, '\'', "An SQL text literal cannot hold a NUL character.");
}

std::string quoteIdentifier(std::string_view name) {
    return quoted(name, '"', "An SQL identifier cannot hold a NUL character.");
}

}  // namespace quor::db::sql
