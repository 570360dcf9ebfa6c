// The component as a DAW drives it: interface lookup and lifetime, buses and
// arrangements, sample sizes, latency and tail, and the process call with
// sample-accurate automation, checked against reference renders.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "component_fixture.h"

namespace {

using namespace vst3test;

// GoogleTest builds a new fixture object for each test, so each has its own LoadedModule, and that
// outlives the Plugins, which are locals of the test body.
class Vst3Component : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mod.ok()) << mod.error(); }
    LoadedModule mod;
};

// Follows the reference count by hand: creation gives 1, addRef 2, release 1, and queryAs for comp
// adds one that comp->release() gives back. The last release returning 0 shows that the queries in
// between were balanced and that the interfaces share one count.
TEST_F(Vst3Component, CreatedWithOneReferenceAndAnswersItsFiveInterfaces) {
    auto* proc = mod.create<Vst::IAudioProcessor>();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->addRef(), 2u);  // the creation left exactly the host's reference
    EXPECT_EQ(proc->release(), 1u);
    auto* comp = queryAs<Vst::IComponent>(proc);
    ASSERT_NE(comp, nullptr);
    for (const auto* iid : {&FUnknown::iid, &IPluginBase::iid, &Vst::IAudioProcessor::iid, &Vst::IEditController::iid,
                            &Vst::IUnitInfo::iid, &Vst::IProcessContextRequirements::iid}) {
        void* p = nullptr;
        ASSERT_EQ(comp->queryInterface(iid->toTUID(), &p), kResultOk);
        static_cast<FUnknown*>(p)->release();
    }
    // A non-null start value makes the check meaningful: a refused query has to write null, not
    // leave the caller's pointer as it was.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(comp->queryInterface(IPluginFactory::iid.toTUID(), &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(comp->queryInterface(FUnknown::iid.toTUID(), nullptr), kInvalidArgument);
    TUID ctrl;
    EXPECT_EQ(comp->getControllerClassId(ctrl), kNoInterface);
    auto* req = queryAs<Vst::IProcessContextRequirements>(comp);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->getProcessContextRequirements(), Vst::IProcessContextRequirements::kNeedTempo);
    req->release();
    comp->release();
    EXPECT_EQ(proc->release(), 0u);

    // An interface the class does not offer: no object is left behind.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(mod.factory()->createInstance(reinterpret_cast<FIDString>(kOrvalisCid),
                                            reinterpret_cast<FIDString>(IPluginFactory::iid.toTUID()), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Component, OneAudioBusEachWayWithTheAcceptedArrangements) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok());
    auto* c = plug.component;
    auto* p = plug.processor;
    EXPECT_EQ(c->getBusCount(Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ(c->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ(c->getBusCount(Vst::kEvent, Vst::kInput), 0);

    Vst::BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(Vst::kAudio, Vst::kInput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "Audio Input");
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, Vst::kMain);
    EXPECT_EQ(bus.flags, Vst::BusInfo::kDefaultActive);
    for (int32 bad : {1, -1}) EXPECT_EQ(c->getBusInfo(Vst::kAudio, Vst::kOutput, bad, bus), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(Vst::kEvent, Vst::kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(Vst::kAudio, 7, 0, bus), kInvalidArgument);
    EXPECT_EQ(c->activateBus(Vst::kAudio, Vst::kOutput, -1, true), kInvalidArgument);
    EXPECT_EQ(c->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);

    using namespace Vst::SpeakerArr;
    struct Case {
        Vst::SpeakerArrangement in, out;
        tresult result;
    };
    // The order matters: the accepted pairs come first and end with mono to mono, so each refused
    // pair after them has to leave the output at kMono. For {kStereo, k51} the call returns
    // kResultFalse and getBusArrangement still gives kMono, not k51.
    const Case cases[] = {{kStereo, kStereo, kResultOk}, {kMono, kStereo, kResultOk}, {kMono, kMono, kResultOk},
                          {kStereo, kMono, kResultFalse}, {k51, k51, kResultFalse}, {kStereo, k51, kResultFalse}};
    for (const Case& k : cases) {
        Vst::SpeakerArrangement in = k.in, out = k.out;
        ASSERT_EQ(p->setBusArrangements(&in, 1, &out, 1), k.result);
        Vst::SpeakerArrangement got = 0;
        ASSERT_EQ(p->getBusArrangement(Vst::kOutput, 0, got), kResultOk);
        if (k.result == kResultOk) {
            EXPECT_EQ(got, k.out);
            ASSERT_EQ(c->getBusInfo(Vst::kAudio, Vst::kOutput, 0, bus), kResultOk);
            EXPECT_EQ(bus.channelCount, k.out == kMono ? 1 : 2);
        } else {
            EXPECT_EQ(got, kMono);  // the last accepted pair stays
        }
    }
    Vst::SpeakerArrangement st = kStereo;
    // A missing array and a wrong bus count are both refused. The second call claims two inputs
    // while st holds one, so the count has to be rejected before a second element is read.
    EXPECT_EQ(p->setBusArrangements(&st, 1, nullptr, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&st, 2, &st, 1), kResultFalse);
    Vst::SpeakerArrangement got = 0;
    EXPECT_EQ(p->getBusArrangement(Vst::kInput, 1, got), kInvalidArgument);

    Vst::RoutingInfo in{Vst::kAudio, 0, 1}, out{};
    ASSERT_EQ(c->getRoutingInfo(in, out), kResultOk);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 1);
    Vst::RoutingInfo ev{Vst::kEvent, 0, 0};
    EXPECT_EQ(c->getRoutingInfo(ev, out), kNotImplemented);
}

TEST_F(Vst3Component, SampleSizesAndRatesAreCheckedAndLatencyFollowsTheRate) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok());
    auto* p = plug.processor;
    EXPECT_EQ(p->canProcessSampleSize(Vst::kSample32), kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(Vst::kSample64), kResultOk);
    for (int32 bad : {2, 32, 64, -1}) EXPECT_EQ(p->canProcessSampleSize(bad), kResultFalse) << bad;

    ASSERT_TRUE(plug.start());
    EXPECT_EQ(p->getLatencySamples(), 114u);
    struct Case {
        double rate;
        int32 size;
        tresult result;
        uint32 latency;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row runs on the state left by the row before it. NaN and infinity give the latency of
    // 48 kHz, 1e9 that of 192 kHz, and 1.0 is accepted but raised to the lowest rate. The refused
    // rows then have to keep the 114 of the 1.0 row: 96000 with size 64 would show 95 if its rate
    // had been stored before the size was checked.
    const Case cases[] = {
        // Above 96 kHz the default plate's tank runs at a quarter of the rate, between a decimator and an interpolator.
        {96000.0, Vst::kSample32, kResultOk, 95},   {192000.0, Vst::kSample64, kResultOk, 461},
        {nan, Vst::kSample32, kResultOk, 114},      {1e9, Vst::kSample32, kResultOk, 461},
        {inf, Vst::kSample32, kResultOk, 114},      {1.0, Vst::kSample32, kResultOk, 114},
        {0.0, Vst::kSample32, kInvalidArgument, 114}, {-44100.0, Vst::kSample32, kInvalidArgument, 114},
        {96000.0, 64, kInvalidArgument, 114},
    };
    for (const Case& k : cases) {
        Vst::ProcessSetup setup{Vst::kRealtime, k.size, 1024, k.rate};
        EXPECT_EQ(p->setupProcessing(setup), k.result) << k.rate;
        EXPECT_EQ(p->getLatencySamples(), k.latency) << k.rate;
    }
    // A clamped rate of 8 kHz is what the tail is computed with: plate, 3.2 s.
    EXPECT_EQ(p->getTailSamples(), static_cast<uint32>(3.2 * 8000.0));
}

TEST_F(Vst3Component, ZeroLatencyLiveRemovesTheLatencyAndRestartsTheHost) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    plug.handler.calls.clear();
    plug.setPlain(13, 1.0);
    EXPECT_EQ(plug.processor->getLatencySamples(), 0u);
    EXPECT_EQ(plug.handler.restarts(), std::vector<int32>{Vst::kLatencyChanged});
    plug.setPlain(13, 0.0);
    EXPECT_EQ(plug.processor->getLatencySamples(), 114u);
}

TEST_F(Vst3Component, TailFollowsRoutingDecayPreDelayAndFreeze) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    auto* p = plug.processor;
    // The settings build up from here on, so the order of the steps is part of the test. Plate
    // with 3.2 s of decay and no pre-delay gives 3.2 * 48000 = 153600 frames.
    plug.setPlain(0, 2);
    plug.setPlain(5, 3.2);
    plug.setPlain(23, 0);
    EXPECT_EQ(p->getTailSamples(), 153600u);
    plug.setPlain(23, 100.0);  // manual pre-delay adds its length
    EXPECT_EQ(p->getTailSamples(), static_cast<uint32>((3.2 + 0.1) * 48000.0));
    plug.setPlain(24, 8);  // a quarter note at the default 120 BPM: 500 ms
    // The note length replaces the manual 100 ms instead of adding to it: 3.7 s, not 3.8 s.
    EXPECT_EQ(p->getTailSamples(), static_cast<uint32>((3.2 + 0.5) * 48000.0));
    plug.setPlain(0, 0);
    // Routing 0 ignores the decay and the pre-delay still set above: 7200 frames are 0.15 s at 48
    // kHz, where the plate gave 177600.
    EXPECT_EQ(p->getTailSamples(), 7200u);
    plug.setPlain(26, 1);
    EXPECT_EQ(p->getTailSamples(), Vst::kInfiniteTail);
}

// ---------------------------------------------------------------------------
// Processing

TEST_F(Vst3Component, AutomationSplitsTheBlockWhereTheQueueSays) {
    const double target = normalizedOf(29, -24.0);  // output trim down to -24 dB
    // Under test: one 512-sample block with a trim point at offset 100.
    Plugin a(mod);
    ASSERT_TRUE(a.ok() && a.start());
    Block<float> ba(512, 2, 2);
    ba.fillInput();
    ValueQueue q(29, {{100, target}});
    ParamChanges changes;
    changes.add(&q);
    ba.data.inputParameterChanges = &changes;
    ASSERT_EQ(a.processor->process(ba.data), kResultOk);
    EXPECT_NEAR(a.controller->getParamNormalized(29), target, 1e-12);

    // Reference: the same audio as two blocks of 100 and 412 with the change between.
    Plugin b(mod);
    ASSERT_TRUE(b.ok() && b.start());
    Block<float> b1(100, 2, 2), b2(412, 2, 2);
    for (int c = 0; c < 2; ++c) {
        std::copy(ba.in[c].begin(), ba.in[c].begin() + 100, b1.in[c].begin());
        std::copy(ba.in[c].begin() + 100, ba.in[c].end(), b2.in[c].begin());
    }
    ASSERT_EQ(b.processor->process(b1.data), kResultOk);
    // Set between the two process calls, the change takes effect from the first sample of b2,
    // which is sample 100 of the long block.
    b.controller->setParamNormalized(29, target);
    ASSERT_EQ(b.processor->process(b2.data), kResultOk);

    // And the same block with no change at all.
    Plugin c(mod);
    ASSERT_TRUE(c.ok() && c.start());
    Block<float> bc(512, 2, 2);
    bc.fillInput();
    ASSERT_EQ(c.processor->process(bc.data), kResultOk);

    bool differsFromUnchanged = false;
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 512; ++i) {
            const float ref = i < 100 ? b1.out[ch][i] : b2.out[ch][i - 100];
            // The comparison is exact, with no tolerance: splitting inside process has to give the
            // same samples as two host calls. Sample 99 is checked against b1 and the unchanged
            // render, sample 100 against b2.out[ch][0].
            ASSERT_EQ(ba.out[ch][i], ref) << "channel " << ch << " sample " << i;
            if (i < 100) {
                ASSERT_EQ(ba.out[ch][i], bc.out[ch][i]);
            }
            differsFromUnchanged |= ba.out[ch][i] != bc.out[ch][i];
        }
    }
    EXPECT_TRUE(differsFromUnchanged) << "the trim change did not reach the sound";
}

TEST_F(Vst3Component, PointsBeyondTheFirst32QueuesAndTheBlockTakeEffectAfterIt) {
    Plugin a(mod), ref(mod);
    ASSERT_TRUE(a.ok() && a.start() && ref.ok() && ref.start());
    // 32 queues of ignored ids with points inside the block, then the cutoff as
    // the 33rd queue: the block must sound as if nothing changed.
    std::deque<ValueQueue> fillers;
    // The offsets run from 50 to 81, inside the 256-sample block, so the fillers take up 32 queue
    // places with points that fall within it. A deque builds the queues in place and does not move
    // them as it grows, which keeps the addresses given to changes valid.
    for (int i = 0; i < 32; ++i) fillers.emplace_back(2000 + i, std::vector<std::pair<int32, double>>{{50 + i, 0.5}});
    ValueQueue cutoff(6, {{10, 0.0}});
    ValueQueue late(11, {{600, 0.0}});  // at an offset beyond the block
    ParamChanges changes;
    for (auto& q : fillers) changes.add(&q);
    changes.add(&cutoff);
    Block<float> blk(256, 2, 2), refBlk(256, 2, 2);
    blk.fillInput();
    refBlk.fillInput();
    blk.data.inputParameterChanges = &changes;
    ASSERT_EQ(a.processor->process(blk.data), kResultOk);
    ASSERT_EQ(ref.processor->process(refBlk.data), kResultOk);
    EXPECT_EQ(blk.out, refBlk.out);
    EXPECT_EQ(a.controller->getParamNormalized(6), 0.0);

    // A point at an offset beyond the block: not heard in it, applied after it.
    ParamChanges lateOnly;
    lateOnly.add(&late);
    blk.data.inputParameterChanges = &lateOnly;
    // Brings the reference to the state that a reached at the end of its first block, so that the
    // second pair of renders differs if the late point is heard too soon.
    ref.controller->setParamNormalized(6, 0.0);
    ASSERT_EQ(a.processor->process(blk.data), kResultOk);
    ASSERT_EQ(ref.processor->process(refBlk.data), kResultOk);
    EXPECT_EQ(blk.out, refBlk.out);
    EXPECT_EQ(a.plain(11), 0.0);
}

TEST_F(Vst3Component, ChangesWithoutAudioStillApplyTheLastPointOfEachQueue) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    ValueQueue mix(11, {{0, 0.2}, {5, 0.7}});
    ValueQueue drive(2, {{3, 0.9}});
    ParamChanges changes;
    changes.add(&mix);
    changes.add(&drive);
    // Zero frames, an inactive output bus and missing output buffers all count as no audio.
    for (int variant = 0; variant < 3; ++variant) {
        // Both values go back to 0 in each round; otherwise a variant that drops the changes would
        // pass on the values of the round before.
        plug.controller->setParamNormalized(11, 0.0);
        plug.controller->setParamNormalized(2, 0.0);
        Block<float> blk(64, 2, 2);
        // A marker value: silence written by process would show up as 0 instead of 0.25. The
        // length stays 64, so the channel pointer taken in Block remains valid.
        blk.out[0].assign(64, 0.25f);
        blk.data.inputParameterChanges = &changes;
        if (variant == 0) blk.data.numSamples = 0;
        if (variant == 1) plug.component->activateBus(Vst::kAudio, Vst::kOutput, 0, false);
        if (variant == 2) blk.outBus.channelBuffers32 = nullptr;
        ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
        EXPECT_NEAR(plug.controller->getParamNormalized(11), 0.7, 1e-12) << variant;
        EXPECT_NEAR(plug.controller->getParamNormalized(2), 0.9, 1e-12) << variant;
        EXPECT_EQ(blk.out[0], std::vector<float>(64, 0.25f)) << "output touched, variant " << variant;
        // Undoes variant 1, which would otherwise leave the bus off and let variant 2 pass without
        // testing the null buffers.
        plug.component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    }
}

TEST_F(Vst3Component, SurvivesMalformedProcessData) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    ValueQueue negative(6, {{0, 0.3}});
    // The queue holds one point but reports a count of -5, so process must not take the last index
    // or a loop bound from the count unchecked.
    negative.forceCount(-5);
    // One offset lies before the block and one beyond its 128 frames. Neither may lead outside the
    // buffers, and the last point still decides the final value, 0.6.
    ValueQueue fine(11, {{-20, 0.1}, {9999, 0.6}});
    ParamChanges changes;
    changes.addNull();
    changes.add(&negative);
    changes.add(&fine);
    Block<float> blk(128, 2, 2);
    blk.fillInput();
    blk.data.inputParameterChanges = &changes;
    ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
    EXPECT_NEAR(plug.controller->getParamNormalized(11), 0.6, 1e-12);
    for (float v : blk.out[0]) ASSERT_TRUE(std::isfinite(v));

    ParamChanges liar;
    liar.forceCount(-3);
    blk.data.inputParameterChanges = &liar;
    EXPECT_EQ(plug.processor->process(blk.data), kResultOk);

    // Unknown sample size, negative frames, null bus arrays, null channel pointers.
    blk.data.inputParameterChanges = nullptr;
    blk.out[0].assign(128, 0.5f);
    // A shallow copy: bad still points at blk's buses and buffers. Each case starts again from
    // blk.data, so defects do not pile up, and the 0.5 marker check after the third call covers
    // all three.
    Vst::ProcessData bad = blk.data;
    bad.symbolicSampleSize = 7;
    EXPECT_EQ(plug.processor->process(bad), kResultOk);
    bad = blk.data;
    bad.numSamples = -64;
    EXPECT_EQ(plug.processor->process(bad), kResultOk);
    bad = blk.data;
    bad.outputs = nullptr;
    EXPECT_EQ(plug.processor->process(bad), kResultOk);
    EXPECT_EQ(blk.out[0], std::vector<float>(128, 0.5f));
    bad = blk.data;
    bad.inputs = nullptr;
    bad.numInputs = 3;
    EXPECT_EQ(plug.processor->process(bad), kResultOk);
    // inBus.channelBuffers32 points at the storage of inPtrs, so editing the entries changes what
    // the next call reads without touching blk.data.
    blk.inPtrs[0] = nullptr;
    blk.inPtrs[1] = nullptr;
    EXPECT_EQ(plug.processor->process(blk.data), kResultOk);
    for (float v : blk.out[0]) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Vst3Component, BufferLayoutsGiveTheSameSound) {
    // Reference: separate stereo buffers, 32-bit.
    Plugin ref(mod);
    ASSERT_TRUE(ref.ok() && ref.start());
    Block<float> r(700, 2, 2);
    r.fillInput();
    ASSERT_EQ(ref.processor->process(r.data), kResultOk);

    {  // In place: the output buffers are the input buffers.
        Plugin p(mod);
        ASSERT_TRUE(p.ok() && p.start());
        Block<float> b(700, 2, 2);
        b.fillInput();
        // The copied vector may have moved to new storage, so the bus pointer is set again on the
        // next line; both buses then name the same channel memory.
        b.outPtrs = b.inPtrs;
        b.outBus.channelBuffers32 = b.outPtrs.data();
        ASSERT_EQ(p.processor->process(b.data), kResultOk);
        EXPECT_EQ(b.in, r.out);
    }
    {  // 64-bit: the same sound, widened.
        Plugin p(mod);
        ASSERT_TRUE(p.ok() && p.start(48000.0, Vst::kSample64));
        Block<double> b(700, 2, 2);
        b.fillInput();
        ASSERT_EQ(p.processor->process(b.data), kResultOk);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 700; ++i) ASSERT_NEAR(b.out[c][i], r.out[c][i], 1e-6) << c << ":" << i;
    }
    {  // A third output channel is silenced; the first two carry the stereo result.
        Plugin p(mod);
        ASSERT_TRUE(p.ok() && p.start());
        Block<float> b(700, 2, 3);
        b.fillInput();
        // Filled with 1.0 so that the expected zeros prove a write; buffers start at zero, and an
        // untouched channel would look the same.
        b.out[2].assign(700, 1.0f);
        ASSERT_EQ(p.processor->process(b.data), kResultOk);
        EXPECT_EQ(b.out[0], r.out[0]);
        EXPECT_EQ(b.out[1], r.out[1]);
        EXPECT_EQ(b.out[2], std::vector<float>(700, 0.0f));
    }
    {  // Mono in, stereo out: the engine's right input is the left input.
        Plugin mono(mod), dual(mod);
        ASSERT_TRUE(mono.ok() && mono.start(48000.0, Vst::kSample32, Vst::SpeakerArr::kMono));
        ASSERT_TRUE(dual.ok() && dual.start());
        Block<float> m(700, 1, 2), d(700, 2, 2);
        m.fillInput();
        d.fillInput();
        // fillInput makes channel 0 the same in both blocks, and this copy makes the dual input
        // two equal channels, which is what the mono bus has to be expanded to. The lengths match,
        // so the pointers in inPtrs stay valid.
        d.in[1] = d.in[0];
        ASSERT_EQ(mono.processor->process(m.data), kResultOk);
        ASSERT_EQ(dual.processor->process(d.data), kResultOk);
        EXPECT_EQ(m.out, d.out);
    }
}

TEST_F(Vst3Component, HostTempoDrivesTheSyncedPreDelay) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    plug.setPlain(0, 2);
    plug.setPlain(5, 3.0);
    plug.setPlain(24, 8);  // a quarter note
    Block<float> blk(64, 2, 2);
    Vst::ProcessContext ctx{};
    blk.data.processContext = &ctx;
    struct Case {
        uint32 state;
        double bpm;
        double quarterMs;  // expected afterwards
    };
    // A quarter note lasts 60000 / bpm ms: 150 BPM gives 400, 100 BPM gives 600. The three rows
    // between expect the 400 left by the first row, where 400 BPM would have given 150 and 60 BPM
    // 1000, so the rows cannot be reordered.
    const Case cases[] = {
        {Vst::ProcessContext::kTempoValid, 150.0, 400.0},
        {Vst::ProcessContext::kTempoValid, 400.0, 400.0},  // out of range: kept
        {0, 60.0, 400.0},                                   // tempo not marked valid: kept
        {Vst::ProcessContext::kTempoValid, std::nan(""), 400.0},
        {Vst::ProcessContext::kTempoValid, 100.0, 600.0},
    };
    for (const Case& k : cases) {
        ctx.state = k.state;
        ctx.tempo = k.bpm;
        ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
        EXPECT_EQ(plug.processor->getTailSamples(), static_cast<uint32>((3.0 + k.quarterMs / 1000.0) * 48000.0))
            << k.bpm;
    }
}

TEST_F(Vst3Component, ProgramChangeInProcessIsReportedFromTheNextControllerCall) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    plug.handler.calls.clear();
    ValueQueue prog(1000, {{0, 9.0 / 71.0}});
    ParamChanges changes;
    changes.add(&prog);
    Block<float> blk(256, 2, 2);
    blk.fillInput();
    blk.data.inputParameterChanges = &changes;
    ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
    EXPECT_TRUE(plug.handler.calls.empty()) << "the audio thread called the host";
    // This read does double duty: it checks the value and is the controller call that delivers the
    // pending restart, so it has to come before the check of restarts().
    EXPECT_NEAR(plug.controller->getParamNormalized(1000), 9.0 / 71.0, 1e-12);
    EXPECT_EQ(plug.handler.restarts(), std::vector<int32>{Vst::kParamValuesChanged});
    EXPECT_EQ(plug.controller->getParamNormalized(1000), 9.0 / 71.0);
    EXPECT_EQ(plug.handler.restarts().size(), 1u);  // reported once

    // Zero-Latency Live automated inside process: the latency restart follows the same way.
    plug.handler.calls.clear();
    ValueQueue live(13, {{10, 1.0}});
    ParamChanges liveChanges;
    liveChanges.add(&live);
    blk.data.inputParameterChanges = &liveChanges;
    ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
    EXPECT_TRUE(plug.handler.calls.empty());
    // Here a call that reads no parameter value delivers the restart, which shows that delivery
    // does not hang on getParamNormalized.
    EXPECT_EQ(plug.controller->getParameterCount(), 31);
    EXPECT_EQ(plug.handler.restarts(), std::vector<int32>{Vst::kLatencyChanged});
}

TEST_F(Vst3Component, StoppingProcessingClearsTheTail) {
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    Block<float> loud(4096, 2, 2);
    loud.fillInput();
    ASSERT_EQ(plug.processor->process(loud.data), kResultOk);
    // Its input is never filled and stays at zero, so whatever comes out is left over from the
    // loud block.
    Block<float> quiet(2048, 2, 2);
    ASSERT_EQ(plug.processor->process(quiet.data), kResultOk);
    float ringing = 0.0f;
    for (float v : quiet.out[0]) ringing = std::max(ringing, std::fabs(v));
    ASSERT_GT(ringing, 1e-4f) << "expected a reverb tail after the input stopped";

    // The component stays active and is not set up again, so switching processing off and on has
    // to clear the engine by itself.
    ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
    ASSERT_EQ(plug.processor->process(quiet.data), kResultOk);
    // quiet.out still held the tail from the call before, so exact zeros show both that process
    // wrote the block and that no remnant decays on.
    for (float v : quiet.out[0]) ASSERT_EQ(v, 0.0f);
}

}  // namespace
