#pragma once

/// \file
/// The version of the QuorSql release these headers belong to, as constants.

// The top CMakeLists.txt refuses to configure when these numbers differ from its project
// version, so the header and the built libraries always name the same release.

namespace quor::db::sql {

/// The major version of the QuorSql release these headers belong to. It changes only with an
/// incompatible change of the exported interface, together with the libraries' SOVERSION.
inline constexpr int versionMajor = 1;
/// The minor version: interface additions that keep every earlier caller working.
inline constexpr int versionMinor = 0;
/// The patch version: fixes that leave the interface as it was.
inline constexpr int versionPatch = 0;
/// The whole version as text, "major.minor.patch".
inline constexpr const char* versionText = "1.0.0";

}  // namespace quor::db::sql
