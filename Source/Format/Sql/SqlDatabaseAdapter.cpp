#include "SqlDatabaseAdapter.h"

#include <stdexcept>

namespace quor::db::sql {
namespace {

// What the adapter's statements return: the File's record when `open` (the adapter's isOpen),
// otherwise a failed record whose message names the reason, from the adapter's own field. The
// File itself is always there: the constructor makes it and nothing resets it, so the text for
// an adapter without one, "Pointer to sqlite database is empty!", has no path to it.
template <typename Record>
Record answer(bool open, const File& database, bool opened, const std::string& sql) {
    if (open) return database.Execute<Record>(sql);
    Record failure;
    if (!opened) {
        failure.vErrorMessageSet("Sqlite database was not opened correctly!");
    } else {
        failure.vErrorMessageSet("Unknown error in Sqlite database adapter.");
    }
    return failure;
}

}  // namespace

SqlDatabaseAdapter::SqlDatabaseAdapter(const std::filesystem::path& file)
    : database(std::make_shared<File>()) {
    opened = database->boOpen(file);
}

SqlDatabaseAdapter::SqlDatabaseAdapter(const std::filesystem::path& file,
                                       const OpenOptions& options)
    : database(std::make_shared<File>()) {
    opened = database->boOpen(file, options);
}

SqlDatabaseAdapter::~SqlDatabaseAdapter() = default;

void SqlDatabaseAdapter::close() {
    database->vClose();
    opened = false;
}

bool SqlDatabaseAdapter::isOpen() const {
    return opened;
}

Result SqlDatabaseAdapter::queryResult(const std::string& sql) const {
    return answer<Result>(isOpen(), *database, opened, sql);
}

ResultWithColumns SqlDatabaseAdapter::queryResultWithColumns(const std::string& sql) const {
    return answer<ResultWithColumns>(isOpen(), *database, opened, sql);
}

ResultSingleColumn SqlDatabaseAdapter::queryResultSingleColumn(const std::string& sql) const {
    return answer<ResultSingleColumn>(isOpen(), *database, opened, sql);
}

Result SqlDatabaseAdapter::execute(const std::string& sql) const {
    return answer<Result>(isOpen(), *database, opened, sql);
}

Result SqlDatabaseAdapter::getAllEntriesFrom(const std::string& table) const {
    return execute("SELECT * from " + table);
}

Result SqlDatabaseAdapter::deleteEntriesByIds(const std::string& table,
                                              const std::string& ids) const {
    return execute("DELETE FROM " + table + " WHERE ID IN (" + ids + ")");
}

Result SqlDatabaseAdapter::deleteAllData() const {
    throw std::logic_error("Not implemented");
}

ScopeGuard SqlDatabaseAdapter::createTransaction() {
    return createTransaction(OnUnwind::Commit);
}

ScopeGuard SqlDatabaseAdapter::createTransaction(OnUnwind onUnwind) {
    return database->createTransaction(onUnwind);
}

ScopeGuard SqlDatabaseAdapter::createTransaction(OnUnwind onUnwind, Begin begin) {
    return database->createTransaction(onUnwind, begin);
}

Transaction SqlDatabaseAdapter::begin(Begin begin) {
    return database->begin(begin);
}

int SqlDatabaseAdapter::iErrorCodeGet() const {
    // The code a closed File reports too.
    return isOpen() ? database->iErrorCodeGet() : code::misuse;
}

std::int64_t SqlDatabaseAdapter::changes() const {
    return isOpen() ? database->changes() : 0;
}

std::string SqlDatabaseAdapter::sTransactionErrorGet() const {
    return database->sTransactionErrorGet();
}

}  // namespace quor::db::sql
