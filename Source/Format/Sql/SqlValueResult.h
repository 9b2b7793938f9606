#pragma once

/// \file
/// `ValueResult`, one value read by `File::queryValue`, with the outcome.

#include "../../Utils/Export.h"
#if QUOR_CXX17

#include "SqlStatus.h"
#include "SqlValue.h"

namespace quor::db::sql {

/// The first column of the first row of a statement (`File::queryValue`) and the statement's
/// outcome. A plain value; a dropped one is a compiler warning, as a dropped `Status` is.
struct [[nodiscard]] ValueResult {
    /// Success, or why the statement failed or was refused.
    Status status;
    /// The value as stored (see `Row::value`); NULL when no row came.
    Value value;
    /// Whether a row came: tells a NULL value from no row at all.
    bool hasRow = false;
};

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
