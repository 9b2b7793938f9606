/*
 * Stores what running SQL text produced and moves it between records without copying. A message
 * and a flag sit in the base; the derived records add rows, single values or column names. Their
 * move operations hand over their own list and leave the rest to the base, mostly through one
 * helper that empties the source. The setters are independent of each other, so filling rows does
 * not mark a record as successful.
 */
#include "SqlResult.h"

#include <utility>

namespace quor::db::sql {
namespace {

// Takes `source` over and leaves it empty, whatever the library's moved-from state is.
template <typename Value>
Value takeOver(Value& source) noexcept {
    Value taken = std::move(source);
    // A moved-from string is valid but may still hold text; clearing makes the empty source
    // certain.
    source.clear();
    return taken;
}

}  // namespace

ResultBase::ResultBase() = default;
ResultBase::~ResultBase() = default;

ResultBase::ResultBase(ResultBase&& other) noexcept
    : errorMessage(takeOver(other.errorMessage)), success(other.success) {}

ResultBase& ResultBase::operator=(ResultBase&& other) noexcept {
    if (this != &other) {
        errorMessage = takeOver(other.errorMessage);
        success = other.success;
    }
    return *this;
}

bool ResultBase::boSuccess() const {
    return success;
}
void ResultBase::vSuccessSet(bool flag) {
    success = flag;
}
const std::string& ResultBase::sErrorMessageGet() const {
    return errorMessage;
}
void ResultBase::vErrorMessageSet(const std::string& message) {
    errorMessage = message;
}

Result::Result() = default;
Result::~Result() = default;

// The cast moves only the base part, so `other.rows` is still intact when the next initializer
// takes it.
Result::Result(Result&& other) noexcept
    : ResultBase(static_cast<ResultBase&&>(other)), rows(takeOver(other.rows)) {}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        rows = takeOver(other.rows);
        // Naming the base picks its operator; a plain assignment to `*this` would call this one
        // again without end.
        ResultBase::operator=(std::move(other));
    }
    return *this;
}

const std::vector<std::vector<std::string>>& Result::result() const {
    return rows;
}
void Result::vAddRow(std::vector<std::string>&& row) {
    rows.push_back(std::move(row));
    // Reached only once the row is stored; if growing the list throws, `row` keeps its cells.
    row.clear();
}
void Result::vResultSet(std::vector<std::vector<std::string>>&& newRows) {
    rows = takeOver(newRows);
}

std::string Result::to_string() const {
    std::string text;
    if (!boSuccess()) return text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Row 0 with cells a and b gives "0: \n-  a\n-  b\n"; a row without cells gives just its
        // index line.
        text += std::to_string(index);
        text += ": \n";
        for (const std::string& cell : rows[index]) {
            text += "-  ";
            text += cell;
            text += '\n';
        }
    }
    return text;
}

ResultSingleColumn::ResultSingleColumn() = default;
ResultSingleColumn::~ResultSingleColumn() = default;

ResultSingleColumn::ResultSingleColumn(ResultSingleColumn&& other) noexcept
    : ResultBase(static_cast<ResultBase&&>(other)), values(takeOver(other.values)) {}

ResultSingleColumn& ResultSingleColumn::operator=(ResultSingleColumn&& other) noexcept {
    if (this != &other) {
        values = takeOver(other.values);
        ResultBase::operator=(std::move(other));
    }
    return *this;
}

const std::vector<std::string>& ResultSingleColumn::result() const {
    return values;
}
void ResultSingleColumn::vAddRow(std::string&& value) {
    values.push_back(std::move(value));
    value.clear();
}
void ResultSingleColumn::vResultSet(std::vector<std::string>&& newValues) {
    values = takeOver(newValues);
}

ResultWithColumns::ResultWithColumns() = default;
ResultWithColumns::~ResultWithColumns() = default;

ResultWithColumns::ResultWithColumns(ResultWithColumns&& other) noexcept
    : Result(static_cast<Result&&>(other)), columnNames(takeOver(other.columnNames)) {}

ResultWithColumns& ResultWithColumns::operator=(ResultWithColumns&& other) noexcept {
    if (this != &other) {
        columnNames = takeOver(other.columnNames);
        // Goes through `Result`, which moves the rows and then passes message and flag on.
        Result::operator=(std::move(other));
    }
    return *this;
}

const std::vector<std::string>& ResultWithColumns::columns() const {
    return columnNames;
}
void ResultWithColumns::vSetColumns(std::vector<std::string>&& names) {
    columnNames = takeOver(names);
}

}  // namespace quor::db::sql
