// The global allocator of a test program, replaced in every form, so that
// the program decides what an allocation does: count it, refuse it.
#pragma once

#include <cstddef>

namespace lv::test {

// Defined by the test program: n bytes aligned to align (0: the default
// alignment), or null to refuse them (the throwing forms then throw).
void* ReplacedAllocate(std::size_t n, std::size_t align);

// The memory as the default allocator would give it, freed with std::free.
void* PlainAllocate(std::size_t n, std::size_t align);

}  // namespace lv::test
