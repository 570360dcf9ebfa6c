#include "lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

thread_local std::size_t tlLocks = 0;

using MutexFn = int (*)(pthread_mutex_t*);

// The next definition after this binary's own: the C library's, or a
// sanitizer's interceptor in front of it. Resolved on first use; a race
// between threads resolves the same address twice, which is harmless.
MutexFn nextDefinition(std::atomic<MutexFn>& slot, const char* name) {
    MutexFn f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

std::atomic<MutexFn> realLock{nullptr};
std::atomic<MutexFn> realTryLock{nullptr};

}  // namespace

namespace orvalis::test {

std::size_t mutexLockCount() noexcept { return tlLocks; }

}  // namespace orvalis::test

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    ++tlLocks;
    return nextDefinition(realLock, "pthread_mutex_lock")(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    ++tlLocks;
    return nextDefinition(realTryLock, "pthread_mutex_trylock")(m);
}
