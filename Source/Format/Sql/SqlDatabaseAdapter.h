#pragma once

/// \file
/// `SqlDatabaseAdapter`, the library's implementation of `SqlDatabaseInterface`.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "SqlDatabaseInterface.h"
#include "SqlFile.h"

namespace quor::db::sql {

/// A `SqlDatabaseInterface` over one `File`, which the adapter opens in its constructor.
/// The adapter owns the File alone and never hands it out, so the File dies with the adapter.
/// When the database is not usable, `execute` and the statements built on it do not throw: they
/// answer with a failed `Result` whose message names the reason. Guards from `createTransaction`
/// must be destroyed before the adapter. Classes derived from it may override any operation;
/// the built statements reach `execute` and `execute` asks `isOpen` through virtual calls. Threads:
/// see the README's thread rule.
class QUORSQL_API SqlDatabaseAdapter : public SqlDatabaseInterface {
public:
    /// Opens `file` with `File::boOpen`.
    /// A file SQLite cannot open leaves the adapter not opened. What `boOpen` throws for misuse,
    /// such as `quor::exception` "Assertion failed: Invalid file." for an empty path, leaves the
    /// constructor, and no adapter is made.
    explicit SqlDatabaseAdapter(const std::filesystem::path& file);
    /// Opens `file` with `File::boOpen(file, options)`; otherwise as the constructor above.
    SqlDatabaseAdapter(const std::filesystem::path& file, const OpenOptions& options);
    /// Destroys the File, which closes a connection still held; `close` is not called.
    ~SqlDatabaseAdapter() override;
    SqlDatabaseAdapter(const SqlDatabaseAdapter&) = delete;
    SqlDatabaseAdapter& operator=(const SqlDatabaseAdapter&) = delete;

    /// Closes the File; it may be called again, but nothing opens the adapter again.
    /// Propagates `quor::exception` "Could not close database.", leaving `isOpen` as it was.
    void close() override;
    /// Whether the adapter opened its File and has not been closed; the File is not asked.
    [[nodiscard]] bool isOpen() const override;
    /// Runs `sql` on the File into a `Result` when `isOpen()` answers true, and otherwise
    /// returns the failed record `execute` would; `execute` itself is not called, so an override
    /// of it does not see these statements.
    Result queryResult(const std::string& sql) const override;
    /// As `queryResult`, into a `ResultWithColumns` (`File::Execute` tells where the column
    /// names come from).
    ResultWithColumns queryResultWithColumns(const std::string& sql) const override;
    /// As `queryResult`, into a `ResultSingleColumn` (the first cell of each row).
    ResultSingleColumn queryResultSingleColumn(const std::string& sql) const override;
    /// Runs `sql` on the File when `isOpen()` answers true, returning its record unchanged.
    /// Otherwise it returns a failed `Result` without rows whose message is
    /// "Sqlite database was not opened correctly!" when the adapter's open failed or it was
    /// closed, or "Unknown error in Sqlite database adapter." when an override of `isOpen`
    /// answers false on an open adapter.
    Result execute(const std::string& sql) const override;
    Result getAllEntriesFrom(const std::string& table) const override;
    Result deleteEntriesByIds(const std::string& table, const std::string& ids) const override;
    /// Not provided: always throws `std::logic_error` "Not implemented", and runs nothing.
    /// It is not a `quor::exception`: catch it as `std::exception`.
    Result deleteAllData() const override;
    /// The File's transaction guard (see `File::createTransaction`).
    /// It is empty, and runs nothing, when the File holds no connection: after a failed open or
    /// a close.
    ScopeGuard createTransaction() override;
    /// The File's transaction guard with the choice for unwinding (see
    /// `File::createTransaction(OnUnwind)`); empty, as above, when the File holds no connection.
    ScopeGuard createTransaction(OnUnwind onUnwind);
    /// The File's transaction guard with the choice for unwinding and the BEGIN form (see
    /// `File::createTransaction(OnUnwind, Begin)`); empty, as above, when the File holds no
    /// connection.
    ScopeGuard createTransaction(OnUnwind onUnwind, Begin begin);
    /// The File's `Transaction` (see `File::begin`); not active when the File holds no
    /// connection.
    [[nodiscard]] Transaction begin(Begin begin = Begin::Deferred);
    /// Why the last transaction guard could not end as asked (see `File::sTransactionErrorGet`).
    [[nodiscard]] std::string sTransactionErrorGet() const;
    /// SQLite's extended result code of the last `execute` or `queryResult*` (see
    /// `File::iErrorCodeGet`); 21 (`code::misuse`) while `isOpen()` answers false.
    [[nodiscard]] int iErrorCodeGet() const;
    /// How many rows the most recent INSERT, UPDATE or DELETE changed (see `File::changes`); 0
    /// while `isOpen()` answers false, as no statement ran then.
    [[nodiscard]] std::int64_t changes() const;

private:
    std::shared_ptr<File> database;
    bool opened = false;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
