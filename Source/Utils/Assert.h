#pragma once

/// \file
/// The assertion-report interface of the `QuorAssert` library, to which the statement builder
/// reports malformed parts.

#include <cstdint>
#include <functional>
#include <string_view>

#include "Utils/Export.h"

namespace quor::assert {

/// One report of a fault, as the statement builder passes it to `Assert::addAssert`.
/// The views point at constant text; the record is a temporary of the reporting call, so a hook
/// that keeps a report must copy the texts.
struct AssertInfo {
    std::int32_t kind;          ///< The kind of report; 0 for a plain assertion.
    std::string_view message;   ///< What is wrong.
    std::string_view function;  ///< The fully qualified name of the member that found it.
    std::string_view file;      ///< The source file holding that member, from the source root.
    std::int32_t line;          ///< The line in that file.
};

/// Where the statement builder reports faults: the assertion-report library `QuorAssert`.
/// By default reports are enabled and each one is written as one line,
/// "file:line: function: message", to standard error. Products and tests can route them
/// elsewhere with `setHooks`. The hooks are process-wide state of this library; calls are not
/// synchronised. A caller asks `isEnabled` first and calls `addAssert` only when it answers true.
class QUORASSERT_API Assert {
public:
    /// Whether reports are wanted now: the hook's answer, true by default.
    static bool isEnabled();

    /// Reports one fault and returns to the caller, which then goes on with its fallback.
    /// `info` and its texts are valid only during the call.
    static void addAssert(const AssertInfo& info);

    /// Replaces the two operations with `isEnabled` and `addAssert`.
    /// An empty function keeps the default for that one; hooks set before are dropped.
    static void setHooks(std::function<bool()> isEnabled,
                         std::function<void(const AssertInfo&)> addAssert);

    /// Restores both defaults.
    static void resetHooks();
};

}  // namespace quor::assert
