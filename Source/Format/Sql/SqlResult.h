#pragma once

/// \file
/// The result records that running SQL text fills.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include <string>
#include <vector>

namespace quor::db::sql {

/// The outcome of running SQL text: a success flag and SQLite's error text.
/// `File::Execute` fills a record and returns it by value; the caller owns it. A default record
/// reads as a failure with an empty message. Nothing ties the flag to the message inside the
/// record: `File::Execute` sets both together. Records are moved, never copied; moving hands the
/// message and lists over (the source is left with them empty) and copies the flag. Threads, for
/// each record type below too: see the README's thread rule.
class QUORSQL_API ResultBase {
public:
    /// A failure with an empty message.
    ResultBase();
    /// Takes over `other`'s message, leaving it empty there, and copies its flag.
    ResultBase(ResultBase&& other) noexcept;
    /// Releases this record's message, then moves `other` in as the move constructor does.
    /// Assigning a record to itself changes nothing.
    ResultBase& operator=(ResultBase&& other) noexcept;
    ResultBase(const ResultBase&) = delete;
    ResultBase& operator=(const ResultBase&) = delete;
    ~ResultBase();

    /// Whether the execution succeeded.
    [[nodiscard]] bool boSuccess() const;
    /// Sets the success flag to `flag`; the message is left as it is.
    void vSuccessSet(bool flag);

    /// SQLite's error text after a failed execution; empty otherwise.
    /// The reference is valid while the record lives and its message is not replaced.
    [[nodiscard]] const std::string& sErrorMessageGet() const;
    /// Replaces the message with a copy of `message` (which may be this record's own).
    void vErrorMessageSet(const std::string& message);

private:
    std::string errorMessage;
    bool success = false;
};

/// A record of result rows: one list of cell texts per row, in delivery order.
/// Each row holds its cells in column order, every cell as text (a NULL value is an empty cell);
/// rows may differ in length.
class QUORSQL_API Result : public ResultBase {
public:
    /// No rows, a failure with an empty message.
    Result();
    /// Moves as `ResultBase` does; the rows go with the message, leaving none in `other`.
    Result(Result&& other) noexcept;
    /// Releases this record's rows and message, then moves `other` in; self-assignment is safe.
    Result& operator=(Result&& other) noexcept;
    ~Result();

    /// All rows, as a reference into the record.
    [[nodiscard]] const std::vector<std::vector<std::string>>& result() const;
    /// Appends `row` after the existing rows; `row` is left empty.
    void vAddRow(std::vector<std::string>&& row);
    /// Replaces all rows by `rows`; `rows` is left empty.
    void vResultSet(std::vector<std::vector<std::string>>&& rows);

    /// The rows as text, empty unless the record succeeded.
    /// Per row its zero-based index in decimal and ": \n", then "-  ", the cell and "\n" for each
    /// cell; nothing before the first row or after the last newline. Neither the message nor
    /// column names are written.
    [[nodiscard]] std::string to_string() const;

private:
    std::vector<std::vector<std::string>> rows;
};

/// A record of one text per result row: the row's first cell.
/// A row without cells gives an empty text. This record has no text form.
class QUORSQL_API ResultSingleColumn : public ResultBase {
public:
    /// No values, a failure with an empty message.
    ResultSingleColumn();
    /// Moves as `ResultBase` does; the values go with the message, leaving none in `other`.
    ResultSingleColumn(ResultSingleColumn&& other) noexcept;
    /// Releases this record's values and message, then moves `other` in; self-assignment is
    /// safe.
    ResultSingleColumn& operator=(ResultSingleColumn&& other) noexcept;
    ~ResultSingleColumn();

    /// All values, in delivery order, as a reference into the record.
    [[nodiscard]] const std::vector<std::string>& result() const;
    /// Appends `value`; `value` is left empty.
    void vAddRow(std::string&& value);
    /// Replaces all values by `values`; `values` is left empty.
    void vResultSet(std::vector<std::string>&& values);

private:
    std::vector<std::string> values;
};

/// A record of result rows together with the names of the result columns.
/// `File::Execute` takes the names from the first row delivered, so a result without rows has
/// no names, and rows of a later statement with other columns are added under the first names.
class QUORSQL_API ResultWithColumns : public Result {
public:
    /// No rows and no column names, a failure with an empty message.
    ResultWithColumns();
    /// Moves as `Result` does; the column names go too, leaving none in `other`.
    ResultWithColumns(ResultWithColumns&& other) noexcept;
    /// Releases what this record held, then moves `other` in; self-assignment is safe.
    ResultWithColumns& operator=(ResultWithColumns&& other) noexcept;
    ~ResultWithColumns();

    /// The names of the result columns, in column order, as a reference into the record.
    [[nodiscard]] const std::vector<std::string>& columns() const;
    /// Replaces the column names by `names`; `names` is left empty.
    void vSetColumns(std::vector<std::string>&& names);

private:
    std::vector<std::string> columnNames;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
