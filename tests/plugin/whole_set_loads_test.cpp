// Whole-set loads against the audio thread: an audio call builds its
// parameters from the set before a load or the set after it, never from a
// mix of the two, and never waits for a load to finish.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "instance_fixture.h"
#include "params_testing.h"

namespace {

using namespace instance_test;
using brunmoor::dsp::BrunmoorParams;
using brunmoor::plugin::kNumParams;
using PlainValues = BrunmoorPluginInstance::PlainValues;

// Every parameter at the low or the high end of its range, except the ones
// that would make an audio call expensive (routing, circuit) or silent
// (bypass), and the crash trigger, which is no part of a set.
BrunmoorParams extremeSet(bool high) {
    const auto& table = getParameterMetadata();
    PlainValues v{};
    for (unsigned id = 0; id < kNumParams; ++id) v[id] = high ? table[id].max : table[id].min;
    v[param::kRoutingMode] = brunmoor::dsp::kRoutingPureCircuit;
    v[param::kCircuit] = brunmoor::dsp::kCircuitPentode;
    v[param::kBypass] = 0.0;
    v[param::kSpringCrash] = 0.0;
    return BrunmoorPluginInstance::engineParamsFrom(v);
}

// The set the engine holds after one audio call with `set` loaded.
BrunmoorParams appliedBy(BrunmoorPluginInstance& inst, const BrunmoorParams& set) {
    inst.loadFromEngineParams(set, false);
    float buf[32] = {};
    inst.processAudio(buf, buf, buf, buf + 16, 2, 2, 16);
    return inst.engine_.params();
}

TEST(WholeSetLoads, AnAudioCallSeesTheOldSetOrTheNewNeverAMix) {
    auto inst = makeInstance();
    const BrunmoorParams low = extremeSet(false), high = extremeSet(true);
    const BrunmoorParams appliedLow = appliedBy(*inst, low);
    const BrunmoorParams appliedHigh = appliedBy(*inst, high);
    ASSERT_FALSE(sameSet(appliedLow, appliedHigh));
    // Slot A holds the low set, slot B (active) the high one: each toggle
    // below loads the other one whole.
    inst->loadFromEngineParams(low, false);
    inst->toggleABSlot();
    inst->loadFromEngineParams(high, false);

    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) inst->toggleABSlot();
    });
    std::vector<float> in(32, 0.1f), outL(32), outR(32);
    int mixed = 0;
    for (int call = 0; call < 5000 && mixed == 0; ++call) {
        inst->processAudio(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 32);
        const BrunmoorParams& p = inst->engine_.params();
        if (!sameSet(p, appliedLow) && !sameSet(p, appliedHigh)) {
            ADD_FAILURE() << "audio call " << call << " used a mixed set: " << ::testing::PrintToString(p);
            ++mixed;
        }
    }
    stop.store(true);
    loader.join();
}

// A whole-set write caught in the middle: the audio call neither waits nor
// reads it; it keeps the previous set and leaves the snap for the call that
// sees the finished set.
TEST(WholeSetLoads, AnAudioCallDuringAWriteKeepsThePreviousSetAndTheSnap) {
    auto inst = makeInstance();
    const BrunmoorParams low = extremeSet(false), high = extremeSet(true);
    const BrunmoorParams appliedLow = appliedBy(*inst, low);
    const BrunmoorParams appliedHigh = appliedBy(*inst, high);
    inst->loadFromEngineParams(low, false);
    float buf[64] = {};
    inst->processAudio(buf, buf, buf, buf + 32, 2, 2, 32);

    const std::uint32_t even = inst->setSequence_.load();
    inst->setSequence_.store(even + 1);  // a writer is half-way through
    EXPECT_FALSE(inst->tryLoadFromEngineParams(high, false)) << "a second writer must not join in";
    for (unsigned id : {param::kDrive, param::kDecay, param::kMix})
        inst->storePlainValue(id, getParameterMetadata()[id].max);
    inst->snapPending_.store(true);
    inst->processAudio(buf, buf, buf, buf + 32, 2, 2, 32);
    EXPECT_TRUE(sameSet(inst->engine_.params(), appliedLow));
    EXPECT_TRUE(inst->snapPending_.load());

    inst->setSequence_.store(even + 2);  // the writer finishes
    ASSERT_TRUE(inst->tryLoadFromEngineParams(high, false));
    inst->processAudio(buf, buf, buf, buf + 32, 2, 2, 32);
    EXPECT_TRUE(sameSet(inst->engine_.params(), appliedHigh));
    EXPECT_FALSE(inst->snapPending_.load());
}

}  // namespace
