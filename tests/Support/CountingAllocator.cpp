#include "CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quor::test {

Heap heap;

bool allocationsCounted() {
    const long before = heap.allocations;
    ::operator delete(::operator new(1));
    return heap.allocations != before;
}

}  // namespace quor::test

namespace {
// Each block carries its size in front, aligned as operator new must align.
constexpr std::size_t headerSize = alignof(std::max_align_t);
}  // namespace

using quor::test::heap;

// The project builds with hidden visibility; these must be visible for the libraries to bind.
// Never inlined, so that a tool that replaces them (valgrind) replaces every call, and so that g++
// does not take the free() it would see through an inlined delete for a mismatched one.
#define QUOR_TEST_INTERPOSE __attribute__((visibility("default"), noinline))

QUOR_TEST_INTERPOSE void* operator new(std::size_t size) {
    if (heap.allocationsLeft == 0) {
        ++heap.refusedAllocations;
        if (heap.failOnce) heap.allocationsLeft = -1;
        throw std::bad_alloc();
    }
    if (heap.allocationsLeft > 0) --heap.allocationsLeft;
    auto* block = static_cast<unsigned char*>(std::malloc(headerSize + size));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    ++heap.allocations;
    ++heap.liveBlocks;
    heap.liveBytes += static_cast<long long>(size);
    return block + headerSize;
}
QUOR_TEST_INTERPOSE void* operator new[](std::size_t size) {
    return ::operator new(size);
}
QUOR_TEST_INTERPOSE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
QUOR_TEST_INTERPOSE void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
QUOR_TEST_INTERPOSE void operator delete(void* memory) noexcept {
    if (memory == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(memory) - headerSize;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    --heap.liveBlocks;
    heap.liveBytes -= static_cast<long long>(size);
    std::free(block);
}
QUOR_TEST_INTERPOSE void operator delete[](void* memory) noexcept {
    ::operator delete(memory);
}
QUOR_TEST_INTERPOSE void operator delete(void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}
QUOR_TEST_INTERPOSE void operator delete[](void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}
QUOR_TEST_INTERPOSE void operator delete(void* memory, const std::nothrow_t&) noexcept {
    ::operator delete(memory);
}
QUOR_TEST_INTERPOSE void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    ::operator delete(memory);
}
