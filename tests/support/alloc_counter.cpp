/*
 * Replaces the program's global operator new and delete, so allocations made with new in any
 * linked code pass through here. Every new form goes to a plain or an aligned helper, which counts
 * the call, asks the failure budget whether it may proceed, and only then takes memory from the C
 * heap. The throwing forms turn a null result into std::bad_alloc; the nothrow forms hand it on.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Failed attempts count too, since the helpers add to this before they consult the budget.
thread_local std::size_t tlAllocations = 0;
// Allocations still allowed before they fail; negative: never fail.
thread_local long tlAllowedAllocations = -1;

// Spends one unit per permitted call. A budget of 2 goes 2, 1, 0, and later calls fail; zero is
// never decremented, because a negative value means no limit.
bool allocationMustFail() {
    if (tlAllowedAllocations < 0) return false;
    if (tlAllowedAllocations == 0) return true;
    --tlAllowedAllocations;
    return false;
}

void* countedAlloc(std::size_t size) {
    ++tlAllocations;
    if (allocationMustFail()) return nullptr;
    // malloc(0) may return null, which the callers would take for exhausted memory.
    if (size == 0) size = 1;
    return std::malloc(size);
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align) {
    ++tlAllocations;
    if (allocationMustFail()) return nullptr;
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    // Size 0 stays 0 and is raised to one full unit below.
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0) rounded = a;
    return std::aligned_alloc(a, rounded);
}

}  // namespace

namespace orvalis::test {

std::size_t allocationCount() noexcept { return tlAllocations; }

// Replaces the current budget instead of adding to it. Scopes nest: the destructor puts the outer
// budget back as it stood here, so allocations in the inner scope cost the outer one nothing.
// Destroy it on the thread that made it, as the budget is per thread.
ScopedAllocationFailure::ScopedAllocationFailure(std::size_t allowed) noexcept
    : previous_(tlAllowedAllocations) {
    tlAllowedAllocations = static_cast<long>(allowed);
}
ScopedAllocationFailure::~ScopedAllocationFailure() { tlAllowedAllocations = previous_; }

}  // namespace orvalis::test

void* operator new(std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = countedAlignedAlloc(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = countedAlignedAlloc(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(size, align);
}

// free takes blocks from both malloc and aligned_alloc, so the size and alignment arguments can be
// ignored in all the forms below.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
