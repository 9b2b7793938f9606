#pragma once

/// \file
/// The version of the QuorSql release these headers belong to, as macros for the preprocessor
/// (`#if QUORSQL_VERSION >= 10100`) and as constants.

// These three macros are the one place the release number is written: the build reads them
// for the libraries' versions and the packages, and the constants below derive from them.

#include "Export.h"

/// The major version of the QuorSql release these headers belong to. It changes only with an
/// incompatible change of the exported interface, together with the libraries' SOVERSION.
#define QUORSQL_VERSION_MAJOR 1
/// The minor version: interface additions that keep every earlier caller working.
#define QUORSQL_VERSION_MINOR 1
/// The patch version: fixes that leave the interface as it was.
#define QUORSQL_VERSION_PATCH 0

/// The whole version as one number that grows with every release, for comparisons in `#if`:
/// major * 10000 + minor * 100 + patch, so 10100 for 1.1.0 and 20000 for 2.0.0.
#define QUORSQL_VERSION \
    (QUORSQL_VERSION_MAJOR * 10000 + QUORSQL_VERSION_MINOR * 100 + QUORSQL_VERSION_PATCH)

/// \cond
#define QUORSQL_DETAIL_TEXT(number) #number
#define QUORSQL_DETAIL_VERSION_TEXT(major, minor, patch) \
    QUORSQL_DETAIL_TEXT(major) "." QUORSQL_DETAIL_TEXT(minor) "." QUORSQL_DETAIL_TEXT(patch)
/// \endcond

// Each of the two lower parts has two decimal digits of QUORSQL_VERSION.
static_assert(QUORSQL_VERSION_MINOR < 100 && QUORSQL_VERSION_PATCH < 100,
              "QUORSQL_VERSION holds a minor and a patch version below 100 only");

#if QUOR_CXX17

namespace quor::db::sql {

/// The major version, `QUORSQL_VERSION_MAJOR`.
inline constexpr int versionMajor = QUORSQL_VERSION_MAJOR;
/// The minor version, `QUORSQL_VERSION_MINOR`.
inline constexpr int versionMinor = QUORSQL_VERSION_MINOR;
/// The patch version, `QUORSQL_VERSION_PATCH`.
inline constexpr int versionPatch = QUORSQL_VERSION_PATCH;
/// The whole version as text, "major.minor.patch".
inline constexpr const char* versionText = QUORSQL_DETAIL_VERSION_TEXT(
    QUORSQL_VERSION_MAJOR, QUORSQL_VERSION_MINOR, QUORSQL_VERSION_PATCH);

}  // namespace quor::db::sql

#endif  // QUOR_CXX17
