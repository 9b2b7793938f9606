#pragma once

/// \file
/// `SqlDatabaseInterface`, the virtual face through which modules hold one database.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <string>

#include "../../Utils/ScopeGuard.h"
#include "SqlResult.h"

namespace quor::db::sql {

/// The face through which modules hold one SQLite database.
/// `SqlDatabaseAdapter` implements it. All SQL and all text arguments are SQL text by contract:
/// they are run, or inserted into the statements built here, unchanged, without quoting or
/// escaping. Results come back by value. A transaction guard must be destroyed before the object
/// that gave it out. Threads: see the README's thread rule.
class SqlDatabaseInterface {
public:
    /// Releases the database; destroying it through the interface is allowed.
    virtual ~SqlDatabaseInterface() = default;

    /// Closes the database; there is no way to open it again.
    virtual void close() = 0;
    /// Whether the database can run statements.
    virtual bool isOpen() const = 0;
    /// Runs `sql` into a `Result`; a database that is not usable answers with a failed one.
    virtual Result queryResult(const std::string& sql) const = 0;
    /// Runs `sql` into a `ResultWithColumns`; see `queryResult`.
    virtual ResultWithColumns queryResultWithColumns(const std::string& sql) const = 0;
    /// Runs `sql` into a `ResultSingleColumn`; see `queryResult`.
    virtual ResultSingleColumn queryResultSingleColumn(const std::string& sql) const = 0;
    /// Runs `sql`; a database that is not usable answers with a failed `Result`.
    virtual Result execute(const std::string& sql) const = 0;
    /// Runs "SELECT * from " followed directly by `table`, through `execute`.
    virtual Result getAllEntriesFrom(const std::string& table) const = 0;
    /// Deletes the entries of `table` whose `ID` is in `ids`, through `execute`.
    /// The text run is `DELETE FROM <table> WHERE ID IN (<ids>)`, `ids` being SQL list text
    /// (values separated by commas); an empty list is run as it is.
    virtual Result deleteEntriesByIds(const std::string& table, const std::string& ids) const = 0;
    /// Deletes all data; `SqlDatabaseAdapter::deleteAllData` does not provide it.
    virtual Result deleteAllData() const = 0;
    /// Begins a transaction that ends when the returned guard is destroyed.
    virtual ScopeGuard createTransaction() = 0;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
