#pragma once

// The global allocation functions of a test executable that links CountingAllocator.cpp: they
// count what operator new hands out and can be armed to throw std::bad_alloc. The dynamic linker
// prefers the executable's definitions to the C++ runtime's, also for calls made from inside
// libQuorSql, which is why only ELF executables link them.

namespace quor::test {

struct Heap {
    // How many more allocations succeed before operator new throws; -1 for no limit. From then
    // on every allocation throws, or only that one when failOnce is set.
    long allocationsLeft = -1;
    bool failOnce = false;
    long refusedAllocations = 0;
    long allocations = 0;
    long liveBlocks = 0;
    long long liveBytes = 0;
};

// Constant-initialised, so it is ready for the first allocation of any static constructor.
extern Heap heap;

// Whether operator new is still the executable's. Valgrind replaces it with its own unless it
// runs with --soname-synonyms=somalloc=nouserintercepts; nothing is counted or failed then.
bool allocationsCounted();

inline const char* const allocationsNotCounted =
    "operator new was replaced by a tool; no allocation can be failed";

}  // namespace quor::test
