// The global allocator of the selection tests, able to refuse large requests.
// In a file of its own, so that no caller sees the pairing of new and free.
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_failFrom{0};
}

namespace lv::test {
void FailAllocationsFrom(std::size_t bytes) { g_failFrom = bytes; }
}  // namespace lv::test

void* operator new(std::size_t n) {
    const std::size_t limit = g_failFrom.load();
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
