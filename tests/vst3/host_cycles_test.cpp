// The component through a host's working life: stopped and started, moved to
// other sample rates, block sizes and bus layouts, bypassed, reactivated again
// and again. After every cycle the plug-in must sound exactly as a freshly
// loaded one set up the same way: nothing from before a reset may leak out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "component_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ORVALIS_LEAK_CHECKED 1
#endif

namespace {

using namespace vst3test;
using namespace Vst::SpeakerArr;

// Latency the host must compensate: the linear-phase oversampler's at this
// rate (4x up to 60 kHz, 2x up to 120 kHz, none above), none in live mode.
uint32 expectedLatency(double rate, bool zeroLatencyLive) {
    if (zeroLatencyLive) return 0;
    // The default routing is the plate: above 96 kHz its tank's rate bridge adds to the oversampler's.
    if (rate <= 60000.0) return 114u;
    if (rate <= 96000.0) return 95u;
    return rate <= 120000.0 ? 95u + 191u : 461u;
}

struct Config {
    double rate;
    int32 sampleSize;
    Vst::SpeakerArrangement in, out;
    bool live;  // Zero-Latency Live
};

int32 channelsOf(Vst::SpeakerArrangement a) { return a == kMono ? 1 : 2; }

// Runs `total` frames of the test signal through the plug-in in blocks whose
// sizes cycle through `sizes`; returns the output channels.
template <typename Sample>
std::vector<std::vector<Sample>> render(Plugin& plug, const Config& cfg, int32 total, const std::vector<int32>& sizes,
                                        int seed) {
    Block<Sample> whole(total, channelsOf(cfg.in), channelsOf(cfg.out));
    whole.fillInput(seed);
    std::size_t next = 0;
    for (int32 pos = 0; pos < total;) {
        const int32 n = std::min(sizes[next++ % sizes.size()], total - pos);
        Block<Sample> blk(n, channelsOf(cfg.in), channelsOf(cfg.out));
        for (std::size_t c = 0; c < blk.in.size(); ++c)
            std::copy(whole.in[c].begin() + pos, whole.in[c].begin() + pos + n, blk.in[c].begin());
        EXPECT_EQ(plug.processor->process(blk.data), kResultOk);
        for (std::size_t c = 0; c < blk.out.size(); ++c)
            std::copy(blk.out[c].begin(), blk.out[c].end(), whole.out[c].begin() + pos);
        pos += n;
    }
    return whole.out;
}

template <typename Sample>
void expectFinite(const std::vector<std::vector<Sample>>& out) {
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[c][i])) << "channel " << c << " sample " << i;
}

// The host's full stop and restart with a new configuration.
void reconfigure(Plugin& plug, const Config& cfg, int32 maxBlock) {
    ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(plug.component->setActive(false), kResultOk);
    plug.setPlain(13, cfg.live ? 1.0 : 0.0);
    Vst::SpeakerArrangement in = cfg.in, out = cfg.out;
    ASSERT_EQ(plug.processor->setBusArrangements(&in, 1, &out, 1), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, cfg.sampleSize, maxBlock, cfg.rate};
    ASSERT_EQ(plug.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(plug.component->setActive(true), kResultOk);
    ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
}

// A freshly loaded plug-in started straight into `cfg`.
bool startFresh(Plugin& plug, const Config& cfg) {
    if (!plug.ok()) return false;
    plug.setPlain(13, cfg.live ? 1.0 : 0.0);
    return plug.start(cfg.rate, cfg.sampleSize, cfg.in, cfg.out);
}

class Vst3HostCycles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mod.ok()) << mod.error(); }
    LoadedModule mod;
};

TEST_F(Vst3HostCycles, EveryReactivationSoundsLikeAFreshStart) {
    // The rate walk a session goes through, each with another block pattern,
    // layout and sample size. Block patterns mix tiny blocks, blocks longer
    // than one engine chunk and odd sizes.
    struct Step {
        Config cfg;
        std::vector<int32> blocks;
    };
    const std::vector<Step> steps = {
        {{44100.0, Vst::kSample32, kStereo, kStereo, false}, {512}},
        {{96000.0, Vst::kSample64, kMono, kStereo, false}, {64, 1, 333}},
        {{8000.0, Vst::kSample32, kMono, kMono, false}, {1, 2, 3, 128}},
        {{384000.0, Vst::kSample64, kStereo, kStereo, false}, {4096, 17}},
        {{48000.0, Vst::kSample32, kStereo, kStereo, true}, {5000, 96}},
        {{48000.0, Vst::kSample32, kStereo, kStereo, false}, {2049, 31}},
    };
    constexpr int32 kFrames = 6000;

    Plugin host(mod);
    ASSERT_TRUE(host.ok() && host.start());
    int seed = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << step.cfg.rate << " Hz, "
                                              << step.cfg.sampleSize << "-bit, live " << step.cfg.live);
            // The previous step left the plug-in ringing; move it to the next configuration.
            reconfigure(host, step.cfg, 8192);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(host.processor->getLatencySamples(), expectedLatency(step.cfg.rate, step.cfg.live));

            Plugin fresh(mod);
            ASSERT_TRUE(startFresh(fresh, step.cfg));
            ++seed;
            if (step.cfg.sampleSize == Vst::kSample64) {
                const auto got = render<double>(host, step.cfg, kFrames, step.blocks, seed);
                const auto want = render<double>(fresh, step.cfg, kFrames, {kFrames}, seed);
                expectFinite(got);
                ASSERT_EQ(got, want);
            } else {
                const auto got = render<float>(host, step.cfg, kFrames, step.blocks, seed);
                const auto want = render<float>(fresh, step.cfg, kFrames, {kFrames}, seed);
                expectFinite(got);
                ASSERT_EQ(got, want);
            }
        }
    }
}

TEST_F(Vst3HostCycles, StopAndStartWithoutReactivationLeavesNoTail) {
    // Transport stop and start: setProcessing off and on only. The reverb's
    // tail and every circuit's memory are gone; the plug-in then sounds like
    // one that has just been started.
    const Config cfg{48000.0, Vst::kSample32, kStereo, kStereo, false};
    Plugin host(mod);
    ASSERT_TRUE(startFresh(host, cfg));
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(::testing::Message() << "cycle " << cycle);
        render<float>(host, cfg, 1500, {256}, cycle);
        ASSERT_EQ(host.processor->setProcessing(false), kResultOk);
        ASSERT_EQ(host.processor->setProcessing(true), kResultOk);
        Block<float> quiet(1024, 2, 2);
        ASSERT_EQ(host.processor->process(quiet.data), kResultOk);
        for (const auto& ch : quiet.out)
            for (float v : ch) ASSERT_EQ(v, 0.0f);
    }
    // And with signal again: identical to a fresh plug-in.
    Plugin fresh(mod);
    ASSERT_TRUE(startFresh(fresh, cfg));
    ASSERT_EQ(host.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(host.processor->setProcessing(true), kResultOk);
    EXPECT_EQ(render<float>(host, cfg, 3000, {100, 700}, 9), render<float>(fresh, cfg, 3000, {3000}, 9));
}

TEST_F(Vst3HostCycles, BypassAfterAResetPassesOnlyNewInputDelayedByTheLatency) {
    // Master Bypass on: the output is the input delayed by the reported latency.
    // A stop clears the dry delay line, so the first samples after a restart
    // are silence, never the audio from before the stop.
    for (const Config cfg : {Config{48000.0, Vst::kSample32, kStereo, kStereo, false},
                             Config{96000.0, Vst::kSample32, kStereo, kStereo, false},
                             Config{48000.0, Vst::kSample32, kStereo, kStereo, true}}) {
        SCOPED_TRACE(::testing::Message() << cfg.rate << " Hz, live " << cfg.live);
        Plugin plug(mod);
        ASSERT_TRUE(startFresh(plug, cfg));
        plug.setPlain(14, 1.0);
        const uint32 latency = plug.processor->getLatencySamples();
        ASSERT_EQ(latency, expectedLatency(cfg.rate, cfg.live));
        for (int cycle = 0; cycle < 3; ++cycle) {
            // Long enough for the bypass glide to settle.
            render<float>(plug, cfg, 4000, {512}, 1);
            ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
            if (cycle == 1) {
                ASSERT_EQ(plug.component->setActive(false), kResultOk);
                ASSERT_EQ(plug.component->setActive(true), kResultOk);
            }
            ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
            Block<float> in(600, 2, 2);
            in.fillInput(5);
            const auto out = render<float>(plug, cfg, 600, {600}, 5);
            for (int c = 0; c < 2; ++c)
                for (uint32 i = 0; i < 600; ++i) {
                    const float want = i < latency ? 0.0f : in.in[c][i - latency];
                    ASSERT_EQ(out[c][i], want) << "cycle " << cycle << " channel " << c << " sample " << i;
                }
        }
    }
}

// A whole session per load: the module is loaded, a plug-in goes through
// set-up, automation, a program change, tempo, a stop, state save and restore
// and teardown, and the module is unloaded. Repeated in one process, nothing
// stays mapped and, in the sanitizer build, nothing is left allocated.
TEST(Vst3HostSessions, EachLoadRunsASessionAndUnloadsWithoutLeaking) {
#ifdef ORVALIS_LEAK_CHECKED
    const char* options = std::getenv("ASAN_OPTIONS");
    ASSERT_TRUE(options == nullptr || std::strstr(options, "detect_leaks=0") == nullptr)
        << "leak detection is switched off for this run";
#endif
    const double rates[] = {44100.0, 96000.0, 48000.0, 8000.0, 192000.0, 48000.0, 22050.0, 384000.0};
    for (double rate : rates) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        {
            LoadedModule mod;
            ASSERT_TRUE(mod.ok()) << mod.error();
            Plugin plug(mod);
            ASSERT_TRUE(plug.ok() && plug.start(rate));
            ValueQueue cutoff(6, {{0, 0.2}, {100, 0.8}});
            ValueQueue program(1000, {{50, 7.0 / 71.0}});
            ParamChanges changes;
            changes.add(&cutoff);
            changes.add(&program);
            Vst::ProcessContext ctx{};
            ctx.state = Vst::ProcessContext::kTempoValid;
            ctx.tempo = 97.0;
            Block<float> blk(700, 2, 2);
            blk.fillInput();
            blk.data.inputParameterChanges = &changes;
            blk.data.processContext = &ctx;
            ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
            expectFinite(blk.out);
            plug.setPlain(13, 1.0);  // restarts the host for the latency change
            ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
            MemoryStream saved;
            if (plug.component->getState(&saved) == kResultOk) {
                saved.pos = 0;
                EXPECT_EQ(plug.component->setState(&saved), kResultOk);
            }
            ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
            ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
            expectFinite(blk.out);
        }
        EXPECT_EQ(dlopen(bundleBinary(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "bundle still mapped after unloading";
#ifdef ORVALIS_LEAK_CHECKED
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left allocated after unloading";
#endif
    }
}

}  // namespace
