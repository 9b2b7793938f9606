#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Format/Sql/SqlDatabaseInterface.h"
#include "Format/Sql/SqlFile.h"
#include "Utils/Export.h"

namespace quor::db::sql {

/// A `SqlDatabaseInterface` over one `File`, which the adapter opens in its constructor and
/// owns alone (the File dies with the adapter). When the database is not usable, `execute` and
/// the statements built on it do not throw: they answer with a failed `Result` whose message
/// names the reason. Guards from `createTransaction` must be destroyed before the adapter.
/// Classes derived from it may override any operation; the built statements reach `execute`
/// and `execute` asks `isOpen` through virtual calls.
class QUORSQL_API SqlDatabaseAdapter : public SqlDatabaseInterface {
public:
    /// Opens `file` (see `File::boOpen`): a file SQLite cannot open leaves the adapter not
    /// opened; misuse, such as an empty path ("Assertion failed: Invalid file."), throws and no
    /// adapter is made.
    explicit SqlDatabaseAdapter(const std::filesystem::path& file);
    ~SqlDatabaseAdapter() override;
    // The adapter is the only owner of its File.
    SqlDatabaseAdapter(const SqlDatabaseAdapter&) = delete;
    SqlDatabaseAdapter& operator=(const SqlDatabaseAdapter&) = delete;

    /// Closes the File. Propagates `quor::exception` "Could not close database.", leaving
    /// `isOpen` as it was.
    void close() override;
    /// Whether the adapter opened its File and has not been closed; the File is not asked.
    bool isOpen() const override;
    /// These three run nothing: each returns a default record of its type.
    Result queryResult(const std::string& sql) const override;
    ResultWithColumns queryResultWithColumns(const std::string& sql) const override;
    ResultSingleColumn queryResultSingleColumn(const std::string& sql) const override;
    /// Runs `sql` on the File when `isOpen()`; otherwise returns a failed `Result` with
    /// "Sqlite database was not opened correctly!" (or "Pointer to sqlite database is empty!",
    /// or "Unknown error in Sqlite database adapter." when an override of `isOpen` says no).
    Result execute(const std::string& sql) const override;
    Result getAllEntriesFrom(const std::string& table) const override;
    Result deleteEntriesByIds(const std::string& table, const std::string& ids) const override;
    /// Not provided: always throws a `std::logic_error` "Not implemented" (not a
    /// `quor::exception`).
    Result deleteAllData() const override;
    /// The File's transaction guard (see `File::createTransaction`); empty when the File holds
    /// no connection.
    ScopeGuard createTransaction() override;

private:
    std::shared_ptr<File> database;
    bool opened = false;
};

}  // namespace quor::db::sql
