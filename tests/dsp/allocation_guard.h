#pragma once
// Counts heap allocations made by the current thread while a guard is alive.
#include <cstddef>

namespace test_support {

class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    std::size_t count() const;
};

}  // namespace test_support
