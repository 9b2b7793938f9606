#pragma once

// Internal to the library, not installed: what Windows makes of a database path before SQLite
// opens it.

#if defined(_WIN32)

#include <filesystem>

namespace quor::db::sql {

// Whether Windows opens a device rather than a file for `file`. Decided on the path as Windows
// resolves it, which is the path SQLite opens: made absolute against the working folder, its
// "." and ".." parts resolved and the dots and spaces at the end of its last part dropped, so
// that "nul\." and "x\..\aux" name devices as "nul" and "aux" do. The device names (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9) count in any case, also with an
// extension, with spaces before it or with a stream (":"), and also as the last part of a path
// that ends in separators.
bool namesDevice(const std::filesystem::path& file);

}  // namespace quor::db::sql

#endif
