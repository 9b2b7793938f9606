#pragma once

/// \file
/// The whole statement builder: `Expression`, `FromPart`, `WherePart`, `SelectPart` and
/// `SelectStatement`, in the namespace `quor::db::sql::query`.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include "SqlExpression.h"
#include "SqlFromPart.h"
#include "SqlSelectPart.h"
#include "SqlSelectStatement.h"
#include "SqlWherePart.h"

#endif  // QUOR_CXX17
