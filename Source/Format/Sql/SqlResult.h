#pragma once

#include <string>
#include <vector>

#include "Utils/Export.h"

namespace quor::db::sql {

/// The outcome of running SQL text: a success flag and SQLite's error text. A default record
/// reads as a failure with an empty message. Records are moved, never copied; moving hands the
/// message and lists over (the source is left with them empty) and copies the flag.
class QUORSQL_API ResultBase {
public:
    ResultBase();
    ResultBase(ResultBase&& other) noexcept;
    ResultBase& operator=(ResultBase&& other) noexcept;
    ResultBase(const ResultBase&) = delete;
    ResultBase& operator=(const ResultBase&) = delete;
    ~ResultBase();

    /// Whether the execution succeeded.
    bool boSuccess() const;
    void vSuccessSet(bool flag);

    /// SQLite's error text after a failed execution; empty otherwise.
    const std::string& sErrorMessageGet() const;
    /// Replaces the message with a copy of `message` (which may be this record's own).
    void vErrorMessageSet(const std::string& message);

private:
    std::string errorMessage;
    bool success = false;
};

/// A record of result rows: one list of cell texts per row, in delivery order. Rows may differ
/// in length.
class QUORSQL_API Result : public ResultBase {
public:
    Result();
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    ~Result();

    /// All rows.
    const std::vector<std::vector<std::string>>& result() const;
    /// Appends `row` after the existing rows; `row` is left empty.
    void vAddRow(std::vector<std::string>&& row);
    /// Replaces all rows by `rows`; `rows` is left empty.
    void vResultSet(std::vector<std::vector<std::string>>&& rows);

    /// The rows as text, empty unless the record succeeded: per row its zero-based index and
    /// ": \n", then "-  ", the cell and "\n" for each cell. Neither the message nor column names
    /// are written.
    std::string to_string() const;

private:
    std::vector<std::vector<std::string>> rows;
};

/// A record of one text per result row: the row's first cell.
class QUORSQL_API ResultSingleColumn : public ResultBase {
public:
    ResultSingleColumn();
    ResultSingleColumn(ResultSingleColumn&& other) noexcept;
    ResultSingleColumn& operator=(ResultSingleColumn&& other) noexcept;
    ~ResultSingleColumn();

    /// All values.
    const std::vector<std::string>& result() const;
    /// Appends `value`; `value` is left empty.
    void vAddRow(std::string&& value);
    /// Replaces all values by `values`; `values` is left empty.
    void vResultSet(std::vector<std::string>&& values);

private:
    std::vector<std::string> values;
};

/// A record of result rows together with the names of the result columns.
class QUORSQL_API ResultWithColumns : public Result {
public:
    ResultWithColumns();
    ResultWithColumns(ResultWithColumns&& other) noexcept;
    ResultWithColumns& operator=(ResultWithColumns&& other) noexcept;
    ~ResultWithColumns();

    /// The names of the result columns, in column order.
    const std::vector<std::string>& columns() const;
    /// Replaces the column names by `names`; `names` is left empty.
    void vSetColumns(std::vector<std::string>&& names);

private:
    std::vector<std::string> columnNames;
};

}  // namespace quor::db::sql
