// The replaced allocator's forms, shared by the test programs that count or
// refuse allocations. In a file of their own, so that no caller sees the
// pairing of new and free.
#include "support/ReplacedAllocator.h"

#include <cstdlib>
#include <new>

namespace lv::test {
void* PlainAllocate(std::size_t n, std::size_t align) {
    const std::size_t size = n ? n : 1;
    if (align <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
}  // namespace lv::test

namespace {
void* AllocateOrThrow(std::size_t n, std::size_t align) {
    if (void* p = lv::test::ReplacedAllocate(n, align)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every form, so that no allocation goes past the replacement (the nothrow
// and aligned ones free with the same std::free).
void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return lv::test::ReplacedAllocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return lv::test::ReplacedAllocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return lv::test::ReplacedAllocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return lv::test::ReplacedAllocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
