/*
 * Replaces the global operator new and delete, and counts the allocations of a thread only while a
 * guard is alive on it. Both variables are thread-local, so other threads do not disturb the
 * result.
 */
#include "allocation_guard.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int tArmed = 0;
thread_local std::size_t tCount = 0;

void* allocate(std::size_t n, std::size_t align) {
    if (tArmed > 0) ++tCount;
    if (n == 0) n = 1;
    // The plain forms pass 0 and take malloc, which already suits ordinary types. Larger
    // alignments need a size that is a multiple: 100 bytes at 64 become 128.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                 : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

namespace test_support {
AllocationGuard::AllocationGuard() {
    // Guards may nest, but a new one sets the thread's count back to zero, also for the guard
    // around it.
    ++tArmed;
    tCount = 0;
}
AllocationGuard::~AllocationGuard() { --tArmed; }
std::size_t AllocationGuard::count() const { return tCount; }
}  // namespace test_support

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
