// Counts every allocation of the test process, so tests can assert that processing allocates
// nothing after set-up.
#include <atomic>
#include <cstdlib>
#include <new>

#include "support/part_fixture.h"

namespace {

// Relaxed ordering suffices: only the total is read, nothing else is published through it.
std::atomic<std::size_t> gAllocations{0};

std::size_t allocationCount() {
    return gAllocations.load(std::memory_order_relaxed);
}

// Runs during static initialization, registering the counter with the fixture before main runs any
// test.
const bool installed = [] {
    host::PartFixture::setAllocationCounter(&allocationCount);
    return true;
}();

void* allocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request still gets a distinct non-null block by asking malloc for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

// These replacements send each throwing global new through the counter; the deletes free without
// counting, pairing with malloc.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The nothrow forms count too, but hand back null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
