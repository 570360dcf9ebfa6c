#pragma once
// Counts calls of the global operator new in this test binary, so tests can
// assert that audio-thread code allocates nothing.

#include <cstddef>

namespace brunmoor::test {

// Number of global operator new calls made so far by any thread.
std::size_t allocationCount() noexcept;

// Allocations made while it was alive.
class AllocationScope {
public:
    AllocationScope() noexcept : start_(allocationCount()) {}
    std::size_t count() const noexcept { return allocationCount() - start_; }

private:
    std::size_t start_;
};

}  // namespace brunmoor::test
