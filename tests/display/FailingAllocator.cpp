// The global allocator of the selection tests, able to refuse large requests.
#include "FailingAllocator.h"
#include "support/ReplacedAllocator.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<std::size_t> g_failFrom{0};
}

namespace lv::test {
void FailAllocationsFrom(std::size_t bytes) { g_failFrom = bytes; }

void* ReplacedAllocate(std::size_t n, std::size_t align) {
    const std::size_t limit = g_failFrom.load();
    if (limit != 0 && n >= limit) return nullptr;
    return PlainAllocate(n, align);
}
}  // namespace lv::test
