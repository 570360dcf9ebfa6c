#pragma once
// Counts calls of the global operator new on the calling thread, so a test can
// check that a piece of code allocates nothing:
//
//     const auto before = orvalis::test::allocationCount();
//     engine.processBlock(...);
//     EXPECT_EQ(orvalis::test::allocationCount(), before);

#include <cstddef>

namespace orvalis::test {

// Number of global operator new calls made by this thread so far.
std::size_t allocationCount() noexcept;

// While an object of this type lives, global operator new on this thread
// succeeds `allowed` more times and then fails (throws std::bad_alloc, or
// returns null for the nothrow forms).
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::size_t allowed = 0) noexcept;
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

private:
    long previous_;
};

}  // namespace orvalis::test
