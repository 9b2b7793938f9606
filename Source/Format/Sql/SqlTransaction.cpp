#include "SqlTransaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "SqlConnectionState.h"
#include "SqlFile.h"
#include "SqlStatementCheck.h"

// The begin and end of a unit are written once, and forced inline into the few public calls
// that use them, so that the common case of each costs one call; their rare cases are out of line.
// Unoptimised builds (the coverage build) keep one copy, whose branches count once.
#if defined(__OPTIMIZE__)
#define QUORSQL_UNIT_INLINE [[gnu::always_inline]] inline
#else
#define QUORSQL_UNIT_INLINE
#endif

namespace quor::db::sql {
namespace {

using Unit = TransactionUnit;
using Fate = TransactionUnit::Fate;

// The statements of ConnectionState::transactionStatements, in that order.
enum : std::uint8_t {
    beginPlain,
    beginDeferred,
    beginImmediate,
    beginExclusive,
    endStatement,
    rollbackStatement,
};
constexpr std::array<const char*, 6> transactionTexts = {"BEGIN TRANSACTION",
                                                         "BEGIN DEFERRED TRANSACTION",
                                                         "BEGIN IMMEDIATE TRANSACTION",
                                                         "BEGIN EXCLUSIVE TRANSACTION",
                                                         "END TRANSACTION",
                                                         "ROLLBACK TRANSACTION"};
// The statements of one savepoint level, in the order of ConnectionState::savepoints.
enum : std::size_t { savepointStatement, releaseStatement, rollbackToStatement };

// Savepoint names that SQL text of the caller is not likely to take too: the innermost
// savepoint of a name is the one RELEASE and ROLLBACK TO find.
std::string savepointName(std::size_t level) {
    return "\"quor::db::sql savepoint " + std::to_string(level) + "\"";
}

constexpr const char* notActive = "The transaction is not active.";
constexpr const char* rolledBackBefore = "The transaction was rolled back before it ended.";
constexpr const char* lostToEnclosing =
    "The enclosing transaction ended first; this transaction's work was rolled back.";
constexpr const char* committedBefore =
    "The transaction was committed by SQL text before it ended; its work could not be rolled "
    "back.";
constexpr const char* closedBefore =
    "The database was closed before the transaction ended; its work was rolled back.";
constexpr const char* beginInWrite =
    "A transaction cannot begin while a statement that writes is running on the File.";
constexpr const char* endInWrite =
    "The transaction cannot end while a statement that writes is running on the File.";

// How long an END waits for other connections' locks at the least. A reader's lock is brief,
// and a guard that gives up rolls its work back.
constexpr int endWaitMilliseconds = 5000;

bool transactionOpen(sqlite3* connection) {
    return sqlite3_get_autocommit(connection) == 0;
}

// Runs a prepared statement once and resets it, whatever the outcome, so that it neither holds a
// lock nor counts as a statement in progress afterwards. True when it ran to its end.
bool run(sqlite3_stmt* statement) noexcept {
    const int status = sqlite3_step(statement);
    sqlite3_reset(statement);
    return status == SQLITE_DONE;
}

// Runs a statement that ends or undoes work, once more when it fails: a failure to allocate may
// pass.
bool runTwice(sqlite3_stmt* statement) noexcept {
    // A second run differs from the first only when an allocation failed once.
    if (run(statement)) return true;  // GCOVR_EXCL_BR_LINE: see above
    return run(statement);
}

// Sets `outcome` to SQLite's reason for the last failure on `connection`.
[[gnu::noinline]] void setFailure(Status& outcome, sqlite3* connection) {
    outcome = Status(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
}

// Sets `outcome` to the library's reason `message`, with `code`.
[[gnu::noinline]] void report(Status& outcome, int code, const char* message) {
    outcome = Status(code, message);
}

// Whether a statement that writes is running on the connection (the visitor of forEachRow over
// INSERT ... RETURNING): its work belongs to the open transaction until it ends, so nothing may
// commit or undo around it. It walks the connection's statements, so only rare paths ask.
bool writeRunning(sqlite3* connection) noexcept {
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        if (sqlite3_stmt_busy(statement) != 0 && sqlite3_stmt_readonly(statement) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<int> currentBusyTimeout(sqlite3* connection) {
    int milliseconds = 0;
    // The pragma answers with one row of one integer.
    const auto read = [](void* out, int /*columnCount*/, char** cells, char** /*names*/) noexcept {
        *static_cast<int*>(out) = std::atoi(cells[0]);
        return 0;
    };
    const int status =
        sqlite3_exec(connection, "PRAGMA busy_timeout", read, &milliseconds, nullptr);
    // It fails only for want of memory, see endFailed.
    if (status != SQLITE_OK) return std::nullopt;  // GCOVR_EXCL_BR_LINE: see above
    return milliseconds;
}

// Prepares the statements that any unit may need, once for the connection: all of them before
// the first unit begins, so that no end, and no begin again after an end, has to prepare, which
// can fail for want of memory.
int prepareStatements(ConnectionState& state) {
    for (std::size_t index = 0; index < transactionTexts.size(); ++index) {
        if (state.transactionStatements[index] != nullptr) continue;
        const int status = sqlite3_prepare_v2(state.connection, transactionTexts[index], -1,
                                              &state.transactionStatements[index], nullptr);
        if (status != SQLITE_OK) return status;
    }
    return SQLITE_OK;
}

// Prepares the statements of savepoint `level`; the levels below it are prepared.
int prepareSavepoint(ConnectionState& state, std::int32_t level) {
    static constexpr std::array<const char*, 3> kinds = {"SAVEPOINT ", "RELEASE ", "ROLLBACK TO "};
    const auto index = static_cast<std::size_t>(level - 1);
    if (state.savepoints.size() == index) state.savepoints.emplace_back();
    auto& statements = state.savepoints[index];
    const std::string name = savepointName(static_cast<std::size_t>(level));
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        if (statements[kind] != nullptr) continue;
        const std::string text = kinds[kind] + name;
        const int status =
            sqlite3_prepare_v2(state.connection, text.c_str(), -1, &statements[kind], nullptr);
        if (status != SQLITE_OK) return status;
    }
    return SQLITE_OK;
}

// Prepares what a unit at `level` needs (see prepareStatements); SQLite's status.
[[gnu::noinline]] int prepareUnit(ConnectionState& state, std::int32_t level) {
    const int status = prepareStatements(state);
    if (status != SQLITE_OK || level == 0) return status;
    return prepareSavepoint(state, level);
}

// Whether the statements of a unit at `level` are prepared, preparing them when they are not.
bool ready(ConnectionState& state, std::int32_t level) {
    return (level == 0 && state.transactionStatements.back() != nullptr) ||
           prepareUnit(state, level) == SQLITE_OK;
}

sqlite3_stmt* savepointStatementOf(ConnectionState& state, std::int32_t level, std::size_t kind) {
    return state.savepoints[static_cast<std::size_t>(level - 1)][kind];
}

// The open units are the last ones of `units`: ended ones are erased, and the open ones are
// marked all at once when their transaction ends under them.
Unit* innermostOpen(ConnectionState& state) {
    if (state.units.empty() || state.units.back().fate != Fate::Open) return nullptr;
    return &state.units.back();
}

// The transaction of the open units ended, not by one of their ends.
[[gnu::noinline]] void unitsTransactionEnded(ConnectionState& state, Fate fate) noexcept {
    state.unitsTransactionOpen = false;
    for (auto unit = state.units.rbegin(); unit != state.units.rend() && unit->fate == Fate::Open;
         ++unit) {
        unit->fate = fate;
    }
}

// A transaction that ended without SQLite's rollback hook was committed; `inTransaction` is
// whether the connection has one open now.
void refresh(ConnectionState& state, bool inTransaction) noexcept {
    if (state.unitsTransactionOpen && !inTransaction) unitsTransactionEnded(state, Fate::Committed);
}

void refresh(ConnectionState& state) noexcept {
    if (state.unitsTransactionOpen && !transactionOpen(state.connection)) {
        unitsTransactionEnded(state, Fate::Committed);
    }
}

// Without a transaction the ROLLBACK fails and changes nothing.
void rollBackTransaction(ConnectionState& state) noexcept {
    runTwice(state.transactionStatements[rollbackStatement]);
}

// Undoes and ends savepoint `level`. When SQLite cannot undo it, the whole transaction is
// rolled back instead, so that no work asked to be undone is committed; every open unit learns
// it from the rollback hook.
void rollBackSavepoint(ConnectionState& state, std::int32_t level) noexcept {
    if (!runTwice(savepointStatementOf(state, level, rollbackToStatement))) {
        rollBackTransaction(state);
        return;
    }
    // An undone savepoint that stays (RELEASE failed twice) holds nothing; the enclosing
    // transaction's end takes it along.
    runTwice(savepointStatementOf(state, level, releaseStatement));
}

// What follows an END that failed. An END that met another connection's lock waits for it; one
// that still fails rolls back, so that no later statement joins a transaction that is lost.
// After an END that SQLite answered by rolling back itself (an I/O error, a full disk) only the
// reason is left to tell.
[[gnu::noinline]] Status endFailed(ConnectionState& state) {
    sqlite3* connection = state.connection;
    // A refresh before the END found the transaction open; it is closed now only when SQLite
    // rolled it back itself, which no test brings about.
    if (transactionOpen(connection)) {  // GCOVR_EXCL_BR_LINE: see above
        // Another connection's lock may pass, and so may a failure to allocate, so END is tried
        // once more, waiting for locks unless the first END has already waited that long. The
        // busy timeout is unknown only when SQLite cannot allocate for the pragma that reads
        // it, after an END that failed for another reason.
        const std::optional<int> timeout = currentBusyTimeout(connection);
        if (timeout) {  // GCOVR_EXCL_BR_LINE: see above
            sqlite3_busy_timeout(connection,
                                 *timeout < endWaitMilliseconds ? endWaitMilliseconds : 0);
        }
        const bool ended = run(state.transactionStatements[endStatement]);
        if (timeout) sqlite3_busy_timeout(connection, *timeout);  // GCOVR_EXCL_BR_LINE: see above
        if (ended) return Status();
    }
    const int code = sqlite3_extended_errcode(connection);
    std::string error;
    try {
        error = sqlite3_errmsg(connection);
    } catch (...) {  // GCOVR_EXCL_LINE: out of memory; the text is lost, the rollback is not
    }                // GCOVR_EXCL_LINE: see above
    rollBackTransaction(state);
    return Status(code, std::move(error));
}

// After an END of the units' transaction that failed: false, having changed nothing, when a
// running statement that writes keeps the commit from running; otherwise the transaction has
// ended, and `outcome` tells when its work was rolled back instead.
[[gnu::noinline]] bool commitFailed(ConnectionState& state, Status& outcome) {
    if (writeRunning(state.connection)) {
        state.unitsTransactionOpen = true;
        setFailure(outcome, state.connection);
        return false;
    }
    outcome = endFailed(state);
    return true;
}

// Releases the savepoint of `unit`, as commitUnit commits it.
[[gnu::noinline]] bool releaseUnit(ConnectionState& state, const Unit& unit, Status& outcome) {
    if (runTwice(savepointStatementOf(state, unit.level, releaseStatement))) return true;
    setFailure(outcome, state.connection);
    // Unless a running statement that writes keeps it, only a failing allocation leaves the
    // savepoint standing: the enclosing transaction's end takes it along.
    return !writeRunning(state.connection);
}

// Commits `unit`, which is open and innermost; `outcome`, a success on entry, tells when the work
// was rolled back instead. Returns false, having changed nothing, when a running statement that
// writes keeps the commit from running.
QUORSQL_UNIT_INLINE bool commitUnit(ConnectionState& state, const Unit& unit, Status& outcome) {
    if (unit.level > 0) return releaseUnit(state, unit, outcome);
    // The transaction ends here, and SQLite's signals of its end are this unit's own.
    state.unitsTransactionOpen = false;
    return run(state.transactionStatements[endStatement]) || commitFailed(state, outcome);
}

// Undoes the work of `unit`, which is open and innermost, and ends it.
[[gnu::noinline]] void rollBackUnit(ConnectionState& state, const Unit& unit) noexcept {
    if (unit.level == 0) {
        state.unitsTransactionOpen = false;
        rollBackTransaction(state);
    } else {
        rollBackSavepoint(state, unit.level);
    }
}

// Whether a guard's unit that rolls back on unwinding is ended by an exception.
bool unwinding(const Unit& unit) {
    return unit.rollBackOnUnwind && std::uncaught_exceptions() > unit.uncaught;
}

// How a begin went.
enum class Begun : std::uint8_t {
    Yes,
    Refused,  // a statement that writes is running (beginInWrite)
    Failed,   // SQLite's reason is the connection's last error
};

// Why a begin did not go ahead, as a Status.
[[gnu::noinline]] void setBeginFailure(Status& failed, Begun begun, sqlite3* connection) {
    if (begun == Begun::Refused) {
        report(failed, code::misuse, beginInWrite);
    } else {
        setFailure(failed, connection);
    }
}

// Begins unit `id` on the connection of `shared`, with the fields of a TransactionUnit: a
// transaction with BEGIN statement `begin` when none is open, otherwise a savepoint. The unit is
// kept only when its statement succeeded. From the first unit on, the state keeps itself (see
// endOwnedUnit).
QUORSQL_UNIT_INLINE Begun beginUnit(const std::shared_ptr<ConnectionState>& shared,
                                    std::uint64_t id, std::uint8_t begin, bool rollBackOnUnwind,
                                    int uncaught) {
    ConnectionState& state = *shared;
    sqlite3* const connection = state.connection;
    const bool inTransaction = transactionOpen(connection);
    refresh(state, inTransaction);
    const Unit* const enclosing = innermostOpen(state);
    // Outside a transaction only a running statement holds a write transaction; a BEGIN would
    // take its work into the new transaction, whose end would then commit or undo it. Only the
    // caller's code inside a statement can begin a unit while one runs.
    if (!inTransaction && state.callersInside > 0 &&
        sqlite3_txn_state(connection, nullptr) == SQLITE_TXN_WRITE) {
        return Begun::Refused;
    }
    const bool outermost = enclosing == nullptr;
    const std::int32_t level = !outermost ? enclosing->level + 1 : inTransaction ? 1 : 0;
    if (!ready(state, level)) return Begun::Failed;
    // Room for the unit is made first, so that nothing can fail once its statement has run.
    if (state.units.size() == state.units.capacity()) state.units.reserve(state.units.size() + 4);
    if (!run(level == 0 ? state.transactionStatements[begin]
                        : savepointStatementOf(state, level, savepointStatement))) {
        return Begun::Failed;
    }
    if (outermost) state.unitsTransactionOpen = true;
    state.units.push_back(
        Unit{id, state.writes, uncaught, level, begin, false, rollBackOnUnwind, false, Fate::Open});
    if (!state.self) state.self = shared;
    return Begun::Yes;
}

// Begins the units from `index` on again, once the unit that enclosed them has ended, each in
// the place of the one before it. A unit that cannot begin again (another connection holds the
// lock its BEGIN waits for) ends as rolled back, with those inside it.
void beginAgain(ConnectionState& state, std::size_t index) noexcept {
    std::int32_t level = index > 0 && state.units[index - 1].fate == Fate::Open
                             ? state.units[index - 1].level + 1
                         : transactionOpen(state.connection) ? 1
                                                             : 0;
    for (std::size_t inner = index; inner < state.units.size(); ++inner, ++level) {
        Unit& survivor = state.units[inner];
        if (!run(level == 0 ? state.transactionStatements[survivor.begin]
                            : savepointStatementOf(state, level, savepointStatement))) {
            for (std::size_t rest = inner; rest < state.units.size(); ++rest) {
                state.units[rest].fate = Fate::RolledBack;
            }
            return;
        }
        if (level == 0) state.unitsTransactionOpen = true;
        survivor.level = level;
        survivor.writes = state.writes;
    }
}

// How an end went for the unit that asked for it.
enum class Ending : std::uint8_t {
    Unknown,  // no such unit (its begin failed, or it ended already): nothing ran
    Ended,    // the unit is ended; the outcome tells whether as asked
    Kept,     // its commit must wait for a running statement that writes; nothing changed
};

// Unit `id` of `state`, searched from the innermost; null when there is none.
[[gnu::noinline]] Unit* findUnit(ConnectionState& state, std::uint64_t id) noexcept {
    for (auto unit = state.units.rbegin(); unit != state.units.rend(); ++unit) {
        if (unit->id == id) return &*unit;
    }
    return nullptr;
}

// The same, first asking the unit that ends most often: the innermost one.
Unit* unitOf(ConnectionState& state, std::uint64_t id) noexcept {
    return !state.units.empty() && state.units.back().id == id ? &state.units.back()
                                                               : findUnit(state, id);
}

// Where `unit` is in `state.units`.
std::size_t indexOf(const ConnectionState& state, const Unit& unit) noexcept {
    return static_cast<std::size_t>(&unit - state.units.data());
}

// Forgets `unit`, whose transaction ended before the unit did (a close, SQL text, a
// rollback), and tells in `outcome` when that was not what its end asked for.
[[gnu::noinline]] Ending forgetUnit(ConnectionState& state, const Unit& unit, bool rollBack,
                                    Status& outcome) {
    const Fate fate = unit.fate;
    state.units.erase(state.units.begin() + (&unit - state.units.data()));
    if (state.connection == nullptr) {
        if (!rollBack) report(outcome, code::abortRollback, closedBefore);
    } else if (fate == Fate::Committed && rollBack) {
        report(outcome, code::misuse, committedBefore);
    } else if (fate == Fate::RolledBack && !rollBack) {
        report(outcome, code::abortRollback, rolledBackBefore);
    }
    return Ending::Ended;
}

// Undoes the units nested in `unit`, which are still open, before it ends: the work of
// each that wrote since it began is lost. False, having changed nothing, when a running statement
// that writes keeps an end that commits from undoing them.
[[gnu::noinline]] bool undoNested(ConnectionState& state, const Unit& unit, bool undo,
                                  Status& outcome) {
    // Undoing the nested units would abort a running statement that writes, which only an
    // end that undoes may do.
    if (!undo && writeRunning(state.connection)) {
        report(outcome, code::busy, endInWrite);
        return false;
    }
    const std::size_t index = indexOf(state, unit);
    for (std::size_t inner = index + 1; inner < state.units.size(); ++inner) {
        Unit& nested = state.units[inner];
        if (nested.writes != state.writes) nested.lost = true;
    }
    rollBackSavepoint(state, state.units[index + 1].level);
    return true;
}

// Erases `unit`, which has ended, and begins the units that were nested in it again. They are
// ended already only when SQLite could not undo their savepoint.
[[gnu::noinline]] void eraseEnclosing(ConnectionState& state, const Unit& unit) noexcept {
    const std::size_t index = indexOf(state, unit);
    state.units.erase(state.units.begin() + static_cast<std::ptrdiff_t>(index));
    if (state.units[index].fate == Fate::Open) {  // GCOVR_EXCL_BR_LINE: see above
        beginAgain(state, index);
    }
}

// Ends unit `id`, committing its work or rolling it back: rolling back when `rollBack` says so,
// or when the unit is a guard's that rolls back on unwinding and an exception is unwinding it.
// `outcome`, a success on entry, tells whether its work ended as asked. Units nested in it that
// are still open lose their savepoints first: the work of each that wrote since it began is
// rolled back (it is lost), and they go on in a transaction or savepoint of their own. After a
// close the unit is only forgotten: closing rolled its work back.
QUORSQL_UNIT_INLINE Ending endUnit(ConnectionState& state, std::uint64_t id, bool rollBack,
                                   Status& outcome) {
    // Erasing a unit moves those after it, but no unit is erased before the end.
    const Unit* const unit = unitOf(state, id);
    if (unit == nullptr) return Ending::Unknown;
    rollBack = rollBack || unwinding(*unit);
    if (state.connection == nullptr) return forgetUnit(state, *unit, rollBack, outcome);
    refresh(state);
    if (unit->fate != Fate::Open) return forgetUnit(state, *unit, rollBack, outcome);
    // A lost unit's end rolls back what is left of its work, also when it was asked to commit.
    const bool undo = rollBack || unit->lost;
    const bool nestedOpen = unit != &state.units.back();
    if (nestedOpen) {
        if (!undoNested(state, *unit, undo, outcome)) return Ending::Kept;
        // Undoing the nested units rolls the whole transaction back when SQLite cannot undo a
        // savepoint, which only a failing allocation brings about.
        if (unit->fate != Fate::Open) {                          // GCOVR_EXCL_BR_LINE: see above
            return forgetUnit(state, *unit, rollBack, outcome);  // GCOVR_EXCL_LINE
        }
    }
    if (undo) {
        rollBackUnit(state, *unit);
    } else if (!commitUnit(state, *unit, outcome)) {
        return Ending::Kept;
    }
    if (nestedOpen) {
        eraseEnclosing(state, *unit);
    } else {
        state.units.pop_back();
    }
    if (undo && !rollBack) report(outcome, code::abortRollback, lostToEnclosing);
    return Ending::Ended;
}

// Ends unit `id` of `state` for its guard or Transaction, as endUnit does. Once its connection is
// closed, the state keeps itself only for its units: when the last one ends, `keep` takes the
// state over, so that it lives until the caller is done with it.
QUORSQL_UNIT_INLINE Ending endOwnedUnit(ConnectionState& state, std::uint64_t id, bool rollBack,
                                        Status& outcome, std::shared_ptr<ConnectionState>& keep) {
    const Ending ending = endUnit(state, id, rollBack, outcome);
    if (state.connection == nullptr && state.units.empty()) keep = std::move(state.self);
    return ending;
}

// Marks the unit of a guard whose commit had to wait for a running statement that writes:
// endGuardsWaitingForWrite commits it once that statement has ended.
void waitForWrite(ConnectionState& state, std::uint64_t id) noexcept {
    std::find_if(state.units.begin(), state.units.end(), [id](const Unit& unit) {
        return unit.id == id;
    })->waitsForWrite = true;
}

// Records how the last guard's end went, for sTransactionErrorGet.
void reportGuardEnd(ConnectionState& state, const Status& outcome) {
    if (!outcome.boSuccess() || !state.endError.empty()) {
        state.endError = outcome.sErrorMessageGet();
    }
}

// Ends unit `id` for its guard, which has ended, and records how that went.
void endGuardUnit(ConnectionState* const state, std::uint64_t id) {
    // Declared first, so that the state outlives the check.
    std::shared_ptr<ConnectionState> keep;
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(state);
    Status outcome;
    const Ending ending = endOwnedUnit(*state, id, false, outcome, keep);
    if (ending == Ending::Unknown) return;
    // The unit commits when the running statement that writes has ended.
    if (ending == Ending::Kept) waitForWrite(*state, id);
    reportGuardEnd(*state, outcome);
}

// Records why a guard's unit did not begin, for sTransactionErrorGet.
[[gnu::noinline]] void reportGuardBegin(ConnectionState& state, Begun begun) {
    Status failed;
    setBeginFailure(failed, begun, state.connection);
    state.endError = failed.sErrorMessageGet();
}

// A guard of a new unit on the connection of `shared`, begun with BEGIN statement `begin` (see
// beginUnit); empty when it could not begin, and sTransactionErrorGet then says why.
QUORSQL_UNIT_INLINE ScopeGuard beginGuard(const std::shared_ptr<ConnectionState>& shared,
                                          bool rollBackOnUnwind, std::uint8_t begin) {
    ConnectionState* const state = shared.get();
    const std::uint64_t id = ++state->lastUnit;
    // The guard is complete before BEGIN runs, so that no failure can leave a transaction
    // without the guard that ends it. Its action holds two words, which std::function keeps
    // without allocating; what else the end needs is in the unit.
    ScopeGuard guard([state, id] { endGuardUnit(state, id); });
    const Begun begun = beginUnit(shared, id, begin, rollBackOnUnwind,
                                  rollBackOnUnwind ? std::uncaught_exceptions() : 0);
    if (begun != Begun::Yes) {
        // A guard whose BEGIN failed has nothing to end; its action finds no unit and runs
        // nothing.
        reportGuardBegin(*state, begun);
        guard = ScopeGuard();
    }
    return guard;
    // The clean-up of the guard when BEGIN throws tests the action that the guard's end has just
    // run and released, so one side of that test is never taken.
}  // GCOVR_EXCL_BR_LINE

// Rolls back `transaction`, which is active, for its destructor or assignment: the Status is
// dropped, and so is an exception, which can only be the want of memory for a message.
[[gnu::noinline]] void rollBackQuietly(Transaction& transaction) noexcept {
    try {
        (void)transaction.rollback();
    } catch (...) {  // GCOVR_EXCL_LINE: out of memory for a message; the rollback has run
    }
}

}  // namespace

void ConnectionState::statementStarts(sqlite3_stmt* statement) noexcept {
    if (sqlite3_stmt_readonly(statement) == 0) ++writes;
    refresh(*this);
}

void ConnectionState::transactionRolledBack() noexcept {
    if (unitsTransactionOpen) unitsTransactionEnded(*this, Fate::RolledBack);
}

void ConnectionState::endGuardsWaitingForWrite() {
    const auto waiting = std::find_if(units.rbegin(), units.rend(),
                                      [](const Unit& unit) { return unit.waitsForWrite; });
    if (waiting == units.rend()) return;
    // The connection is open, so the state keeps itself.
    Status outcome;
    // It waits on while another statement that writes is running (a visitor's own forEachRow,
    // which no test runs).
    const bool ended = endUnit(*this, waiting->id, false, outcome) != Ending::Kept;
    if (ended) {  // GCOVR_EXCL_BR_LINE: see above
        reportGuardEnd(*this, outcome);
        endGuardsWaitingForWrite();
    }
}

ScopeGuard File::createTransaction() {
    return createGuard(OnUnwind::Commit, beginPlain);
}

ScopeGuard File::createTransaction(OnUnwind onUnwind) {
    return createGuard(onUnwind, beginPlain);
}

ScopeGuard File::createTransaction(OnUnwind onUnwind, Begin begin) {
    return createGuard(onUnwind,
                       static_cast<std::uint8_t>(beginDeferred + static_cast<int>(begin)));
}

ScopeGuard File::createGuard(OnUnwind onUnwind, std::uint8_t beginIndex) {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (!handle) return ScopeGuard();
    return beginGuard(connectionState(handle.get()), onUnwind == OnUnwind::Rollback, beginIndex);
}

Transaction File::begin(Begin begin) {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    // One Transaction on every path, built in the caller's place.
    Transaction transaction(nullptr, 0);
    if (!handle) {
        report(transaction.last, code::misuse, "The database is not open.");
        return transaction;
    }
    const std::shared_ptr<ConnectionState>& shared = connectionState(handle.get());
    transaction.state = shared.get();
    const std::uint64_t id = ++shared->lastUnit;
    const Begun begun = beginUnit(
        shared, id, static_cast<std::uint8_t>(beginDeferred + static_cast<int>(begin)), false, 0);
    if (begun == Begun::Yes) {
        transaction.unit = id;
    } else {
        setBeginFailure(transaction.last, begun, shared->connection);
    }
    return transaction;
}

std::string File::sTransactionErrorGet() const {
    if (!handle) return std::string();
    return connectionState(handle.get())->endError;
}

Transaction::Transaction(ConnectionState* state, std::uint64_t unit) noexcept
    : state(state), unit(unit) {}

Transaction::Transaction(Transaction&& other) noexcept
    : state(other.state), unit(std::exchange(other.unit, 0)), last(std::move(other.last)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        if (unit != 0) rollBackQuietly(*this);
        state = other.state;
        unit = std::exchange(other.unit, 0);
        last = std::move(other.last);
    }
    return *this;
}

Transaction::~Transaction() {
    if (unit != 0) rollBackQuietly(*this);
}

bool Transaction::isActive() const {
    if (unit == 0 || state->connection == nullptr) return false;
    refresh(*state);
    return std::any_of(state->units.begin(), state->units.end(), [this](const Unit& open) {
        return open.id == unit && open.fate == Fate::Open;
    });
}

const Status& Transaction::status() const noexcept {
    return last;
}

QUORSQL_UNIT_INLINE Status Transaction::end(bool rollBack) {
    if (unit == 0) return Status(code::misuse, notActive);
    std::shared_ptr<ConnectionState> keep;
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(state);
    // The outcome of this end, a success unless it says otherwise.
    if (!last.boSuccess()) last = Status();
    // Kept, it stays active: a commit once the running statement has ended can succeed.
    if (endOwnedUnit(*state, unit, rollBack, last, keep) != Ending::Kept) unit = 0;
    if (last.boSuccess()) return Status();
    return last;
}

Status Transaction::commit() {
    return end(false);
}

Status Transaction::rollback() {
    return end(true);
}

}  // namespace quor::db::sql
