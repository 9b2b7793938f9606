#include "SqlDatabaseAdapter.h"

#include <stdexcept>

namespace quor::db::sql {

SqlDatabaseAdapter::SqlDatabaseAdapter(const std::filesystem::path& file)
    : database(std::make_shared<File>()) {
    opened = database->boOpen(file);
}

SqlDatabaseAdapter::~SqlDatabaseAdapter() = default;

// `database` is set by the constructor and never reset or handed out, so the tests for an empty
// pointer below always find a File; they are kept for the adapter's documented answers, and
// their never-taken side is marked out of the coverage count.

void SqlDatabaseAdapter::close() {
    if (database) database->vClose();  // GCOVR_EXCL_BR_LINE: never empty
    opened = false;
}

bool SqlDatabaseAdapter::isOpen() const {
    return database && opened;  // GCOVR_EXCL_BR_LINE: never empty
}

Result SqlDatabaseAdapter::queryResult(const std::string& /*sql*/) const {
    return Result();
}

ResultWithColumns SqlDatabaseAdapter::queryResultWithColumns(const std::string& /*sql*/) const {
    return ResultWithColumns();
}

ResultSingleColumn SqlDatabaseAdapter::queryResultSingleColumn(const std::string& /*sql*/) const {
    return ResultSingleColumn();
}

Result SqlDatabaseAdapter::execute(const std::string& sql) const {
    if (isOpen()) return database->Execute<Result>(sql);
    Result failure;
    if (!database) {                                                       // GCOVR_EXCL_BR_LINE
        failure.vErrorMessageSet("Pointer to sqlite database is empty!");  // GCOVR_EXCL_LINE
    } else if (!opened) {
        failure.vErrorMessageSet("Sqlite database was not opened correctly!");
    } else {
        failure.vErrorMessageSet("Unknown error in Sqlite database adapter.");
    }
    return failure;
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
    return database ? database->createTransaction() : ScopeGuard();  // GCOVR_EXCL_BR_LINE
}

}  // namespace quor::db::sql
