#pragma once

#include <exception>
#include <string>

#include "Utils/Export.h"

namespace quor {

/// The library's exception: thrown by value, with a fixed text, for misuse of a database
/// connection and for a failed close. It owns a copy of its message; catch it as
/// `quor::exception` or as `std::exception`.
class QUORSQL_API exception : public std::exception {
public:
    /// Copies `message`, which `what()` then returns.
    explicit exception(const std::string& message);
    ~exception() override;

    /// The message; valid while this exception object lives.
    const char* what() const noexcept override;

private:
    std::string message;
};

}  // namespace quor
