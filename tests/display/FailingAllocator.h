// Fault injection for the tests of this folder: large allocations fail on demand.
#pragma once

#include <cstddef>

namespace lv::test {

// From now on allocations of at least bytes throw std::bad_alloc; 0 ends that.
void FailAllocationsFrom(std::size_t bytes);

}  // namespace lv::test
