// Run loops: timers, descriptors and posts, on a manual clock and on poll(2).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/window/run_loop.h"

namespace brunmoor::platform {
namespace {

TEST(ManualRunLoop, TimersTickInOrderAsTimeMovesAndStopWhenCancelled) {
    ManualRunLoop loop;
    std::vector<std::pair<char, double>> ticks;
    RunLoop::Handle fast = 0;
    fast = loop.startTimer(0.016, [&] { ticks.emplace_back('f', loop.clock().nowSeconds()); });
    loop.startTimer(0.040, [&] {
        ticks.emplace_back('s', loop.clock().nowSeconds());
        loop.cancel(fast);  // cancelling another timer from a callback
    });
    loop.advance(0.05);
    // The fast timer's 48 ms tick never comes: the slow one cancelled it at 40 ms.
    ASSERT_EQ(ticks.size(), 3u);
    const char order[] = {'f', 'f', 's'};
    const double at[] = {0.016, 0.032, 0.040};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ticks[i].first, order[i]);
        EXPECT_NEAR(ticks[i].second, at[i], 1e-12);
    }
    EXPECT_NEAR(loop.clock().nowSeconds(), 0.05, 1e-12);
}

TEST(ManualRunLoop, ATimerMayCancelItselfAndPostsRunOnlyWhenAsked) {
    ManualRunLoop loop;
    int ticks = 0;
    RunLoop::Handle self = 0;
    self = loop.startTimer(0.01, [&] {
        ++ticks;
        loop.cancel(self);
    });
    loop.advance(1.0);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.timerCount(), 0u);

    int posted = 0;
    std::thread([&] { loop.post([&] { ++posted; }); }).join();
    EXPECT_EQ(posted, 0);
    loop.runPosted();
    EXPECT_EQ(posted, 1);
}

TEST(PollRunLoop, RunsDescriptorsTimersAndPostsFromOtherThreadsUntilQuit) {
    PollRunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0;
    loop.watchFd(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1) {
            ++reads;
        }
    });
    std::atomic<int> ticks{0};
    loop.startTimer(0.002, [&] { ++ticks; });
    const double start = loop.clock().nowSeconds();
    std::thread writer([&] {
        ASSERT_EQ(write(fds[1], "ab", 2), 2);
        loop.post([&] {
            // Quit once the timer has run a few times too. A loaded machine
            // may hold the loop back past several ticks at once, so the
            // quit waits for them (bounded) instead of assuming a schedule.
            loop.startTimer(0.02, [&] {
                if (ticks.load() >= 3 || loop.clock().nowSeconds() - start > 30.0) {
                    loop.quit();
                }
            });
        });
    });
    loop.run();
    writer.join();
    EXPECT_EQ(reads, 2);
    EXPECT_GE(ticks.load(), 3);
    close(fds[0]);
    close(fds[1]);
}

TEST(PollRunLoop, SleepsUntilTheNextTimerRatherThanSpinning) {
    PollRunLoop loop;
    int ticks = 0;
    loop.startTimer(0.03, [&] { ++ticks; });
    int rounds = 0;
    const double start = loop.clock().nowSeconds();
    while (ticks == 0 && rounds < 1000) {
        loop.runOnce(1.0);
        ++rounds;
    }
    EXPECT_EQ(ticks, 1);
    EXPECT_LE(rounds, 3) << "each round waits for the timer instead of returning at once";
    EXPECT_GE(loop.clock().nowSeconds() - start, 0.03);
}

}  // namespace
}  // namespace brunmoor::platform
