// ctest-labels: visualiser
// The tiled, vectorised renderer and its hand-over: the same picture as the
// reference function within one 8-bit step, whatever the instruction set or
// the number of workers, and a UI thread that never waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ui/visualiser/render_worker_pool.h"
#include "ui/visualiser/tile_renderer.h"
#include "ui/visualiser/visualiser_pipeline.h"
#include "ui/visualiser/visualiser_renderer.h"
#include "ui/visualiser/visualiser_shader.h"
#include "visualiser_test_records.h"

using namespace brunmoor::ui;

namespace {

// Copies the pixels out, so they can be compared as plain vectors with the reference and with
// other renders.
std::vector<std::uint32_t> pixelsOf(const VisualiserPicture& p) { return {p.argb().begin(), p.argb().end()}; }

// Largest difference of any channel between two pictures; alpha must be 255.
int largestStep(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int worst = 0;
    // The loop runs over the length of a, so b must hold at least as many pixels; callers compare
    // pictures of the same width and height.
    for (std::size_t i = 0; i < a.size(); ++i) {
        // 256 is more than two 8-bit channels can differ by, so a pixel that is not opaque fails
        // whatever limit the caller sets.
        if ((a[i] >> 24) != 0xff || (b[i] >> 24) != 0xff) return 256;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255));
            worst = std::max(worst, d);
        }
    }
    return worst;
}

std::vector<std::uint32_t> reference(const GPUUniforms& u, int w, int h) {
    // The buffer is packed row after row without padding, and both factors are widened before the
    // product is formed. Width and height must not be negative, as the cast would turn them into
    // huge sizes.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    shadeReferencePicture(u, w, h, px.data());
    return px;
}

// Waits (bounded) for a picture newer than `after`.
std::shared_ptr<const VisualiserPicture> waitForPicture(const VisualiserRenderer& r, std::uint64_t after = 0) {
    // Polls once a millisecond and gives up after 30 s with a null pointer, so a render that never
    // finishes fails the caller's assertion instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto p = r.latestPicture();
        if (p && p->serial > after) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

std::vector<VisualiserIsa> isasHere() {
    std::vector<VisualiserIsa> isas = {VisualiserIsa::Sse2};
    // The AVX2 path is listed only where the processor reports it, because running it elsewhere
    // would stop the test with an illegal instruction.
    if (bestVisualiserIsa() == VisualiserIsa::Avx2Fma) isas.push_back(VisualiserIsa::Avx2Fma);
    return isas;
}

const char* isaName(VisualiserIsa isa) { return isa == VisualiserIsa::Avx2Fma ? "AVX2" : "SSE2"; }

}  // namespace

TEST(VisualiserRenderer, TilesMatchTheReferenceWithinOneStepForEveryIsaAndWorkerCount) {
    // The canvas at scale 1, and an odd size whose rows end inside a group of 8.
    const std::pair<int, int> sizes[] = {{1044, 322}, {397, 123}};
    for (const auto& [name, record] : visualiser_test::recordTable()) {
        for (const auto& [w, h] : sizes) {
            const auto expected = reference(record, w, h);
            for (VisualiserIsa isa : isasHere()) {
                // Keeps the bytes of the one-worker render, against which the four-worker render
                // must match exactly. It starts empty again for each instruction set, because two
                // instruction sets need only agree with the reference within one step, not with
                // each other bit for bit.
                std::vector<std::uint32_t> first;
                for (int workers : {1, 4}) {
                    // A new renderer for each combination means that submit cannot answer
                    // Unchanged or Busy, and that the wait below cannot pick up a picture from an
                    // earlier combination.
                    VisualiserRenderer renderer(VisualiserWorkerPool::create(workers), isa);
                    ASSERT_TRUE(renderer.ready());
                    ASSERT_EQ(renderer.submit(record, w, h), VisualiserSubmit::Started);
                    const auto picture = waitForPicture(renderer);
                    ASSERT_TRUE(picture);
                    ASSERT_EQ(picture->width, w);
                    ASSERT_EQ(picture->height, h);
                    EXPECT_LE(largestStep(pixelsOf(*picture), expected), 1)
                        << name << " " << w << "x" << h << " " << isaName(isa) << " " << workers << " workers";
                    if (first.empty()) first = pixelsOf(*picture);
                    EXPECT_EQ(pixelsOf(*picture), first) << name << ": the same bytes with any number of workers";
                }
            }
        }
    }
}

TEST(VisualiserRenderer, TheSameRecordGivesTheSameBytesEveryRun) {
    const GPUUniforms record = visualiser_test::withDrawnLoop(visualiser_test::liveRecord({2, 0, false}));
    for (VisualiserIsa isa : isasHere()) {
        // A row of 523 pixels is 65 groups of 8 and 3 pixels over, so the end of the row takes
        // part in the comparison too. Both buffers belong to the test and must hold the full 523 *
        // 161 values.
        std::vector<std::uint32_t> a(523u * 161u), b(523u * 161u);
        renderVisualiserPicture(record, {a.data(), 523, 161}, isa);
        VisualiserRenderer renderer(VisualiserWorkerPool::create(4), isa);
        ASSERT_EQ(renderer.submit(record, 523, 161), VisualiserSubmit::Started);
        const auto picture = waitForPicture(renderer);
        ASSERT_TRUE(picture);
        // The second direct render comes after the pooled one, so anything that a render left
        // behind and a later one picked up would show as a difference between a and b.
        renderVisualiserPicture(record, {b.data(), 523, 161}, isa);
        EXPECT_EQ(a, b) << isaName(isa);
        EXPECT_EQ(pixelsOf(*picture), a) << isaName(isa);
    }
}

TEST(VisualiserRenderer, TinyAndEmptyCanvasesAreHandled) {
    const GPUUniforms record = visualiser_test::liveRecord({1, 0, false});
    VisualiserRenderer renderer(VisualiserWorkerPool::create(2));
    // The widths lie on both sides of a group of 8: 1 and 7 never fill one, and 9 leaves a single
    // pixel after it. The 1 x 17 canvas has many rows of one pixel each.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{9, 1}, std::pair{1, 17}}) {
        // One renderer serves all the sizes, so the serial of the previous picture is passed to
        // the wait. Without it the wait would return at once with the picture of the previous
        // size.
        const auto before = renderer.latestPicture();
        ASSERT_EQ(renderer.submit(record, w, h), VisualiserSubmit::Started);
        const auto picture = waitForPicture(renderer, before ? before->serial : 0);
        ASSERT_TRUE(picture);
        EXPECT_LE(largestStep(pixelsOf(*picture), reference(record, w, h)), 1) << w << "x" << h;
    }
    const auto last = renderer.latestPicture();
    EXPECT_EQ(renderer.submit(record, 0, 322), VisualiserSubmit::EmptyCanvas);
    EXPECT_EQ(renderer.submit(record, 1044, -1), VisualiserSubmit::EmptyCanvas);
    // The pointers are compared, not the pixels: neither refused call may replace the published
    // picture, not even with an equal one.
    EXPECT_EQ(renderer.latestPicture(), last) << "an empty canvas keeps the last picture";
}

TEST(VisualiserRenderer, AnUnchangedRecordRendersNothing) {
    VisualiserRenderer renderer(VisualiserWorkerPool::create(2));
    GPUUniforms plate = visualiser_test::liveRecord({2, 0, false});
    ASSERT_EQ(renderer.submit(plate, 200, 80), VisualiserSubmit::Started);
    const auto first = waitForPicture(renderer);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer.submit(plate, 200, 80), VisualiserSubmit::Unchanged);
    // Only the clock differs from the rendered record. The plate's picture does not depend on it,
    // so a bytewise comparison of the two records would start a render for nothing.
    plate.timeSec += 0.5f;
    EXPECT_EQ(renderer.submit(plate, 200, 80), VisualiserSubmit::Unchanged) << "the clock moves nothing on the plate";
    EXPECT_EQ(renderer.latestPicture(), first);
    EXPECT_EQ(renderer.submit(plate, 201, 80), VisualiserSubmit::Started) << "a new size renders";
    ASSERT_TRUE(waitForPicture(renderer, first->serial));

    GPUUniforms core = visualiser_test::liveRecord({0, 0, false});
    ASSERT_EQ(renderer.submit(core, 200, 80), VisualiserSubmit::Started);
    // The 201-pixel-wide picture took the serial after the first one, so waiting for more than
    // first->serial + 1 passes over it and returns the core's picture. This relies on serials
    // rising by one for each picture.
    const auto coreFirst = waitForPicture(renderer, first->serial + 1);
    ASSERT_TRUE(coreFirst);
    core.timeSec += 0.5f;
    EXPECT_EQ(renderer.submit(core, 200, 80), VisualiserSubmit::Started) << "the core's rings travel with time";
    const auto coreLater = waitForPicture(renderer, coreFirst->serial);
    ASSERT_TRUE(coreLater);
    EXPECT_NE(pixelsOf(*coreLater), pixelsOf(*coreFirst));
}

TEST(VisualiserRenderer, AFrameWhoseLastRenderIsUnfinishedIsSkipped) {
    // One worker that waits at a gate before it takes any work.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // The starter wraps the worker's body in a wait. The thread exists, so the pool counts it and
    // submit can start a job, but nothing takes the job until the gate opens.
    const VisualiserWorkerPool::ThreadStarter gated = [&](std::function<void()> body) {
        return std::thread([&, body = std::move(body)] {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return open; });
            }
            body();
        });
    };
    // The worker refers to the mutex, the condition variable and the flag by reference, so the
    // renderer is declared after them and is destroyed before them.
    VisualiserRenderer renderer(VisualiserWorkerPool::create(1, gated));
    const GPUUniforms a = visualiser_test::liveRecord({2, 0, false});
    const GPUUniforms b = visualiser_test::liveRecord({1, 0, false});
    ASSERT_EQ(renderer.submit(a, 120, 40), VisualiserSubmit::Started);
    EXPECT_EQ(renderer.submit(b, 120, 40), VisualiserSubmit::Busy);
    EXPECT_EQ(renderer.latestPicture(), nullptr) << "nothing finished yet, and the UI thread did not wait";
    {
        // The flag is set under the lock so that the worker cannot test it, find it false and then
        // miss the notification before it starts to wait.
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    const auto picture = waitForPicture(renderer);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelsOf(*picture), reference(a, 120, 40));
    // The skipped record was not taken as rendered: it renders on a later frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    VisualiserSubmit result = VisualiserSubmit::Busy;
    // The renderer may still answer Busy for a moment after its picture can be seen, so the submit
    // is repeated until it gives another answer. If the refused call had stored b as the last
    // rendered record, the answer here would be Unchanged and the check below would fail.
    while (result == VisualiserSubmit::Busy && std::chrono::steady_clock::now() < deadline)
        result = renderer.submit(b, 120, 40);
    EXPECT_EQ(result, VisualiserSubmit::Started);
}

TEST(VisualiserRenderer, WorkersThatCannotStartMeanNoPictureAndNothingElseBreaks) {
    int attempts = 0;
    const VisualiserWorkerPool::ThreadStarter failing = [&](std::function<void()>) -> std::thread {
        ++attempts;
        // This is the exception type that std::thread's own constructor throws when the system
        // cannot start a thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_EQ(VisualiserWorkerPool::create(4, failing), nullptr);
    // The count is checked before the next pool is created, because the same starter goes on
    // counting there.
    EXPECT_EQ(attempts, 1) << "the pool stops at the first thread that fails";

    // The renderer is given a null pool here. It must accept that and answer each request with
    // NoRenderer or a null picture.
    auto renderer = std::make_unique<VisualiserRenderer>(VisualiserWorkerPool::create(4, failing));
    EXPECT_FALSE(renderer->ready());
    const GPUUniforms record = visualiser_test::liveRecord({2, 0, false});
    EXPECT_EQ(renderer->submit(record, 1044, 322), VisualiserSubmit::NoRenderer);
    EXPECT_EQ(renderer->renderNow(record, 2088, 644), nullptr);

    VisualiserPipeline pipeline(10.0, std::move(renderer));
    EXPECT_FALSE(pipeline.hasRenderer());
    brunmoor::dsp::MetalVisualTelemetry t;
    t.inputPeakDbL = -3.0f;
    EXPECT_EQ(pipeline.frame(t, {}, 10.016, visualiserCanvasSize(1.0)), VisualiserSubmit::NoRenderer);
    EXPECT_EQ(pipeline.holds().holdDb[0], -3.0f) << "the holds still run";
    EXPECT_EQ(pipeline.latestPicture(), nullptr);
}

TEST(VisualiserRenderer, ThePartlyStartedPoolRunsWithTheWorkersItHas) {
    int started = 0;
    const VisualiserWorkerPool::ThreadStarter secondFails = [&](std::function<void()> body) {
        // The first call starts a thread, the second throws, and a third would succeed again. A
        // worker count of 1 therefore also shows that the pool does not go on asking after a
        // failure.
        if (started++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    auto pool = VisualiserWorkerPool::create(4, secondFails);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->workerCount(), 1);
    VisualiserRenderer renderer(pool);
    ASSERT_EQ(renderer.submit(visualiser_test::liveRecord({1, 1, false}), 64, 20), VisualiserSubmit::Started);
    EXPECT_TRUE(waitForPicture(renderer));
}

TEST(VisualiserRenderer, EditorsShareOnePoolThatEndsWithTheLastOfThem) {
    std::weak_ptr<VisualiserWorkerPool> seen;
    {
        auto first = std::make_unique<VisualiserRenderer>();
        auto second = std::make_unique<VisualiserRenderer>();
        // A weak pointer watches the pool without keeping it alive. The shared pointer returned by
        // this call is gone at the end of the statement, so only the two renderers own the pool
        // from here on.
        seen = VisualiserWorkerPool::shared();
        ASSERT_FALSE(seen.expired());
        EXPECT_LE(seen.lock()->workerCount(), VisualiserWorkerPool::kMaxWorkers);
        ASSERT_EQ(first->submit(visualiser_test::liveRecord({2, 0, false}), 300, 100), VisualiserSubmit::Started);
        ASSERT_EQ(second->submit(visualiser_test::liveRecord({1, 0, false}), 300, 100), VisualiserSubmit::Started);
        first.reset();  // leaves while its render may still be running
        EXPECT_FALSE(seen.expired());
        EXPECT_TRUE(waitForPicture(*second));
    }
    // Holds only if nothing else in the process keeps the shared pool: a default-constructed
    // renderer left alive elsewhere, in a static for example, would make this check fail.
    EXPECT_TRUE(seen.expired()) << "the workers were joined with the last editor";
}

TEST(VisualiserPipeline, AFrameAdvancesTheHoldsAndRendersTheFilledRecord) {
    VisualiserPipeline pipeline(100.0, std::make_unique<VisualiserRenderer>(VisualiserWorkerPool::create(2)));
    ASSERT_TRUE(pipeline.hasRenderer());
    brunmoor::dsp::MetalVisualTelemetry t = visualiser_test::liveTelemetry(1, 0);
    t.outputPeakDbL = std::nanf("");
    const brunmoor::ui::PlainParamReader params = [](unsigned id) { return id == 0 ? 1.0 : 0.0; };
    const VisualiserCanvasSize canvas = visualiserCanvasSize(0.5);
    EXPECT_EQ(canvas.width, 522);
    EXPECT_EQ(canvas.height, 161);
    ASSERT_EQ(pipeline.frame(t, params, 100.5, canvas), VisualiserSubmit::Started);
    EXPECT_EQ(t.outputPeakDbL, -100.0f) << "the frame's telemetry was cleaned first";
    EXPECT_EQ(pipeline.holds().holdDb[2], kPeakHoldRestDb) << "a broken level does not move its hold";

    GPUUniforms expected;
    // Builds the same record once more for the reference picture. The frame has already cleaned
    // the telemetry and moved the holds, so this call must come after it.
    pipeline.fill(expected, t, params, 100.5, false);
    EXPECT_EQ(expected.timeSec, 0.5f) << "time counts from the pipeline's start";
    EXPECT_EQ(expected.topology, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::shared_ptr<const VisualiserPicture> picture;
    // Polls the pipeline in the same bounded way as waitForPicture, which needs the renderer
    // itself and so cannot be used here.
    while (!picture && std::chrono::steady_clock::now() < deadline) {
        picture = pipeline.latestPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(picture);
    EXPECT_LE(largestStep(pixelsOf(*picture), reference(expected, 522, 161)), 1);
    // The levels are the same, so the holds stay where they are, and the 16 ms on the clock do not
    // count as a change in the spring mode.
    EXPECT_EQ(pipeline.frame(t, params, 100.516, canvas), VisualiserSubmit::Unchanged);
}

TEST(VisualiserPipeline, CanvasSizesFollowTheScaleAndRejectNonsense) {
    struct Case {
        double scale;
        int w, h;
    };
    // Sizes are the scaled 1044 x 322 rounded to whole pixels, with halves going up: 322 * 0.75 =
    // 241.5 gives 242 and 322 * 1.25 = 402.5 gives 403. Zero, negative and NaN scales give 0 x 0,
    // a size that submit answers with EmptyCanvas.
    for (const Case& c : {Case{1.0, 1044, 322}, Case{2.0, 2088, 644}, Case{0.75, 783, 242}, Case{1.25, 1305, 403},
                          Case{0.0, 0, 0}, Case{-1.0, 0, 0}, Case{std::nan(""), 0, 0}}) {
        const VisualiserCanvasSize s = visualiserCanvasSize(c.scale);
        EXPECT_EQ(s.width, c.w) << c.scale;
        EXPECT_EQ(s.height, c.h) << c.scale;
    }
}
