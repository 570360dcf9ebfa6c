#pragma once
// Counts mutex locks taken by the calling thread, so a test can check that a
// piece of code takes no lock:
//
//     const auto before = orvalis::test::mutexLockCount();
//     inst.processAudio(...);
//     EXPECT_EQ(orvalis::test::mutexLockCount(), before);
//
// lock_counter.cpp defines pthread_mutex_lock and pthread_mutex_trylock in the
// test binary; every call from our code (std::mutex, std::lock_guard,
// std::unique_lock, std::scoped_lock all end there) and from the shared
// libraries is counted on its thread and passed on to the C library.

#include <cstddef>

namespace orvalis::test {

// Number of pthread_mutex_lock / pthread_mutex_trylock calls made by this
// thread so far.
std::size_t mutexLockCount() noexcept;

}  // namespace orvalis::test
