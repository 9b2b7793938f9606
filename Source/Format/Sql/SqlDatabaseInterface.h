#pragma once

#include <string>

#include "Format/Sql/SqlResult.h"
#include "Utils/ScopeGuard.h"

namespace quor::db::sql {

/// The face through which modules hold one SQLite database. All SQL and all text arguments are
/// SQL text by contract: they are run, or inserted into the statements built here, unchanged,
/// without quoting or escaping. Results come back by value. A transaction guard must be
/// destroyed before the object that gave it out.
class SqlDatabaseInterface {
public:
    virtual ~SqlDatabaseInterface() = default;

    /// Closes the database; there is no way to open it again.
    virtual void close() = 0;
    /// Whether the database can run statements.
    virtual bool isOpen() const = 0;
    virtual Result queryResult(const std::string& sql) const = 0;
    virtual ResultWithColumns queryResultWithColumns(const std::string& sql) const = 0;
    virtual ResultSingleColumn queryResultSingleColumn(const std::string& sql) const = 0;
    /// Runs `sql`; a database that is not usable answers with a failed `Result`.
    virtual Result execute(const std::string& sql) const = 0;
    /// Runs "SELECT * from " followed by `table`.
    virtual Result getAllEntriesFrom(const std::string& table) const = 0;
    /// Runs "DELETE FROM <table> WHERE ID IN (<ids>)", `ids` being SQL list text.
    virtual Result deleteEntriesByIds(const std::string& table, const std::string& ids) const = 0;
    /// Deletes all data.
    virtual Result deleteAllData() const = 0;
    /// Begins a transaction that ends when the returned guard is destroyed.
    virtual ScopeGuard createTransaction() = 0;
};

}  // namespace quor::db::sql
