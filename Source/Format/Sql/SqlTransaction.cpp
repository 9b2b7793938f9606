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

constexpr int misuse = SQLITE_MISUSE;
constexpr int rolledBack = SQLITE_ABORT_ROLLBACK;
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

// SQLite's reason for the last failure on `connection`.
Status failure(sqlite3* connection) {
    return Status(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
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
    if (state.transactionStatements.back() != nullptr) return SQLITE_OK;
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
void unitsTransactionEnded(ConnectionState& state, Fate fate) noexcept {
    state.unitsTransactionOpen = false;
    for (auto unit = state.units.rbegin(); unit != state.units.rend() && unit->fate == Fate::Open;
         ++unit) {
        unit->fate = fate;
    }
}

// A transaction that ended without SQLite's rollback hook was committed.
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

// Whether a guard's unit that rolls back on unwinding is ended by an exception.
bool unwinding(const Unit& unit) {
    return unit.rollBackOnUnwind && std::uncaught_exceptions() > unit.uncaught;
}

// Begins `unit` on the connection of `shared`: a transaction with the unit's BEGIN statement when
// none is open, otherwise a savepoint. Returns SQLite's reason, or the library's, when it could
// not; the unit is kept only when its statement succeeded. From the first unit on, the state
// keeps itself (see endOwnedUnit).
Status beginUnit(const std::shared_ptr<ConnectionState>& shared, Unit unit) {
    ConnectionState& state = *shared;
    sqlite3* const connection = state.connection;
    refresh(state);
    const Unit* enclosing = innermostOpen(state);
    const bool inTransaction = transactionOpen(connection);
    // Outside a transaction only a running statement holds a write transaction; a BEGIN would
    // take its work into the new transaction, whose end would then commit or undo it. Only the
    // caller's code inside a statement can begin a unit while one runs.
    if (!inTransaction && state.callersInside > 0 &&
        sqlite3_txn_state(connection, nullptr) == SQLITE_TXN_WRITE) {
        return Status(misuse, beginInWrite);
    }
    unit.level = enclosing != nullptr ? enclosing->level + 1 : inTransaction ? 1 : 0;
    if (prepareStatements(state) != SQLITE_OK ||
        (unit.level > 0 && prepareSavepoint(state, unit.level) != SQLITE_OK)) {
        return failure(connection);
    }
    // Room for the unit is made first, so that nothing can fail once its statement has run.
    if (state.units.size() == state.units.capacity()) state.units.reserve(state.units.size() + 4);
    if (!run(unit.level == 0 ? state.transactionStatements[unit.begin]
                             : savepointStatementOf(state, unit.level, savepointStatement))) {
        return failure(connection);
    }
    unit.writes = state.writes;
    if (enclosing == nullptr) state.unitsTransactionOpen = true;
    state.units.push_back(unit);
    if (!state.self) state.self = shared;
    return Status();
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

// Commits unit `index`, which is open and innermost; `outcome`, a success on entry, tells when
// the work was rolled back instead. Returns false, having changed nothing, when a running
// statement that writes keeps the commit from running.
bool commitUnit(ConnectionState& state, const Unit& unit, Status& outcome) {
    sqlite3* const connection = state.connection;
    if (unit.level > 0) {
        if (runTwice(savepointStatementOf(state, unit.level, releaseStatement))) return true;
        if (writeRunning(connection)) {
            outcome = failure(connection);
            return false;
        }
        // Only a failing allocation leaves the savepoint standing: the enclosing transaction's
        // end takes it along.
        outcome = failure(connection);
        return true;
    }
    // The transaction ends here, and SQLite's signals of its end are this unit's own.
    state.unitsTransactionOpen = false;
    if (run(state.transactionStatements[endStatement])) return true;
    if (writeRunning(connection)) {
        state.unitsTransactionOpen = true;
        outcome = failure(connection);
        return false;
    }
    outcome = endFailed(state);
    return true;
}

// Ends unit `id`, committing its work or rolling it back: rolling back when `rollBack` says so,
// or when the unit is a guard's that rolls back on unwinding and an exception is unwinding it.
// `outcome`, a success on entry, tells whether its work ended as asked. Units nested in it that
// are still open lose their savepoints first: the work of each that wrote since it began is
// rolled back (it is lost), and they go on in a transaction or savepoint of their own. After a
// close the unit is only forgotten: closing rolled its work back.
[[gnu::noinline]] Ending endUnit(ConnectionState& state, std::uint64_t id, bool rollBack,
                                 Status& outcome) {
    sqlite3* const connection = state.connection;
    if (connection != nullptr) refresh(state);
    const auto found = std::find_if(state.units.rbegin(), state.units.rend(),
                                    [id](const Unit& unit) { return unit.id == id; });
    if (found == state.units.rend()) return Ending::Unknown;
    rollBack = rollBack || unwinding(*found);
    // A lost unit's end rolls back what is left of its work, also when it was asked to commit.
    const bool undo = rollBack || found->lost;
    const auto index = static_cast<std::size_t>(state.units.rend() - found) - 1;
    const auto at = state.units.begin() + static_cast<std::ptrdiff_t>(index);
    if (connection == nullptr) {
        state.units.erase(at);
        if (!rollBack) outcome = Status(rolledBack, closedBefore);
        return Ending::Ended;
    }
    if (found->fate != Fate::Open) {
        const Fate fate = found->fate;
        state.units.erase(at);
        if (fate == Fate::Committed && rollBack) outcome = Status(misuse, committedBefore);
        if (fate == Fate::RolledBack && !rollBack) outcome = Status(rolledBack, rolledBackBefore);
        return Ending::Ended;
    }

    const bool nestedOpen = index + 1 < state.units.size();
    if (nestedOpen) {
        // Undoing the nested units would abort a running statement that writes, which only an
        // end that is to roll back may do.
        if (!undo && writeRunning(connection)) {
            outcome = Status(SQLITE_BUSY, endInWrite);
            return Ending::Kept;
        }
        for (std::size_t inner = index + 1; inner < state.units.size(); ++inner) {
            Unit& nested = state.units[inner];
            if (nested.writes != state.writes) nested.lost = true;
        }
        rollBackSavepoint(state, state.units[index + 1].level);
    }
    // Undoing the nested units rolls the whole transaction back when SQLite cannot undo a
    // savepoint, which only a failing allocation brings about.
    const Unit& unit = state.units[index];
    if (unit.fate != Fate::Open) {  // GCOVR_EXCL_BR_LINE: see above
        state.units.erase(at);      // GCOVR_EXCL_LINE
        if (!rollBack) outcome = Status(rolledBack, rolledBackBefore);  // GCOVR_EXCL_LINE
        return Ending::Ended;                                           // GCOVR_EXCL_LINE
    }
    if (undo) {
        if (unit.level == 0) {
            state.unitsTransactionOpen = false;
            rollBackTransaction(state);
        } else {
            rollBackSavepoint(state, unit.level);
        }
    } else if (!commitUnit(state, unit, outcome)) {
        return Ending::Kept;
    }
    state.units.erase(at);
    // The nested units are ended already only when SQLite could not undo a savepoint.
    const bool nestedStanding =
        nestedOpen && state.units[index].fate == Fate::Open;  // GCOVR_EXCL_BR_LINE: see above
    if (nestedStanding) beginAgain(state, index);
    if (undo && !rollBack) outcome = Status(rolledBack, lostToEnclosing);
    return Ending::Ended;
}

// Ends unit `id` of `state` for its guard or Transaction, as endUnit does. Once its connection is
// closed, the state keeps itself only for its units: when the last one ends, `keep` takes the
// state over, so that it lives until the caller is done with it.
Ending endOwnedUnit(ConnectionState& state, std::uint64_t id, bool rollBack, Status& outcome,
                    std::shared_ptr<ConnectionState>& keep) {
    const Ending ending = endUnit(state, id, rollBack, outcome);
    if (state.connection == nullptr && state.units.empty()) keep = std::move(state.self);
    return ending;
}

// The next unit of `state`, not yet begun: beginning it sets its level and writes.
Unit nextUnit(ConnectionState& state, std::uint8_t beginIndex, bool rollBackOnUnwind = false,
              int uncaught = 0) {
    return Unit{++state.lastUnit, 0,     uncaught,  0, beginIndex, false,
                rollBackOnUnwind, false, Fate::Open};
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

}  // namespace

void ConnectionState::statementStarts(sqlite3_stmt* statement) noexcept {
    // What statements do is of interest only while there are units; most often there are none.
    if (units.empty()) return;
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
    // It waits on while another statement that writes is running (a visitor's own forEachRow).
    const Ending ending = endUnit(*this, waiting->id, false, outcome);
    if (ending == Ending::Kept) return;  // GCOVR_EXCL_BR_LINE: see above
    reportGuardEnd(*this, outcome);
    endGuardsWaitingForWrite();
}  // GCOVR_EXCL_BR_LINE: the outcome's text is freed only when it is long, which it never is

ScopeGuard File::createTransaction() {
    return createTransaction(OnUnwind::Commit);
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
    const std::shared_ptr<ConnectionState>& shared = connectionState(handle.get());
    ConnectionState* state = shared.get();
    const bool rollBackOnUnwind = onUnwind == OnUnwind::Rollback;
    const Unit unit = nextUnit(*state, beginIndex, rollBackOnUnwind,
                               rollBackOnUnwind ? std::uncaught_exceptions() : 0);
    // The guard is complete before BEGIN runs, so that no failure can leave a transaction
    // without the guard that ends it. Its action holds two words, which std::function keeps
    // without allocating; what else the end needs is in the unit.
    ScopeGuard guard([state, id = unit.id] {
        // Declared first, so that the state outlives the check.
        std::shared_ptr<ConnectionState> keep;
        QUORSQL_CHECK_STATEMENTS_AT_EXIT(state);
        Status outcome;
        const Ending ending = endOwnedUnit(*state, id, false, outcome, keep);
        if (ending == Ending::Unknown) return;
        // The unit commits when the running statement that writes has ended.
        if (ending == Ending::Kept) waitForWrite(*state, id);
        reportGuardEnd(*state, outcome);
    });
    // A guard whose BEGIN failed has nothing to end: it is empty, and sTransactionErrorGet says
    // why. The action of the one made here finds no unit and runs nothing.
    const Status begun = beginUnit(shared, unit);
    if (!begun.boSuccess()) {
        state->endError = begun.sErrorMessageGet();
        return ScopeGuard();
    }
    return guard;
    // The clean-up of the guard when BEGIN throws tests the action that the guard's end has just
    // run and released, so one side of that test is never taken.
}  // GCOVR_EXCL_BR_LINE

Transaction File::begin(Begin begin) {
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(handle);
    if (!handle) return Transaction(nullptr, 0, Status(misuse, "The database is not open."));
    const std::shared_ptr<ConnectionState>& shared = connectionState(handle.get());
    ConnectionState* state = shared.get();
    const Unit unit =
        nextUnit(*state, static_cast<std::uint8_t>(beginDeferred + static_cast<int>(begin)));
    Status begun = beginUnit(shared, unit);
    if (!begun.boSuccess()) return Transaction(state, 0, std::move(begun));
    return Transaction(state, unit.id, Status());
}

std::string File::sTransactionErrorGet() const {
    if (!handle) return std::string();
    return connectionState(handle.get())->endError;
}

Transaction::Transaction(ConnectionState* state, std::uint64_t unit, Status status) noexcept
    : state(state), unit(unit), last(std::move(status)) {}

Transaction::Transaction(Transaction&& other) noexcept
    : state(other.state), unit(std::exchange(other.unit, 0)), last(std::move(other.last)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        try {
            if (unit != 0) (void)end(true);
        } catch (...) {  // GCOVR_EXCL_LINE: out of memory for a message; the rollback has run
        }
        state = other.state;
        unit = std::exchange(other.unit, 0);
        last = std::move(other.last);
    }
    return *this;
}

Transaction::~Transaction() {
    if (unit == 0) return;
    try {
        (void)end(true);
    } catch (...) {  // GCOVR_EXCL_LINE: out of memory for a message; the rollback has run
    }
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

Status Transaction::commit() {
    return end(false);
}

Status Transaction::rollback() {
    return end(true);
}

Status Transaction::end(bool rollBack) {
    if (unit == 0) return Status(misuse, notActive);
    std::shared_ptr<ConnectionState> keep;
    QUORSQL_CHECK_STATEMENTS_AT_EXIT(state);
    Status outcome;
    // Kept, it stays active: a commit once the running statement has ended can succeed.
    if (endOwnedUnit(*state, unit, rollBack, outcome, keep) != Ending::Kept) unit = 0;
    last = std::move(outcome);
    if (last.boSuccess()) return Status();
    return last;
}

}  // namespace quor::db::sql
