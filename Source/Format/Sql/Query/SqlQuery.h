#pragma once

/// \file
/// The whole statement builder: `Expression`, `FromPart`, `WherePart`, `SelectPart` and
/// `SelectStatement`, in the namespace `quor::db::sql::query`.

#include "SqlExpression.h"
#include "SqlFromPart.h"
#include "SqlSelectPart.h"
#include "SqlSelectStatement.h"
#include "SqlWherePart.h"
