// Host state through IBStream: what a DAW stores in its project and gives back.

#include <gtest/gtest.h>

#include "component_fixture.h"

namespace {

using namespace vst3test;

class Vst3State : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mod.ok()) << mod.error();
        ASSERT_TRUE(plug.ok() && plug.start());
    }
    // The saved record, or an empty vector when the component cannot save state.
    std::vector<unsigned char> save(Plugin& p) {
        MemoryStream s;
        if (p.component->getState(&s) != kResultOk) return {};
        return s.bytes;
    }

    LoadedModule mod;
    Plugin plug{mod};
};

TEST_F(Vst3State, RefusesWhatItCannotReadAndIgnoresAnEmptyStream) {
    auto* c = plug.component;
    EXPECT_EQ(c->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(c->setState(nullptr), kInvalidArgument);
    plug.setPlain(5, 6.5);
    MemoryStream empty;
    EXPECT_EQ(c->setState(&empty), kResultOk);
    MemoryStream garbage;
    garbage.bytes.assign(10, 0xAB);
    EXPECT_EQ(c->setState(&garbage), kResultFalse);
    MemoryStream broken;
    broken.bytes.assign(480, 0x11);
    broken.failReads = true;
    EXPECT_EQ(c->setState(&broken), kResultOk);  // nothing could be read: nothing changes
    EXPECT_NEAR(plug.plain(5), 6.5, 1e-9);
}

TEST_F(Vst3State, RoundTripIsByteIdenticalAndRestartsOnLatencyChange) {
    const std::vector<unsigned char> fresh = save(plug);
    ASSERT_EQ(fresh.size(), 480u);

    // The program change loads row 12's values, so the edits come after it.
    plug.controller->setParamNormalized(1000, 12.0 / 71.0);
    plug.setPlain(5, 6.5);
    plug.setPlain(13, 1.0);
    plug.setPlain(29, -3.0);
    const std::vector<unsigned char> edited = save(plug);
    ASSERT_EQ(edited.size(), 480u);
    MemoryStream failing;
    failing.failWrites = true;
    EXPECT_EQ(plug.component->getState(&failing), kInternalError);

    // Restored in a second plug-in, in small reads as some hosts deliver it.
    Plugin other(mod);
    ASSERT_TRUE(other.ok() && other.start());
    other.handler.calls.clear();
    MemoryStream in;
    in.bytes = edited;
    in.maxChunk = 7;
    ASSERT_EQ(other.component->setState(&in), kResultOk);
    EXPECT_EQ(save(other), edited);
    EXPECT_NEAR(other.plain(5), 6.5, 1e-9);
    EXPECT_NEAR(other.controller->getParamNormalized(1000), 12.0 / 71.0, 1e-12);
    EXPECT_EQ(other.processor->getLatencySamples(), 0u);
    EXPECT_EQ(other.handler.restarts(), std::vector<int32>{Vst::kLatencyChanged | Vst::kParamValuesChanged});

    // Loading the same latency again restarts nothing; a bare old-layout prefix still loads.
    other.handler.calls.clear();
    in.pos = 0;
    in.maxChunk = 0;
    ASSERT_EQ(other.component->setState(&in), kResultOk);
    EXPECT_TRUE(other.handler.restarts().empty());
    MemoryStream older;
    older.bytes.assign(fresh.begin(), fresh.begin() + 232);
    ASSERT_EQ(other.component->setState(&older), kResultOk);
    EXPECT_EQ(other.processor->getLatencySamples(), 114u);
}

// A host that keeps the controller apart hands it the component's state with
// setComponentState: the controller then reports the saved values, the program
// among them, and refuses what setState refuses without changing anything.
TEST_F(Vst3State, ControllerTakesTheComponentStateWithSetComponentState) {
    plug.controller->setParamNormalized(1000, 30.0 / 71.0);
    plug.setPlain(6, 1200.0);
    plug.setPlain(11, 80.0);
    const std::vector<unsigned char> saved = save(plug);
    ASSERT_EQ(saved.size(), 480u);

    Plugin other(mod);
    ASSERT_TRUE(other.ok() && other.start());
    EXPECT_EQ(other.controller->setComponentState(nullptr), kInvalidArgument);
    MemoryStream garbage;
    garbage.bytes.assign(480, 0x5A);
    EXPECT_EQ(other.controller->setComponentState(&garbage), kResultFalse);
    EXPECT_NEAR(other.plain(6), 5800.0, 1e-6);
    EXPECT_EQ(other.controller->getParamNormalized(1000), 0.0);

    MemoryStream in;
    in.bytes = saved;
    ASSERT_EQ(other.controller->setComponentState(&in), kResultOk);
    for (Vst::ParamID id = 0; id < 30; ++id)
        EXPECT_NEAR(other.controller->getParamNormalized(id), plug.controller->getParamNormalized(id), 1e-12) << id;
    EXPECT_NEAR(other.controller->getParamNormalized(1000), 30.0 / 71.0, 1e-12);
    EXPECT_NEAR(other.plain(6), 1200.0, 1e-6);
    EXPECT_EQ(save(other), saved);
}

}  // namespace
