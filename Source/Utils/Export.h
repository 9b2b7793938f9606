#pragma once

/// \file
/// Marks what the shared libraries export; everything else is hidden. Every header of the
/// library includes it first, so a caller below C++17 stops here with one clear error.
/// The build of a library defines its `QUORSQL_BUILDING` or `QUORASSERT_BUILDING` macro, so the
/// same header imports the symbols for its callers, who define neither (on Windows the
/// difference between `__declspec(dllexport)` and `__declspec(dllimport)`).

// Below C++17 the rest of the headers would bury this error under dozens of others, so each
// of them compiles its text only #if QUOR_CXX17, after including this header.
#if __cplusplus < 201703L
#error "QuorSql needs C++17 or later: compile with -std=c++17"
#define QUOR_CXX17 0
#else
#define QUOR_CXX17 1
#endif

#if defined(_WIN32)
#define QUOR_EXPORT_SYMBOL __declspec(dllexport)
#define QUOR_IMPORT_SYMBOL __declspec(dllimport)
#else
#define QUOR_EXPORT_SYMBOL __attribute__((visibility("default")))
#define QUOR_IMPORT_SYMBOL __attribute__((visibility("default")))
#endif

/// Marks a class or member that the QuorSql library exports.
#if defined(QUORSQL_BUILDING)
#define QUORSQL_API QUOR_EXPORT_SYMBOL
#else
#define QUORSQL_API QUOR_IMPORT_SYMBOL
#endif

/// Marks a class or member that the QuorAssert library exports.
#if defined(QUORASSERT_BUILDING)
#define QUORASSERT_API QUOR_EXPORT_SYMBOL
#else
#define QUORASSERT_API QUOR_IMPORT_SYMBOL
#endif
