#pragma once

/// \file
/// `Expression`, the statement builder's SQL fragment. Including any one of the builder's headers
/// gives all of them; SqlQuery.h includes them by name.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include "SqlExpressionType.h"
// An element can hold a SELECT part, so Expression is usable once SelectPart is complete.
#include "SqlSelectPart.h"

#endif  // QUOR_CXX17
