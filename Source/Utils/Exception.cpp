/*
 * Carries an error text in an exception; what() points into the stored string.
 */
#include "Exception.h"

namespace quor {

exception::exception(const std::string& message) : message(message) {}

exception::~exception() = default;

const char* exception::what() const noexcept {
    return message.c_str();
}

}  // namespace quor
