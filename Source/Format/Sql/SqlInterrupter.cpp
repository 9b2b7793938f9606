#include "SqlInterrupter.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>

#include "../../Utils/Exception.h"
#include "SqlConnectionState.h"
#include "SqlFile.h"
#include "SqlInterruption.h"

namespace quor::db::sql {
namespace {

// How many virtual-machine instructions SQLite runs between two looks at the deadline: often
// enough to stop within a fraction of a millisecond, rarely enough that reading the clock costs
// nothing measurable.
constexpr int deadlineInstructions = 1000;

// SQLite's progress handler: a value other than 0 interrupts the running statement.
int pastDeadline(void* interruption) noexcept {
    return static_cast<int>(std::chrono::steady_clock::now() >=
                            static_cast<const Interruption*>(interruption)->deadline);
}

}  // namespace

Interruption& interruptionOf(ConnectionState& state, sqlite3* connection) {
    if (!state.interruption) state.interruption = std::make_shared<Interruption>(connection);
    return *state.interruption;
}

void detachInterruption(ConnectionState& state) noexcept {
    if (!state.interruption) return;
    const std::lock_guard<std::mutex> lock(state.interruption->mutex);
    state.interruption->connection = nullptr;
}

void Interrupter::interrupt() const noexcept {
    if (!target) return;
    const std::lock_guard<std::mutex> lock(target->mutex);
    if (target->connection != nullptr) sqlite3_interrupt(target->connection);
}

Interrupter File::interrupter() const {
    if (!handle) return Interrupter();
    ConnectionState& state = *connectionState(handle.get());
    interruptionOf(state, handle.get());
    return Interrupter(state.interruption);
}

void File::setDeadline(std::chrono::steady_clock::time_point deadline) {
    if (!handle) throw quor::exception("Db not opened");
    Interruption& interruption = interruptionOf(*connectionState(handle.get()), handle.get());
    interruption.deadline = deadline;
    sqlite3_progress_handler(handle.get(), deadlineInstructions, pastDeadline, &interruption);
}

void File::clearDeadline() noexcept {
    if (handle) sqlite3_progress_handler(handle.get(), 0, nullptr, nullptr);
}

}  // namespace quor::db::sql
