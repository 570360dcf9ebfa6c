// The adapter over the host's run loop, against a fake host.

#include <gtest/gtest.h>

#include "platform/window/vst3_run_loop.h"
#include "support/fake_host_run_loop.h"

namespace brunmoor::platform {
namespace {

using testing::FakeHostRunLoop;

// Drives the run loop adapter through a fake host that holds registered descriptors and timers and
// fires them on demand. The tests check that callbacks arrive, that registrations are gone once
// the adapter is destroyed or a timer cancelled, and that a handler the host calls late has no
// effect. Without a host, registering gives the handle 0.
TEST(Vst3RunLoop, RegistersWithTheHostAndUnregistersEverythingBeforeItGoes) {
    FakeHostRunLoop host;
    int reads = 0, ticks = 0;
    {
        Vst3RunLoop loop(&host);
        loop.watchFd(7, [&] { ++reads; });
        loop.startTimer(0.016, [&] { ++ticks; });
        ASSERT_EQ(host.fds.size(), 1u);
        EXPECT_EQ(host.fds[0].fd, 7);
        ASSERT_EQ(host.timers.size(), 1u);
        EXPECT_EQ(host.timers[0].ms, 16u);
        host.fireFds();
        host.fireTimers();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(ticks, 1);
    }
    EXPECT_TRUE(host.fds.empty());
    EXPECT_TRUE(host.timers.empty());
    host.fireRetired();  // a late call after the adapter is gone
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(ticks, 1);
}

TEST(Vst3RunLoop, ACancelledHandlerIgnoresLateCallsAndPostsRunOnTheNextCallback) {
    FakeHostRunLoop host;
    Vst3RunLoop loop(&host);
    int ticks = 0, posted = 0;
    RunLoop::Handle self = 0;
    // The lambda takes self by reference because the handle exists only once startTimer has
    // returned. The timer fires later, from fireTimers, so cancel sees the assigned value, and
    // that one firing also has to run the queued post.
    self = loop.startTimer(0.016, [&] {
        ++ticks;
        loop.cancel(self);
    });
    loop.post([&] { ++posted; });
    EXPECT_EQ(posted, 0);
    host.fireTimers();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(host.timers.empty());
    host.fireRetired();
    EXPECT_EQ(ticks, 1);
}

TEST(Vst3RunLoop, WithoutAHostLoopNothingIsRegistered) {
    Vst3RunLoop loop(nullptr);
    EXPECT_EQ(loop.watchFd(3, [] {}), 0u);
    EXPECT_EQ(loop.startTimer(0.016, [] {}), 0u);
}

}  // namespace
}  // namespace brunmoor::platform
