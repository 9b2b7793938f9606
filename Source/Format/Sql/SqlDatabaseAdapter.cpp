#include "SqlDatabaseAdapter.h"

#include <stdexcept>

namespace quor::db::sql {
namespace {

// What the adapter's statements return: the File's record when `open` (the adapter's isOpen),
// otherwise a failed record whose message names the reason, from the adapter's own fields.
template <typename Record>
Record answer(bool open, const File* database, bool opened, const std::string& sql) {
    if (open) return database->Execute<Record>(sql);
    Record failure;
    if (database == nullptr) {                                             // GCOVR_EXCL_BR_LINE
        failure.vErrorMessageSet("Pointer to sqlite database is empty!");  // GCOVR_EXCL_LINE
    } else if (!opened) {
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

// `database` is set by the constructor and never reset or handed out, so the tests for an empty
// pointer here and in `answer` always find a File; they are kept for the adapter's documented
// answers, and their never-taken side is marked out of the coverage count.

void SqlDatabaseAdapter::close() {
    if (database) database->vClose();  // GCOVR_EXCL_BR_LINE: never empty
    opened = false;
}

bool SqlDatabaseAdapter::isOpen() const {
    return database && opened;  // GCOVR_EXCL_BR_LINE: never empty
}

Result SqlDatabaseAdapter::queryResult(const std::string& sql) const {
    return answer<Result>(isOpen(), database.get(), opened, sql);
}

ResultWithColumns SqlDatabaseAdapter::queryResultWithColumns(const std::string& sql) const {
    return answer<ResultWithColumns>(isOpen(), database.get(), opened, sql);
}

ResultSingleColumn SqlDatabaseAdapter::queryResultSingleColumn(const std::string& sql) const {
    return answer<ResultSingleColumn>(isOpen(), database.get(), opened, sql);
}

Result SqlDatabaseAdapter::execute(const std::string& sql) const {
    return answer<Result>(isOpen(), database.get(), opened, sql);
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
    return database ? database->createTransaction(onUnwind) : ScopeGuard();  // GCOVR_EXCL_BR_LINE
}

int SqlDatabaseAdapter::iErrorCodeGet() const {
    // The code of SQLite's misuse, the code a closed File reports too.
    constexpr int misuse = 21;
    return isOpen() ? database->iErrorCodeGet() : misuse;
}

std::string SqlDatabaseAdapter::sTransactionErrorGet() const {
    return database ? database->sTransactionErrorGet() : std::string();  // GCOVR_EXCL_BR_LINE
}

}  // namespace quor::db::sql
