#include "Format/Sql/SqlDatabaseAdapter.h"

#include <stdexcept>

namespace quor::db::sql {

SqlDatabaseAdapter::SqlDatabaseAdapter(const std::filesystem::path& file)
    : database(std::make_shared<File>()) {
    opened = database->boOpen(file);
}

SqlDatabaseAdapter::~SqlDatabaseAdapter() = default;

void SqlDatabaseAdapter::close() {
    if (database) database->vClose();
    opened = false;
}

bool SqlDatabaseAdapter::isOpen() const {
    return database && opened;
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
    if (!database) {
        failure.vErrorMessageSet("Pointer to sqlite database is empty!");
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
    return database ? database->createTransaction() : ScopeGuard();
}

}  // namespace quor::db::sql
