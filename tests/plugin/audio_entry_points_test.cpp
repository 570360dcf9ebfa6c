/*
 * Feeds noise through the float and double overloads of processAudio and compares the result with
 * the delayed input, with a second instance or with a gain worked out from the output. An instance
 * carries its delay and glide state from one call to the next, so successive blocks form one
 * continuous stream and comparisons start from fresh instances. Parameters are set between blocks,
 * and a bypass change then fades in over the samples that follow. The last tests watch side
 * effects of a call: the floating-point mode and heap allocations.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <limits>

#include "instance_fixture.h"

namespace {

using namespace instance_test;

// Delay in samples at 48 kHz in the linear-phase setting. Expected values are read at i - 114, so
// loops using it must start at 114 or later; the zero-latency setting uses a delay of 0 instead.
constexpr int kLatency48k = 114;

// Runs a whole signal through processAudio in blocks of the given sizes
// (cycled), stereo in and out.
void run32(BrunmoorPluginInstance& inst, const std::vector<float>& inL, const std::vector<float>& inR,
           std::vector<float>& outL, std::vector<float>& outR, std::initializer_list<int> blocks) {
    // The length comes from the left input alone, so the right one must be at least as long.
    const int n = static_cast<int>(inL.size());
    outL.assign(n, 0.0f);
    outR.assign(n, 0.0f);
    auto it = blocks.begin();
    for (int pos = 0; pos < n;) {
        // The last block is cut to what remains. With 12000 samples and sizes 5000, 1, 2048, 257,
        // 64, the first round covers 7370 and the next block shrinks from 5000 to 4630. The list
        // must not be empty and its sizes must be positive, or the loop would read past the list
        // or stop advancing.
        const int m = std::min(*it, n - pos);
        inst.processAudio(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, 2, 2, m);
        pos += m;
        if (++it == blocks.end()) it = blocks.begin();
    }
}

TEST(AudioEntryPoints, DryOnlyMixIsTheInputDelayedByTheLatencyWhateverTheBlockSize) {
    auto inst = makeInstance();
    makeDryOnly(*inst);
    const auto inL = noise(12000, 1), inR = noise(12000, 2);
    std::vector<float> outL, outR;
    run32(*inst, inL, inR, outL, outR, {5000, 1, 2048, 257, 64});
    // Confirms the constant against the engine first, since every index below depends on it.
    ASSERT_EQ(inst->engine_.latencySamples(), kLatency48k);
    for (int i = 0; i < kLatency48k; ++i) ASSERT_EQ(outL[i], 0.0f);
    for (int i = kLatency48k; i < 12000; ++i) {
        ASSERT_EQ(outL[i], inL[i - kLatency48k]) << i;
        ASSERT_EQ(outR[i], inR[i - kLatency48k]) << i;
    }
}

// Bypass is time-aligned with the processed path: on a dry-only setting,
// toggling it anywhere (also inside long blocks whose chunks are larger than
// the dry ring) leaves the delayed input untouched.
TEST(AudioEntryPoints, BypassToggleOnDryOnlySettingIsSeamless) {
    auto inst = makeInstance();
    makeDryOnly(*inst);
    const int n = 30000;
    const auto in = noise(n, 3);
    std::vector<float> out(n);
    int pos = 0;
    // The sizes add up to 30000, and bypass flips before each one, so long and short blocks begin
    // with a glide in either direction.
    for (int block : {3000, 5000, 700, 6000, 4096, 11204}) {
        inst->setNormalizedParam(param::kBypass, inst->plainValue(param::kBypass) >= 0.5 ? 0.0 : 1.0);
        inst->processAudio(in.data() + pos, in.data() + pos, out.data() + pos, nullptr, 2, 1, block);
        pos += block;
    }
    ASSERT_EQ(pos, n);
    // During a glide two equal signals are blended, where rounding can move the last bits, so a
    // tiny tolerance replaces exact equality.
    for (int i = kLatency48k; i < n; ++i) ASSERT_NEAR(out[i], in[i - kLatency48k], 2e-7f) << i;
}

TEST(AudioEntryPoints, SettledBypassGivesTheInputDelayedByTheLatency) {
    for (bool zeroLatency : {false, true}) {
        SCOPED_TRACE(zeroLatency ? "zero-latency live" : "linear phase");
        auto inst = makeInstance();
        setPlain(*inst, param::kRoutingMode, 0.0);  // pure circuit: the wet path clearly differs
        setPlain(*inst, param::kDrive, 30.0);
        setPlain(*inst, param::kMix, 100.0);
        setPlain(*inst, param::kZeroLatency, zeroLatency ? 1.0 : 0.0);
        const int delay = zeroLatency ? 0 : kLatency48k;
        const int n = 16384;
        const auto inL = noise(n, 4), inR = noise(n, 5);
        std::vector<float> outL, outR;
        run32(*inst, inL, inR, outL, outR, {512});
        int differs = 0;
        // Shows that the wet path really differs from the delayed input. Without this, the bypass
        // check below could pass even if bypass did nothing. The first 4096 samples are left out
        // as a start-up stretch.
        for (int i = 4096; i < n; ++i) differs += std::abs(outL[i] - inL[i - delay]) > 1e-3f;
        EXPECT_GT(differs, 1000);  // processed

        inst->setNormalizedParam(param::kBypass, 1.0);
        const auto in2L = noise(n, 6), in2R = noise(n, 7);
        run32(*inst, in2L, in2R, outL, outR, {512});
        // The glide: 8 ms one-pole; mid-glide the output is neither.
        const int glide = static_cast<int>(14 * 0.008 * 48000);  // 14 time constants
        // The glide takes about 5376 samples, when e^-14, roughly 8e-7, of the step is left.
        // Adding the delay keeps the index within the new signal and past the samples still held
        // over from the first run. Exact equality needs the glide to have finished rather than
        // come close, as the last check confirms.
        for (int i = glide + delay; i < n; ++i) {
            ASSERT_EQ(outL[i], in2L[i - delay]) << i;
            ASSERT_EQ(outR[i], in2R[i - delay]) << i;
        }
        EXPECT_FALSE(inst->smBypass_.active());
    }
}

// The bypass gain recovered from the output follows one 8 ms one-pole glide
// sample by sample, across odd block sizes and the 2,048-sample chunks.
TEST(AudioEntryPoints, BypassGlideIsAnEightMillisecondOnePole) {
    // Both instances get the same input and settings, and only one is bypassed, so any difference
    // between their outputs comes from the bypass gain.
    auto wetOnly = makeInstance(), toggled = makeInstance();
    for (auto* inst : {wetOnly.get(), toggled.get()}) {
        setPlain(*inst, param::kRoutingMode, 0.0);
        setPlain(*inst, param::kDrive, 30.0);
        setPlain(*inst, param::kMix, 100.0);
    }
    const int n = 12000, start = 1000;
    const auto in = noise(n, 18);
    std::vector<float> w(n), b(n), scratch(n);
    int pos = 0;
    for (int block : {start, 333, 2500, 4097, 1, 4069}) {
        // The switch falls exactly between two blocks, so sample 1000 is the first one with a
        // moved gain and everything before it must match bit for bit.
        if (pos == start) toggled->setNormalizedParam(param::kBypass, 1.0);
        // Only the left output is compared, so both instances can share one scratch buffer for the
        // right.
        wetOnly->processAudio(in.data() + pos, nullptr, w.data() + pos, scratch.data() + pos, 1, 2, block);
        toggled->processAudio(in.data() + pos, nullptr, b.data() + pos, scratch.data() + pos, 1, 2, block);
        pos += block;
    }
    ASSERT_EQ(pos, n);
    for (int i = 0; i < start; ++i) ASSERT_EQ(b[i], w[i]);
    // One time constant is 384 samples, so the first gliding sample has a gain of about 0.0026.
    const double decay = std::exp(-1.0 / (0.008 * 48000.0));
    int checked = 0;
    for (int i = start; i < n; ++i) {
        const double dry = in[i - kLatency48k];
        // The gain is found by dividing by dry minus wet; where the two nearly meet, float
        // rounding would swamp the quotient, so those samples are skipped.
        if (std::abs(dry - w[i]) < 0.05) continue;
        const double g = (b[i] - w[i]) / (dry - w[i]);
        const double expected = 1.0 - std::pow(decay, i - start + 1);
        // Once the ideal curve is within 1e-6 of full bypass, after about 5305 samples, a gain of
        // 1 is expected.
        ASSERT_NEAR(g, expected < 1.0 - 1e-6 ? expected : 1.0, 2e-5) << i;
        ++checked;
    }
    // Guards against the skip above quietly leaving too few samples to prove anything.
    EXPECT_GT(checked, 5000);
}

TEST(AudioEntryPoints, SettledBypassStopsTheEngine) {
    auto inst = makeInstance();
    inst->setNormalizedParam(param::kBypass, 1.0);
    // Bypass is set before prepare so that no glide is left to run; during a glide the wet signal
    // is still needed, and the engine would move the meter.
    inst->prepare(48000.0);  // snaps the glide to the bypass
    const auto inputPeak = [&] {
        brunmoor::dsp::MetalVisualTelemetry t;
        inst->engine_.copyPublishedTelemetry(t);
        return t.inputPeakDb;
    };
    const float silentPeak = inputPeak();
    const auto in = noise(4096, 8);
    std::vector<float> outL, outR;
    run32(*inst, in, in, outL, outR, {1000});
    EXPECT_EQ(inputPeak(), silentPeak);  // meters stand still
    inst->setNormalizedParam(param::kBypass, 0.0);
    run32(*inst, in, in, outL, outR, {1000});
    EXPECT_GT(inputPeak(), silentPeak + 20.0f);
}

TEST(AudioEntryPoints, SinglePrecisionAndDoublePrecisionPathsAgree) {
    auto a = makeInstance(), b = makeInstance();
    const int n = 9000;
    const auto inL = noise(n, 9), inR = noise(n, 10);
    // Widening float to double is exact, so both instances receive identical sample values.
    std::vector<double> dL(inL.begin(), inL.end()), dR(inR.begin(), inR.end()), oL(n), oR(n);
    std::vector<float> fL(n), fR(n);
    int pos = 0;
    for (int block : {2500, 3000, 3500}) {  // bypass glides in and out on the way
        for (auto* inst : {a.get(), b.get()}) inst->setNormalizedParam(param::kBypass, block == 3000 ? 1.0 : 0.0);
        a->processAudio(inL.data() + pos, inR.data() + pos, fL.data() + pos, fR.data() + pos, 2, 2, block);
        b->processAudio(dL.data() + pos, dR.data() + pos, oL.data() + pos, oR.data() + pos, 2, 2, block);
        pos += block;
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(fL[i], oL[i], 1e-6) << i;
        ASSERT_NEAR(fR[i], oR[i], 1e-6) << i;
    }
}

TEST(AudioEntryPoints, MonoLayoutsFollowTheStereoResult) {
    const int n = 6000;
    const auto in = noise(n, 11);
    // Reference: stereo in (the mono signal on both sides), stereo out.
    auto ref = makeInstance();
    std::vector<float> refL, refR;
    run32(*ref, in, in, refL, refR, {6000});

    // Mono in (numIn 1; a stray right pointer is ignored), stereo out.
    auto monoIn = makeInstance();
    const auto junk = noise(n, 12);
    std::vector<float> l(n), r(n);
    monoIn->processAudio(in.data(), junk.data(), l.data(), r.data(), 1, 2, n);
    EXPECT_EQ(l, refL);
    EXPECT_EQ(r, refR);

    // Mono in, mono out: the mean of both channels, and nothing else written.
    for (int layout = 0; layout < 3; ++layout) {
        auto mono = makeInstance();
        // The fill value 7 marks the second buffer, so a single stray write to it would show.
        std::vector<float> m(n), other(n, 7.0f);
        if (layout == 0) mono->processAudio(in.data(), nullptr, m.data(), nullptr, 1, 1, n);
        // Two output channels that share one pointer count as mono; otherwise one channel would
        // overwrite the other and the mean would be lost.
        if (layout == 1) mono->processAudio(in.data(), nullptr, m.data(), m.data(), 1, 2, n);
        if (layout == 2) mono->processAudio(in.data(), nullptr, m.data(), other.data(), 1, 1, n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(m[i], 0.5f * (refL[i] + refR[i])) << layout << " " << i;
        EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](float v) { return v == 7.0f; }));
    }

    // Double precision mono out.
    auto mono64 = makeInstance();
    std::vector<double> din(in.begin(), in.end()), dout(n);
    mono64->processAudio(din.data(), nullptr, dout.data(), nullptr, 1, 1, n);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(dout[i], 0.5 * (refL[i] + refR[i]), 1e-6) << i;
}

TEST(AudioEntryPoints, MissingLeftInputIsSilenceAndRightStillArrives) {
    auto a = makeInstance(), b = makeInstance();
    makeDryOnly(*a);
    makeDryOnly(*b);
    const int n = 1000;
    const auto inR = noise(n, 13);
    // Explicit zeros in the second instance define what a null left pointer must sound like, on
    // both outputs.
    const std::vector<float> zeros(n, 0.0f);
    std::vector<float> aL(n), aR(n), bL, bR;
    a->processAudio(nullptr, inR.data(), aL.data(), aR.data(), 2, 2, n);
    run32(*b, zeros, inR, bL, bR, {n});
    EXPECT_EQ(aL, bL);
    EXPECT_EQ(aR, bR);
}

TEST(AudioEntryPoints, InPlaceBuffersGiveTheSameResultAsSeparateOnes) {
    auto a = makeInstance(), b = makeInstance();
    const int n = 7000;
    const auto inL = noise(n, 14), inR = noise(n, 15);
    std::vector<float> sepL, sepR;
    run32(*a, inL, inR, sepL, sepR, {7000});
    // These copies are overwritten by the call, so the original signals stay intact for the
    // double-precision half.
    std::vector<float> l = inL, r = inR;
    b->processAudio(l.data(), r.data(), l.data(), r.data(), 2, 2, n);
    EXPECT_EQ(l, sepL);
    EXPECT_EQ(r, sepR);

    auto c = makeInstance(), d = makeInstance();
    std::vector<double> dl(inL.begin(), inL.end()), dr(inR.begin(), inR.end()), sl(n), sr(n);
    // The separate-buffer run has to come first, because the in-place run replaces dl and dr, its
    // own inputs.
    c->processAudio(dl.data(), dr.data(), sl.data(), sr.data(), 2, 2, n);
    d->processAudio(dl.data(), dr.data(), dl.data(), dr.data(), 2, 2, n);
    EXPECT_EQ(dl, sl);
    EXPECT_EQ(dr, sr);
}

TEST(AudioEntryPoints, NonFiniteInputEntersAsSilence) {
    auto inst = makeInstance();
    // With bypass settled, an input sample reappears unchanged 114 samples later, so the bad
    // values at 10 and 20 can be looked up at 124 and 134.
    inst->setNormalizedParam(param::kBypass, 1.0);
    inst->prepare(48000.0);
    const int n = 600;
    auto in = noise(n, 16);
    in[10] = std::numeric_limits<float>::quiet_NaN();
    in[20] = std::numeric_limits<float>::infinity();
    std::vector<float> outL, outR;
    run32(*inst, in, in, outL, outR, {n});
    EXPECT_EQ(outL[10 + kLatency48k], 0.0f);
    EXPECT_EQ(outR[20 + kLatency48k], 0.0f);

    // Processed path: the engine never sees them either.
    auto wet = makeInstance();
    std::vector<double> din(in.begin(), in.end());
    din[30] = 1e300;  // finite as a double, infinite as a float
    std::vector<double> dl(n), dr(n);
    wet->processAudio(din.data(), din.data(), dl.data(), dr.data(), 2, 2, n);
    EXPECT_TRUE(std::all_of(dl.begin(), dl.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_TRUE(std::all_of(dr.begin(), dr.end(), [](double v) { return std::isfinite(v); }));
}

TEST(AudioEntryPoints, FloatingPointModeIsRestoredAfterEachCall) {
    auto inst = makeInstance();
    const unsigned before = _mm_getcsr();
    // Both bits are cleared first so that a call that sets them and does not put them back is
    // noticed. The comparisons cover the whole register, including its sticky exception flags.
    _mm_setcsr(before & ~0x8040u);  // FTZ and DAZ off
    const unsigned plain = _mm_getcsr();
    float buf[256] = {};
    double dbuf[256] = {};
    inst->processAudio(buf, buf, buf, buf, 2, 2, 256);
    EXPECT_EQ(_mm_getcsr(), plain);
    inst->processAudio(dbuf, dbuf, dbuf, dbuf, 2, 2, 256);
    EXPECT_EQ(_mm_getcsr(), plain);
    _mm_setcsr(before);
}

}  // namespace

#include "support/alloc_counter.h"

namespace {

using namespace instance_test;

// Every audio call, with every kind of gesture pending, at long and short
// block lengths, in both sample formats, allocates nothing.
TEST(AudioEntryPoints, NeverAllocate) {
    auto inst = makeInstance();
    const int n = 5000;
    const auto in = noise(n, 17);
    std::vector<float> l(n), r(n);
    std::vector<double> din(in.begin(), in.end()), dl(n), dr(n);
    // The spring crash parameter goes back to 0 at the end, so the next round produces a fresh
    // change from 0 to 1.
    const auto postEverything = [&] {
        inst->postPluck(0.3f, 0.4f, 2.0f);
        inst->postSpringCrash(1.15f);
        inst->postBow(true, 0.5f, 0.5f);
        inst->postFingerDamp(true, 0.6f, 0.2f);
        inst->setPickupPositions(0.2, 0.3, 0.7, 0.8);
        inst->postHostTempo(133.0);
        inst->setNormalizedParam(param::kSpringCrash, 1.0);
        inst->setNormalizedParam(param::kSpringCrash, 0.0);
    };
    // The three passes cover processing, the glide into bypass and the glide out again. All
    // buffers are sized before this loop, so they do not affect the count.
    for (double bypass : {0.0, 1.0, 0.0}) {
        postEverything();  // writers may allocate nothing either, but are not on trial here
        const auto before = orvalis::test::allocationCount();
        inst->setNormalizedParam(param::kBypass, bypass);
        inst->snapPending_ = true;
        inst->processAudio(in.data(), in.data(), l.data(), r.data(), 2, 2, n);
        inst->processAudio(in.data(), nullptr, l.data(), nullptr, 1, 1, 33);
        // Posts again so that the double-precision call also finds gestures waiting. This sits
        // between the two counter readings, so allocations made while posting here are counted
        // too.
        postEverything();
        inst->processAudio(din.data(), din.data(), dl.data(), dr.data(), 2, 2, n);
        EXPECT_EQ(orvalis::test::allocationCount(), before);
    }
}

}  // namespace
