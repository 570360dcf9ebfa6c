// ctest-labels: editor
// The default bindings between the editor and a real plug-in instance.

#include "ui/editor_host_callbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/gesture_mailboxes.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::plugin::getParameterMetadata;
using brunmoor::ui::EditorHostCallbacks;
using brunmoor::ui::makeDefaultCallbacks;
namespace param = brunmoor::plugin::param;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The tests share one instance, so whatever a test changes is seen by the next one unless SetUp or
// the test itself puts it back.
class DefaultCallbacks : public ::testing::Test {
protected:
    // One instance for the suite: construction fits the tank references.
    static void SetUpTestSuite() { shared_ = new BrunmoorPluginInstance(); }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    // Order matters: the preset is loaded first, then the undo history, the edited flag and the
    // waiting gestures are cleared, so nothing the load or an earlier test left behind reaches the
    // test. The collected gestures are dropped on purpose.
    void SetUp() override {
        inst().loadPreset(0, false);
        inst().resetUndoHistory();
        inst().presetDirty_.store(false);
        inst().collectPendingGestures();
        cb_ = makeDefaultCallbacks(inst());
    }
    static BrunmoorPluginInstance& inst() { return *shared_; }

    EditorHostCallbacks cb_;
    // Null except while the suite runs; inst() dereferences it unchecked, so it may be used only
    // between suite set-up and tear-down.
    static inline BrunmoorPluginInstance* shared_ = nullptr;
};

TEST_F(DefaultCallbacks, BindFourteenCallbacksAndLeaveTheOwnersThreeEmpty) {
    EXPECT_EQ(cb_.pluginInstance, &inst());
    EXPECT_TRUE(cb_.getPlainParam && cb_.beginEdit && cb_.setPlainParam && cb_.endEdit && cb_.getCurrentPreset &&
                cb_.loadPreset && cb_.getUiScale && cb_.setUiScale && cb_.captureTelemetry && cb_.onPluck &&
                cb_.onBow && cb_.onFingerDamp && cb_.onMovePickups && cb_.onSpringCrash);
    EXPECT_FALSE(cb_.syncAllParamsToHost);
    EXPECT_FALSE(cb_.requestHostResize);
    EXPECT_FALSE(cb_.onUiLanguageChanged);
}

TEST_F(DefaultCallbacks, ValuesPassTheParameterTableBeforeTheyAreStored) {
    const auto& meta = getParameterMetadata();
    struct Case {
        unsigned id;
        double input;
        double stored;
    };
    // Values that are not finite become the default, so positive infinity does not end at the
    // maximum. Finite values outside the range stop at the nearest end, as 1e9 does at the maximum
    // for DRIVE.
    const Case cases[] = {
        {param::kDrive, kNaN, meta[param::kDrive].defaultValue},
        {param::kDrive, kInf, meta[param::kDrive].defaultValue},
        {param::kDrive, 1e9, meta[param::kDrive].max},
        {param::kDrive, -1e9, meta[param::kDrive].min},
        {param::kRoutingMode, 1.5, 2.0},  // clamped first, then rounded half away from zero
        {param::kRoutingMode, 0.49, 0.0},
        {param::kPreDelaySync, 99.0, meta[param::kPreDelaySync].max},
    };
    for (const Case& c : cases) {
        cb_.setPlainParam(c.id, c.input);
        EXPECT_DOUBLE_EQ(cb_.getPlainParam(c.id), c.stored) << "id " << c.id << " input " << c.input;
    }
}

TEST_F(DefaultCallbacks, AnIdPastTheTableReadsZeroAndWritesNothing) {
    // The valid ids are 0 to 29. The test tries 30, the first one past the table, and ~0u, the
    // largest unsigned value, then compares all thirty values to show that neither write landed in
    // another slot.
    double before[30];
    for (unsigned id = 0; id < 30; ++id) before[id] = cb_.getPlainParam(id);
    EXPECT_EQ(cb_.getPlainParam(30), 0.0);
    EXPECT_EQ(cb_.getPlainParam(~0u), 0.0);
    cb_.setPlainParam(30, 1.0);
    cb_.setPlainParam(~0u, 1.0);
    for (unsigned id = 0; id < 30; ++id) EXPECT_EQ(cb_.getPlainParam(id), before[id]) << id;
    EXPECT_FALSE(inst().presetDirty_.load());
}

TEST_F(DefaultCallbacks, OnlyARealChangeOfAPresetValueMarksThePresetEdited) {
    struct Case {
        unsigned id;
        double delta;
        bool dirty;
    };
    // Each delta is added to the value the previous row left, and the flag is cleared before each
    // write. A move of 0.9e-9 counts as no change, so rounding noise does not mark the preset
    // edited.
    const Case cases[] = {
        {param::kDrive, 0.5, true},
        {param::kDrive, 0.9e-9, false},
        {param::kDrive, 0.0, false},
        {param::kBypass, 1.0, false},  // bypass is not part of the preset
    };
    for (const Case& c : cases) {
        inst().presetDirty_.store(false);
        cb_.setPlainParam(c.id, cb_.getPlainParam(c.id) + c.delta);
        EXPECT_EQ(inst().presetDirty_.load(), c.dirty) << "id " << c.id << " delta " << c.delta;
    }
}

TEST_F(DefaultCallbacks, TheCrashTriggerStrikesOnceOnItsRisingEdgeAndNeverEditsThePreset) {
    ASSERT_EQ(cb_.getPlainParam(param::kSpringCrash), 0.0);
    cb_.setPlainParam(param::kSpringCrash, 1.0);
    // Collecting takes the waiting strike out of the mailbox. Each later collection therefore
    // reports only what arrived since the one before, and that is how the held and released cases
    // can be told apart from the first strike.
    auto first = inst().collectPendingGestures();
    ASSERT_TRUE(first.crash.has_value());
    EXPECT_FLOAT_EQ(first.crash->strength, 1.1f);

    cb_.setPlainParam(param::kSpringCrash, 1.0);  // still held: no new strike
    EXPECT_FALSE(inst().collectPendingGestures().crash.has_value());
    cb_.setPlainParam(param::kSpringCrash, 0.0);  // released: none either
    EXPECT_FALSE(inst().collectPendingGestures().crash.has_value());
    cb_.setPlainParam(param::kSpringCrash, kNaN);  // the default (off): none
    EXPECT_FALSE(inst().collectPendingGestures().crash.has_value());
    EXPECT_FALSE(inst().presetDirty_.load());
}

TEST_F(DefaultCallbacks, TheCrashButtonStrikesHarderThanTheParameter) {
    // The button calls its own callback without going through the trigger parameter, so its
    // strength is 1.15 where the parameter's rising edge gives 1.1.
    cb_.onSpringCrash();
    auto g = inst().collectPendingGestures();
    ASSERT_TRUE(g.crash.has_value());
    EXPECT_FLOAT_EQ(g.crash->strength, 1.15f);
}

TEST_F(DefaultCallbacks, TheScaleIsStoredAndReadWithinItsRange) {
    struct Case {
        float set;
        float read;
    };
    // The range is 0.75 to 2. Finite values are clamped to it, so 0.5 and 0.0 become 0.75 and 3.0
    // becomes 2.0, while NaN and infinities fall back to 1.0.
    const Case cases[] = {{1.25f, 1.25f}, {0.5f, 0.75f}, {3.0f, 2.0f}, {NAN, 1.0f}, {-INFINITY, 1.0f}, {0.0f, 0.75f}};
    for (const Case& c : cases) {
        cb_.setUiScale(c.set);
        EXPECT_FLOAT_EQ(inst().uiScale_.load(), c.read) << c.set;
        EXPECT_FLOAT_EQ(cb_.getUiScale(), c.read) << c.set;
    }
    // A value stored by someone else (an old host state) is read sanitised.
    inst().uiScale_.store(INFINITY);
    EXPECT_FLOAT_EQ(cb_.getUiScale(), 1.0f);
    inst().uiScale_.store(9.0f);
    EXPECT_FLOAT_EQ(cb_.getUiScale(), 2.0f);
    // SetUp has no step of its own for the scale, so the shared instance gets its ordinary value
    // back here.
    inst().uiScale_.store(1.0f);
}

TEST_F(DefaultCallbacks, TheCurrentPresetIsAFactoryIndex) {
    // The indices run from 0 to 71. A stored 99 reads as 71 and a stored -4 as 0, so a caller can
    // index the factory list with the result.
    inst().currentPreset_.store(99);
    EXPECT_EQ(cb_.getCurrentPreset(), 71);
    inst().currentPreset_.store(-4);
    EXPECT_EQ(cb_.getCurrentPreset(), 0);
    cb_.loadPreset(5);
    EXPECT_EQ(cb_.getCurrentPreset(), 5);
    // The undo fields are read under the state mutex, which stays held until the test ends;
    // callbacks that may need the mutex have to run before this line.
    std::lock_guard lock(inst().stateMutex_);
    EXPECT_NE(inst().undoIndex_, inst().undoBase_) << "selecting a preset is one undo step";
}

TEST_F(DefaultCallbacks, BeginEditOpensAnUndoStepAndEndEditDoesNothing) {
    // Takes the lock for the length of one read and releases it on return, so no lock is held
    // while the edit callbacks run.
    const auto undoIndex = [&] {
        std::lock_guard lock(inst().stateMutex_);
        return inst().undoIndex_;
    };
    const int before = undoIndex();
    cb_.beginEdit(param::kDrive);
    const int after = undoIndex();
    EXPECT_NE(after, before);
    cb_.endEdit(param::kDrive);
    EXPECT_EQ(undoIndex(), after);
}

TEST_F(DefaultCallbacks, CanvasGesturesReachTheMailboxesClamped) {
    // The mailboxes as the editor wrote them (the audio side narrows them to
    // the tank's own limits when it takes them).
    cb_.onPluck(-1.0, 2.0, 5.0);
    // The pluck is read back from a single packed value, so its position is compared within 1e-4.
    // Both coordinates were outside the range and end at its limits, 0.02 and 0.98.
    const auto pluck = brunmoor::plugin::gesture::unpackPluck(inst().pluckMailbox_.load());
    ASSERT_TRUE(pluck.has_value());
    EXPECT_NEAR(pluck->x, 0.02f, 1e-4);
    EXPECT_NEAR(pluck->y, 0.98f, 1e-4);
    EXPECT_FLOAT_EQ(pluck->velocity, 5.0f);  // the strength is not clamped

    cb_.onBow(true, 0.3, 1e300);
    // The 0.9, 0.9 given with the release is ignored. The position stays at 0.3 and 0.98, the
    // latter being the limit the earlier 1e300 was clamped to.
    cb_.onBow(false, 0.9, 0.9);  // a release keeps the last position
    EXPECT_TRUE(inst().bowDirty_.load());
    EXPECT_FALSE(inst().bowActive_.load());
    EXPECT_FLOAT_EQ(inst().bowX_.load(), 0.3f);
    EXPECT_FLOAT_EQ(inst().bowY_.load(), 0.98f);

    // Unlike the bow, the damp takes the position of its release: 0.0 is clamped to 0.02 and 0.6
    // is stored as it is.
    cb_.onFingerDamp(false, 0.0, 0.6);  // a release still stores its position
    EXPECT_TRUE(inst().dampDirty_.load());
    EXPECT_FALSE(inst().dampActive_.load());
    EXPECT_FLOAT_EQ(inst().dampX_.load(), 0.02f);
    EXPECT_FLOAT_EQ(inst().dampY_.load(), 0.6f);
}

TEST_F(DefaultCallbacks, TelemetryShowsTheRequestedPickupsBeforeTheAudioThreadRuns) {
    cb_.onMovePickups(0.0, 0.5, 1.0, kNaN);
    brunmoor::dsp::MetalVisualTelemetry t;
    // An impossible value is put in first, so the check below can pass only if the capture really
    // overwrote it. Pickups have a narrower range than the other gestures: 0.0 becomes 0.05 and
    // 1.0 becomes 0.95, while NaN must come out as some finite number.
    t.pickXL = -7.0f;
    cb_.captureTelemetry(t);
    EXPECT_FLOAT_EQ(t.pickXL, 0.05f);
    EXPECT_FLOAT_EQ(t.pickYL, 0.5f);
    EXPECT_FLOAT_EQ(t.pickXR, 0.95f);
    EXPECT_TRUE(std::isfinite(t.pickYR));
    EXPECT_TRUE(std::isfinite(t.bPlusSagVolts));
}

TEST_F(DefaultCallbacks, ACopiedRecordOutlivesTheOriginal) {
    auto original = std::make_unique<EditorHostCallbacks>(makeDefaultCallbacks(inst()));
    // The callbacks may refer to the instance but not to the record that held them; otherwise the
    // copy would use a destroyed object after the reset below.
    const EditorHostCallbacks copy = *original;
    original.reset();
    copy.setPlainParam(param::kDrive, 3.0);
    EXPECT_DOUBLE_EQ(copy.getPlainParam(param::kDrive), 3.0);
}

}  // namespace
