#pragma once

/// \file
/// `quor::exception`, the exception the library throws.

#include "Export.h"
#if QUOR_CXX17

#include <exception>
#include <string>

namespace quor {

/// The library's exception, thrown by value with a fixed text.
/// `File` throws it for misuse of a connection, with the texts "Double open.",
/// "Assertion failed: Invalid file." and "Db not opened", and for a failed close, with
/// "Could not close database.". It owns a copy of its message; catch it as `quor::exception` or
/// as `std::exception`.
class QUORSQL_API exception : public std::exception {
public:
    /// Copies `message`, which `what()` then returns.
    explicit exception(const std::string& message);
    ~exception() override;

    /// The message text; valid while this exception object lives.
    const char* what() const noexcept override;

private:
    std::string message;
};

}  // namespace quor

#endif  // QUOR_CXX17
