#pragma once

/// \file
/// `Interrupter`, a handle that stops the statement running on a `File`, from any thread.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <memory>
#include <utility>

namespace quor::db::sql {

struct Interruption;

/// A handle on one connection of a `File` (`File::interrupter()`) that stops the statement
/// running on it. A copy is the same handle. Unlike everything else of a File, `interrupt()` may
/// be called from any thread at any time, also by several threads at once and while the File
/// closes: the handle never reaches a closed connection. Once its File was closed, also when it
/// was opened again since, a handle does nothing; so does one made by a Closed File or by the
/// default constructor. The handle may outlive its File.
class Interrupter {
public:
    /// A handle that does nothing.
    Interrupter() noexcept = default;

    /// Makes every statement running on the connection at this moment fail with 9
    /// (`code::interrupt`) and SQLite's text "interrupted", as soon as SQLite next looks (it looks
    /// often, also inside a sort or a long `count(*)`). The statement's own failure comes back as
    /// any failure does, in its record or `Status`; a write inside a transaction rolls that
    /// transaction back, which the `Transaction` or guard reports as for any rollback.
    /// `forEachRow` fails at its next row, also when `visit` calls this. Called while no statement
    /// runs, it has no effect, also not on the next statement.
    QUORSQL_API void interrupt() const noexcept;

private:
    friend class File;
    explicit Interrupter(std::shared_ptr<Interruption> target) noexcept
        : target(std::move(target)) {}

    std::shared_ptr<Interruption> target;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
