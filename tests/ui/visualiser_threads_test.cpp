// ctest-labels: visualiser
// Two editors' renderers on the shared workers, each driven by its own UI
// thread while a painter reads its pictures: every picture handed out is
// complete and matches one of the records that thread submitted. Also built
// under ThreadSanitizer (tsan_tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ui/visualiser/tile_renderer.h"
#include "ui/visualiser/visualiser_renderer.h"
#include "visualiser_test_records.h"

using namespace brunmoor::ui;

TEST(VisualiserThreads, TwoEditorsRenderAndPaintConcurrently) {
    constexpr int kW = 160, kH = 50;
    const GPUUniforms records[2][2] = {
        {visualiser_test::liveRecord({2, 0, false}), visualiser_test::liveRecord({0, 1, false})},
        {visualiser_test::liveRecord({1, 2, true}), visualiser_test::withDrawnLoop(visualiser_test::liveRecord({0, 0, false}))},
    };
    // What each record looks like, rendered on this thread alone.
    std::vector<std::uint32_t> expected[2][2];
    for (int e = 0; e < 2; ++e)
        for (int r = 0; r < 2; ++r) {
            expected[e][r].resize(static_cast<std::size_t>(kW * kH));
            renderVisualiserPicture(records[e][r], {expected[e][r].data(), kW, kH}, bestVisualiserIsa());
        }

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0}, pictures{0};
    auto editor = [&](int e) {
        VisualiserRenderer renderer;  // the shared pool
        std::thread painter([&] {
            while (!stop.load()) {
                if (auto p = renderer.latestPicture()) {
                    const std::vector<std::uint32_t> shown(p->argb().begin(), p->argb().end());
                    if (shown != expected[e][0] && shown != expected[e][1]) mismatches.fetch_add(1);
                    pictures.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        for (int frame = 0; std::chrono::steady_clock::now() < end; ++frame) {
            renderer.submit(records[e][frame % 2], kW, kH);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop.store(true);
        painter.join();
    };
    std::thread a(editor, 0), b(editor, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(pictures.load(), 0);
}
