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

}  // namespace orvalis::test
