#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "Utils/Export.h"

namespace quor::assert {

/// One report of a fault. The views point at constant text; the record lives only for the
/// reporting call.
struct AssertInfo {
    std::int32_t kind;          ///< The kind of report; 0 for a plain assertion.
    std::string_view message;   ///< What is wrong.
    std::string_view function;  ///< The fully qualified name of the member that found it.
    std::string_view file;  ///< The source file holding that member, as the file macro gives it.
    std::int32_t line;      ///< The line in that file.
};

/// Where faults are reported. By default reports are enabled and each one is written as one
/// line, "file:line: function: message", to standard error. Products and tests can route them
/// elsewhere with `setHooks`. The hooks are process-wide state of this library; calls are not
/// synchronised.
class QUORASSERT_API Assert {
public:
    /// Whether reports are wanted now.
    static bool isEnabled();

    /// Reports one fault and returns to the caller.
    static void addAssert(const AssertInfo& info);

    /// Replaces the two operations; an empty function keeps the default for that one.
    static void setHooks(std::function<bool()> isEnabled,
                         std::function<void(const AssertInfo&)> addAssert);

    /// Restores both defaults.
    static void resetHooks();
};

}  // namespace quor::assert
