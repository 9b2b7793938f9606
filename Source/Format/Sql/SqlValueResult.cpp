#include "SqlValueResult.h"

#include <utility>

#include "SqlFile.h"

namespace quor::db::sql {

// The rows are read through forEachRow, so that the statement is bound, run, reset and reported
// as there; a visitor that takes the first row stops it, which here is simply success.
ValueResult File::queryValueBound(std::string_view sql, const Bindings& bindings) const {
    ValueResult result;
    const auto takeFirst = [&result](const Row& row) {
        result.value = row.value(0);
        result.hasRow = true;
        return false;
    };
    Status outcome = forEachRowBound(sql, bindings, takeFirst);
    if (!outcome.boStopped()) result.status = std::move(outcome);
    return result;
}

}  // namespace quor::db::sql
