#pragma once

// Marks what a shared library exports; everything else is hidden. The build of a library
// defines its QUOR*_BUILDING macro, so the same header imports the symbols for its callers.
#if defined(_WIN32)
#define QUOR_EXPORT_SYMBOL __declspec(dllexport)
#define QUOR_IMPORT_SYMBOL __declspec(dllimport)
#else
#define QUOR_EXPORT_SYMBOL __attribute__((visibility("default")))
#define QUOR_IMPORT_SYMBOL __attribute__((visibility("default")))
#endif

#if defined(QUORSQL_BUILDING)
#define QUORSQL_API QUOR_EXPORT_SYMBOL
#else
#define QUORSQL_API QUOR_IMPORT_SYMBOL
#endif

#if defined(QUORASSERT_BUILDING)
#define QUORASSERT_API QUOR_EXPORT_SYMBOL
#else
#define QUORASSERT_API QUOR_IMPORT_SYMBOL
#endif
