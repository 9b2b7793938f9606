#pragma once

/// \file
/// The assertion-report interface of the `QuorAssert` library, to which the statement builder
/// reports malformed parts.

#include "Export.h"
#if QUOR_CXX17

#include <cstdint>
#include <functional>
#include <string_view>

namespace quor::assert {

/// One report of a fault, as the statement builder passes it to `Assert::addAssert`.
/// The views point at constant text; the record is a temporary of the reporting call, so a hook
/// that keeps a report must copy the texts.
struct AssertInfo {
    std::int32_t kind;          ///< The kind of report; 0 for a plain assertion.
    std::string_view message;   ///< What is wrong.
    std::string_view function;  ///< The fully qualified name of the member that found it.
    std::string_view file;      ///< The source file holding that member, from the source root.
    /// A number that names the report within `file`. The builder's reports carry fixed numbers
    /// (see each report constant), which are not lines of the file as it stands.
    std::int32_t line;
};

/// Where the statement builder reports faults: the assertion-report library `QuorAssert`.
/// By default reports are enabled and each one is written to standard error as one line,
/// "file:line: function: message", by one call, so that the lines of reports from several
/// threads do not mix. Products and tests can route them elsewhere with `setHooks`. A caller asks
/// `isEnabled` first and calls `addAssert` only when it answers true. Threads: see the README's
/// thread rule, by which `isEnabled` and `addAssert` may run on several threads at once.
class QUORASSERT_API Assert {
public:
    /// Whether reports are wanted now: the hook's answer, true by default.
    static bool isEnabled();

    /// Reports one fault and returns to the caller, which then goes on with its fallback.
    /// `info` and its texts are valid only during the call.
    static void addAssert(const AssertInfo& info);

    /// Replaces the two operations with `isEnabled` and `addAssert`.
    /// An empty function keeps the default for that one; hooks set before are dropped. A hook may
    /// call `setHooks` or `resetHooks` from inside itself: the call in progress completes with
    /// the hook it started with, later calls use the new hooks. Neither may run while another
    /// thread calls `isEnabled` or `addAssert`.
    static void setHooks(std::function<bool()> isEnabled,
                         std::function<void(const AssertInfo&)> addAssert);

    /// Restores both defaults.
    static void resetHooks();
};

}  // namespace quor::assert

#endif  // QUOR_CXX17
