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

namespace quor::db::sql {
namespace {

using Unit = TransactionUnit;
using Fate = TransactionUnit::Fate;

// The statements of ConnectionState::statements, in that order.
enum : std::uint8_t { beginPlain, beginDeferred, beginImmediate, beginExclusive, end, rollback };
constexpr std::array<const char*, 6> statementTexts = {"BEGIN TRANSACTION",
                                                       "BEGIN DEFERRED TRANSACTION",
                                                       "BEGIN IMMEDIATE TRANSACTION",
                                                       "BEGIN EXCLUSIVE TRANSACTION",
                                                       "END TRANSACTION",
                                                       "ROLLBACK TRANSACTION"};
// The statements of one savepoint level, in the order of ConnectionState::savepoints.
enum : std::size_t { savepoint, release, rollbackTo };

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

// How long an END waits for other connections' locks at the least. A reader's lock is brief,
// and a guard that gives up rolls its work back.
constexpr int endWaitMilliseconds = 5000;

bool transactionOpen(sqlite3* connection) {
    return sqlite3_get_autocommit(connection) == 0;
}

// Runs a prepared statement to its end. SQLite resets a statement that has run when it is run
// again, so the statements are not reset here: between runs they hold no lock either way.
bool run(sqlite3_stmt* statement) noexcept {
    return sqlite3_step(statement) == SQLITE_DONE;
}

// Runs a statement that ends or undoes work, once more when it fails: a failure to allocate may
// pass.
bool runTwice(sqlite3_stmt* statement) noexcept {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (run(statement)) return true;
    }
    return false;
}

// SQLite's reason for the last failure on `connection`. Only allocation can fail here.
Status failure(sqlite3* connection) {
    return Status(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
}

// Pages the connection has read, from its cache or its file, since it opened. A statement that
// changes the database reads the pages it changes, so an unchanged count means no change.
std::int64_t pagesRead(sqlite3* connection) {
    int hits = 0;
    int misses = 0;
    int highest = 0;
    sqlite3_db_status(connection, SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    sqlite3_db_status(connection, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return static_cast<std::int64_t>(hits) + misses;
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

// Prepares the statements that every unit needs, once for the connection. They are prepared
// together, so that the statement cache, which lists a connection's statements newest first,
// finds its own before them.
int prepareStatements(ConnectionState& state) {
    if (state.transactionStatements.back() != nullptr) return SQLITE_OK;
    for (std::size_t index = 0; index < statementTexts.size(); ++index) {
        if (state.transactionStatements[index] != nullptr) continue;
        const int status = sqlite3_prepare_v2(state.connection, statementTexts[index], -1,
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

// The open units are the last ones of `units`: ended ones are erased, and the open ones are
// marked all at once when their transaction ends under them.
Unit* innermostOpen(ConnectionState& state) {
    if (state.units.empty() || state.units.back().fate != Fate::Open) return nullptr;
    return &state.units.back();
}

void endOpenUnits(ConnectionState& state, Fate fate) noexcept {
    for (auto unit = state.units.rbegin(); unit != state.units.rend() && unit->fate == Fate::Open;
         ++unit) {
        unit->fate = fate;
    }
}

// Marks the open units as ended when their transaction is gone: no transaction is open, or one
// was rolled back since theirs began (SQL text may have begun another).
void refresh(ConnectionState& state) noexcept {
    if (innermostOpen(state) == nullptr) return;
    if (state.rollbacks != state.unitsRollbacks) {
        endOpenUnits(state, Fate::RolledBack);
    } else if (!transactionOpen(state.connection)) {
        endOpenUnits(state, Fate::Committed);
    }
}

// Without a transaction the ROLLBACK fails and changes nothing.
void rollBackTransaction(ConnectionState& state) noexcept {
    runTwice(state.transactionStatements[rollback]);
}

// Undoes and ends savepoint `level`. When SQLite cannot undo it, the whole transaction is
// rolled back instead, so that no work asked to be undone is committed; every open unit learns
// it at its end.
void rollBackSavepoint(ConnectionState& state, std::int32_t level) noexcept {
    const auto& statements = state.savepoints[static_cast<std::size_t>(level - 1)];
    if (!runTwice(statements[rollbackTo])) {
        rollBackTransaction(state);
        endOpenUnits(state, Fate::RolledBack);
        return;
    }
    // An undone savepoint that stays (RELEASE failed twice) holds nothing; the enclosing
    // transaction's end takes it along.
    runTwice(statements[release]);
}

// What follows an END that failed: an END that met another connection's lock waits for it; one
// that still fails rolls back, so that no later statement joins a transaction that is lost. An
// END that found no transaction left by SQL text's COMMIT succeeds.
[[gnu::noinline]] Status endFailed(ConnectionState& state) {
    sqlite3* connection = state.connection;
    if (!transactionOpen(connection)) {
        // SQL text committed the work, as asked, unless SQLite rolled the transaction back
        // itself, which it does only after an I/O error or a full disk; no test brings that
        // about.
        if (state.rollbacks == state.unitsRollbacks) return Status();  // GCOVR_EXCL_BR_LINE
    } else {
        // Another connection's lock may pass, and so may a failure to allocate, so END is tried
        // once more, waiting for locks unless the first END has already waited that long. The
        // busy timeout is unknown only when SQLite cannot allocate for the pragma that reads
        // it, after an END that failed for another reason.
        const std::optional<int> timeout = currentBusyTimeout(connection);
        if (timeout) {  // GCOVR_EXCL_BR_LINE: see above
            sqlite3_busy_timeout(connection,
                                 *timeout < endWaitMilliseconds ? endWaitMilliseconds : 0);
        }
        const bool ended = run(state.transactionStatements[end]);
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

// Ends the transaction with END; `outcome`, a success, tells why when it failed.
void commitTransaction(ConnectionState& state, Status& outcome) {
    if (!run(state.transactionStatements[end])) outcome = endFailed(state);
}

// The next unit of `state`, not yet begun: beginning it sets its level and pages.
Unit nextUnit(ConnectionState& state, std::uint8_t beginIndex, bool rollBackOnUnwind = false,
              int uncaught = 0) {
    return Unit{++state.lastUnit, uncaught, 0, beginIndex, false, rollBackOnUnwind, Fate::Open, 0};
}

// Begins `unit` on the connection of `shared`, as beginUnit does, in every case. Kept out of line
// (as are the other rare paths), so that the common ones stay small.
[[gnu::noinline]] int beginUnitInFull(const std::shared_ptr<ConnectionState>& shared, Unit unit) {
    ConnectionState& state = *shared;
    sqlite3* connection = state.connection;
    refresh(state);
    const Unit* enclosing = innermostOpen(state);
    const bool outermost = enclosing == nullptr;
    const bool nested = !outermost || transactionOpen(connection);
    unit.level = !outermost ? enclosing->level + 1 : nested ? 1 : 0;
    int status = prepareStatements(state);
    if (status == SQLITE_OK && nested) status = prepareSavepoint(state, unit.level);
    if (status != SQLITE_OK) return status;
    if (state.units.size() == state.units.capacity()) state.units.reserve(state.units.size() + 4);
    const auto index = static_cast<std::size_t>(unit.level - 1);
    status = sqlite3_step(nested ? state.savepoints[index][savepoint]
                                 : state.transactionStatements[unit.begin]);
    if (status != SQLITE_DONE) return status;
    if (outermost) state.unitsRollbacks = state.rollbacks;
    unit.pagesRead = nested ? pagesRead(connection) : 0;
    state.units.push_back(unit);
    if (!state.self) state.self = shared;
    return SQLITE_OK;
}

// Begins `unit` on the connection of `shared`: a transaction with the unit's BEGIN statement when
// none is open, otherwise a savepoint. Returns SQLite's status; the unit is kept only when its
// statement succeeded. From the first unit on, the state keeps itself (see endOwnedUnit).
int beginUnit(const std::shared_ptr<ConnectionState>& shared, const Unit& unit) {
    ConnectionState& state = *shared;
    // Most often no unit is open, and this is not the connection's first, so the statements are
    // prepared, the list has room and the state keeps itself. A BEGIN that fails because SQL
    // text has begun a transaction changes nothing: the unit becomes a savepoint of it.
    if (state.units.empty() && state.units.capacity() > 0) {
        const int status = sqlite3_step(state.transactionStatements[unit.begin]);
        if (status == SQLITE_DONE) {
            state.unitsRollbacks = state.rollbacks;
            state.units.push_back(unit);
            return SQLITE_OK;
        }
        if (!transactionOpen(state.connection)) return status;
    }
    return beginUnitInFull(shared, unit);
}

// Begins the units from `index` on again, once the unit that enclosed them has ended, each in
// the place of the one before it. A unit that cannot begin again (another connection holds the
// lock its BEGIN waits for) ends as rolled back, with those inside it.
void beginAgain(ConnectionState& state, std::size_t index) noexcept {
    sqlite3* connection = state.connection;
    std::int32_t level = index > 0 && state.units[index - 1].fate == Fate::Open
                             ? state.units[index - 1].level + 1
                         : transactionOpen(connection) ? 1
                                                       : 0;
    for (std::size_t inner = index; inner < state.units.size(); ++inner, ++level) {
        Unit& survivor = state.units[inner];
        if (!run(level == 0 ? state.transactionStatements[survivor.begin]
                            : state.savepoints[static_cast<std::size_t>(level - 1)][savepoint])) {
            for (std::size_t rest = inner; rest < state.units.size(); ++rest) {
                state.units[rest].fate = Fate::RolledBack;
            }
            return;
        }
        if (level == 0) state.unitsRollbacks = state.rollbacks;
        survivor.level = level;
        survivor.pagesRead = pagesRead(connection);
    }
}

// Whether a guard's unit that rolls back on unwinding is ended by an exception.
bool unwinding(const Unit& unit) {
    return unit.rollBackOnUnwind && std::uncaught_exceptions() > unit.uncaught;
}

// Ends unit `id`, committing its work or rolling it back: rolling back when `rollBack` says so,
// or when the unit is a guard's that rolls back on unwinding and an exception is unwinding it.
// Returns false, having run nothing, when the unit is not known (its begin failed, or it ended
// already); otherwise `outcome`, a success on entry, tells whether its work ended as asked. Units
// nested in it that are still open lose their savepoints first: their work so far is rolled back
// unless they changed nothing, and they go on in a transaction or savepoint of their own. After a
// close the unit is only forgotten: closing rolled its work back.
[[gnu::noinline]] bool endUnit(ConnectionState& state, std::uint64_t id, bool rollBack,
                               Status& outcome) {
    sqlite3* connection = state.connection;
    if (connection != nullptr) refresh(state);
    const auto found = std::find_if(state.units.rbegin(), state.units.rend(),
                                    [id](const Unit& unit) { return unit.id == id; });
    if (found == state.units.rend()) return false;
    rollBack = rollBack || unwinding(*found);
    const auto index = static_cast<std::size_t>(state.units.rend() - found) - 1;
    const auto at = state.units.begin() + static_cast<std::ptrdiff_t>(index);
    if (connection == nullptr) {
        state.units.erase(at);
        if (!rollBack) outcome = Status(rolledBack, closedBefore);
        return true;
    }
    if (found->fate != Fate::Open) {
        const Fate fate = found->fate;
        state.units.erase(at);
        if (fate == Fate::Committed && rollBack) outcome = Status(misuse, committedBefore);
        if (fate == Fate::RolledBack && !rollBack) outcome = Status(rolledBack, rolledBackBefore);
        return true;
    }

    const bool nestedOpen = index + 1 < state.units.size();
    if (nestedOpen) {
        const Unit& first = state.units[index + 1];
        const bool untouched = pagesRead(connection) == first.pagesRead;
        rollBackSavepoint(state, first.level);
        if (!untouched) {
            for (std::size_t inner = index + 1; inner < state.units.size(); ++inner) {
                state.units[inner].lost = true;
            }
        }
    }
    // Undoing the nested units, or this one's savepoint, rolls the whole transaction back when
    // SQLite cannot undo a savepoint, which only a failing allocation brings about.
    const Unit& unit = state.units[index];
    const bool lost = unit.lost;
    if (unit.fate != Fate::Open) {  // GCOVR_EXCL_BR_LINE: see above
        state.units.erase(at);      // GCOVR_EXCL_LINE
        if (!rollBack) outcome = Status(rolledBack, rolledBackBefore);  // GCOVR_EXCL_LINE
        return true;                                                    // GCOVR_EXCL_LINE
    }
    if (unit.level == 0) {
        if (rollBack || lost) {
            rollBackTransaction(state);
        } else {
            commitTransaction(state, outcome);
        }
    } else if (rollBack || lost) {
        rollBackSavepoint(state, unit.level);
    } else if (!runTwice(state.savepoints[static_cast<std::size_t>(unit.level - 1)][release])) {
        outcome = failure(connection);
    }
    state.units.erase(at);
    // The nested units are ended already only when SQLite could not undo a savepoint.
    const bool nestedStanding =
        nestedOpen && state.units[index].fate == Fate::Open;  // GCOVR_EXCL_BR_LINE: see above
    if (nestedStanding) beginAgain(state, index);
    if (lost && !rollBack) outcome = Status(rolledBack, lostToEnclosing);
    return true;
}

}  // namespace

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

// The most common end, as endUnit would end it: `id` is the only unit, it began the transaction,
// and that transaction is still open and was not rolled back since. Returns false, having run
// nothing, otherwise.
bool endAlone(ConnectionState& state, std::uint64_t id, bool rollBack, Status& outcome) {
    if (state.units.size() != 1) return false;
    const Unit& unit = state.units.front();
    if (unit.id != id || unit.level != 0 || unit.lost || unit.fate != Fate::Open ||
        state.connection == nullptr || state.rollbacks != state.unitsRollbacks) {
        return false;
    }
    if (rollBack || unwinding(unit)) {
        if (!transactionOpen(state.connection)) return false;
        rollBackTransaction(state);
    } else {
        commitTransaction(state, outcome);
    }
    state.units.pop_back();
    return true;
}

// Ends unit `id` of `state` for its guard or Transaction, as endUnit does. Once its connection is
// closed, the state keeps itself only for its units: when the last one ends, `keep` takes the
// state over, so that it lives until the caller is done with it.
bool endOwnedUnit(ConnectionState& state, std::uint64_t id, bool rollBack, Status& outcome,
                  std::shared_ptr<ConnectionState>& keep) {
    if (endAlone(state, id, rollBack, outcome)) return true;
    const bool known = endUnit(state, id, rollBack, outcome);
    if (state.connection == nullptr && state.units.empty()) keep = std::move(state.self);
    return known;
}

ScopeGuard File::createGuard(OnUnwind onUnwind, std::uint8_t beginIndex) {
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
        std::shared_ptr<ConnectionState> keep;
        Status outcome;
        if (!endOwnedUnit(*state, id, false, outcome, keep)) return;
        if (!outcome.boSuccess() || !state->endError.empty()) {
            state->endError = outcome.sErrorMessageGet();
        }
    });
    // A guard whose BEGIN failed has nothing to end: it is empty. The action of the one made
    // here finds no unit and runs nothing.
    if (beginUnit(shared, unit) != SQLITE_OK) return ScopeGuard();
    return guard;
    // The clean-up of the guard when BEGIN throws tests the action that the guard's end has just
    // run and released, so one side of that test is never taken.
}  // GCOVR_EXCL_BR_LINE

Transaction File::begin(Begin begin) {
    if (!handle) return Transaction(nullptr, 0, Status(misuse, "The database is not open."));
    const std::shared_ptr<ConnectionState>& shared = connectionState(handle.get());
    ConnectionState* state = shared.get();
    const Unit unit =
        nextUnit(*state, static_cast<std::uint8_t>(beginDeferred + static_cast<int>(begin)));
    if (beginUnit(shared, unit) != SQLITE_OK) {
        return Transaction(state, 0, failure(state->connection));
    }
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
    // `last` is a success: the unit began.
    endOwnedUnit(*state, std::exchange(unit, 0), rollBack, last, keep);
    if (last.boSuccess()) return Status();
    return last;
}

}  // namespace quor::db::sql
