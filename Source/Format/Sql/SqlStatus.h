#pragma once

/// \file
/// `Status`, the outcome of an operation on a database: success, or SQLite's reason.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <string>
#include <utility>

#include "SqlCode.h"

namespace quor::db::sql {

/// The outcome of an operation on a database: success, or a failure with its reason twice, as
/// SQLite's error text for people and as SQLite's extended result code for programs (such as
/// `code::constraintUnique` or `code::busy`, see `SqlCode.h`). A plain value, returned by value; a
/// dropped Status is a compiler warning, since it may be the only sign that work was lost.
class [[nodiscard]] Status {
    friend class File;

public:
    /// Success: code 0 and an empty message.
    Status() = default;
    /// A failure with SQLite's extended result `code`, which is not 0, and its `message`.
    Status(int code, std::string message) : message(std::move(message)), code(code) {}

    /// Whether the operation succeeded (the code is 0).
    [[nodiscard]] bool boSuccess() const noexcept { return code == 0; }
    /// SQLite's error text, or the library's own refusal; empty on success.
    [[nodiscard]] const std::string& sErrorMessageGet() const noexcept { return message; }
    /// SQLite's extended result code; 0 on success.
    [[nodiscard]] int iErrorCodeGet() const noexcept { return code; }
    /// Whether the success of `File::forEachRow` is that its visitor stopped the rows by
    /// returning false, rather than that the rows ended; false for every other Status.
    [[nodiscard]] bool boStopped() const noexcept { return stopped; }

private:
    // The success of a visitor that stopped the rows.
    static Status visitorStopped() {
        Status status;
        status.stopped = true;
        return status;
    }

    std::string message;
    int code = 0;
    // In what was padding after `code`, so that the size and the other members' places stay.
    bool stopped = false;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
