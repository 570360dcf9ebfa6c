// The editor view without a display: its size rule, what it answers the host,
// and the editor's edits as the host sees them (a recording component
// handler, a frame that records resize requests and a run loop that counts
// its registrations).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3/brunmoor_vst3_plug_view.h"
#include "component_fixture.h"
#include "vst3_test_host.h"

namespace {

using namespace vst3test;
using brunmoor::vst3::BrunmoorVst3PlugView;
namespace pl = brunmoor::plugin;

// Owner::latencySamples reads this id as a switch: a plain value of 0.5 or more gives a latency of
// 0. It shows up as "b13 p13" in the call strings below.
constexpr Vst::ParamID kZeroLatency = 13;

// Counts live registrations; registering always succeeds.
class CountingRunLoop : public Linux::IRunLoop {
public:
    // Gives out the loop with one reference added, so whoever asked must release it; the
    // attachment test reads refs afterwards to see that this was done.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Linux::IRunLoop_iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is only kept for the tests to read. Reaching zero deletes nothing, because the
    // loop lives on the test's stack.
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    // The arguments are ignored: handlers and timers hold registrations minus removals, so a count
    // of zero means balanced calls, not that nobody registered.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        ++handlers;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override {
        --handlers;
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override {
        ++timers;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override {
        --timers;
        return kResultOk;
    }
    int refs = 1;
    int handlers = 0;
    int timers = 0;
};

// The component's side, over a real instance.
class Owner : public brunmoor::vst3::PlugViewOwner {
public:
    // The history is reset after prepare, so a later undo() that returns true can be put down to
    // an edit the test itself made.
    Owner() {
        instance.prepare(48000.0);
        instance.resetUndoHistory();
    }
    // Counts without deleting, since the owner is a member of the fixture. TearDown expects the
    // count back at the starting 1.
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    pl::BrunmoorPluginInstance& pluginInstance() override { return instance; }
    // With withHandler off this returns null, which stands for a host that has not set a component
    // handler.
    Vst::IComponentHandler* hostHandler() override { return withHandler ? &handler : nullptr; }
    FUnknown* hostContext() override { return context; }
    // The latency follows the instance's current parameter value on each call, so switching
    // parameter 13 changes the answer at once, whichever path set it. A negative engine figure is
    // raised to 0.
    int32 latencySamples() override {
        if (instance.plainValue(kZeroLatency) >= 0.5) return 0;
        return std::max(0, instance.engine_.latencySamples());
    }
    // Takes a normalised value, while the editor's setPlainParam callback takes a plain one; the
    // conversion has to happen before this call.
    void applyEditorValue(Vst::ParamID id, double n) override { instance.setNormalizedParam(id, n); }
    // Reports each parameter as its own begin, perform, end triple in id order. With thirty
    // parameters that makes 90 recorded calls, the figure the latency test builds on.
    void syncAllParamsToHost() override {
        for (unsigned id = 0; id < pl::kNumParams; ++id) {
            handler.beginEdit(id);
            handler.performEdit(id, pl::plainToNormalized(pl::getParameterMetadata()[id], instance.plainValue(id)));
            handler.endEdit(id);
        }
    }
    void setProgramNormalized(double n) override { program = n; }

    pl::BrunmoorPluginInstance instance;
    RecordingHandler handler;
    bool withHandler = true;
    // A second place for the view to find a run loop when the frame offers none.
    FUnknown* context = nullptr;
    double program = 0.0;
    int refs = 1;
};

// A frame that records resize requests; it may refuse them, answer with
// onSize as hosts do, or ask for another resize from inside.
class RecordingFrame : public IPlugFrame {
public:
    // The frame answers for itself without counting, but a run loop request is forwarded, so the
    // reference is counted on the loop. While runLoop is null, the request ends in kNoInterface
    // like an unknown interface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IPlugFrame_iid)) {
            *obj = this;
            return kResultOk;
        }
        if (runLoop != nullptr && sameId(iid, Linux::IRunLoop_iid)) {
            return runLoop->queryInterface(iid, obj);
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Fixed answers: the frame is a fixture member and its lifetime does not depend on references.
    uint32 PLUGIN_API addRef() override { return 2; }
    uint32 PLUGIN_API release() override { return 1; }
    // The view's size is read before the frame answers, so sizesSeenDuring[i] shows what the view
    // claimed while requests[i] was pending. The nested action runs next, still inside the call. A
    // refusal returns without onSize, leaving it to the view to restore its old size.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        requests.push_back(*r);
        ViewRect during;
        view->getSize(&during);
        sizesSeenDuring.push_back(during);
        if (nested) nested();
        if (refuse) return kResultFalse;
        view->onSize(r);
        return kResultTrue;
    }
    std::vector<ViewRect> requests;
    std::vector<ViewRect> sizesSeenDuring;
    std::function<void()> nested;
    bool refuse = false;
    Linux::IRunLoop* runLoop = nullptr;
};

// A test calls make() to get its view, and the fixture then owns that one reference. The view is
// released in TearDown, before the owner and frame it points to are destroyed.
struct ViewFixture : ::testing::Test {
    BrunmoorVst3PlugView* make() {
        view = new BrunmoorVst3PlugView(owner);
        view->setFrame(&frame);
        return view;
    }
    void TearDown() override {
        if (view != nullptr) view->release();
        EXPECT_EQ(owner.refs, 1) << "the view releases the component it holds";
    }
    ViewRect size() {
        ViewRect r;
        view->getSize(&r);
        return r;
    }
    // Writes each call as its kind letter and id, or the flags for a restart, followed by a space.
    // A restart with flag value 8 after an edit of id 2 reads "b2 p2 e2 r8 ", trailing space
    // included.
    std::string calls() const {
        std::string s;
        for (const auto& c : owner.handler.calls) {
            s += c.kind;
            s += c.kind == 'r' ? std::to_string(c.flags) : std::to_string(c.id);
            s += ' ';
        }
        return s;
    }

    Owner owner;
    RecordingFrame frame;
    BrunmoorVst3PlugView* view = nullptr;
};

// The unscaled panel is 1080 by 720, so 1.25 gives 1350 by 900. Finite values are held between
// 0.75 and 2: 0.1 ends at 810 by 540 and 9 at 2160 by 1440. Infinity is not treated as a large
// value; like NaN it falls back to scale 1.
TEST_F(ViewFixture, TheStoredScaleSizesTheNewViewWithinItsBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float stored;
        int width, height;
    } cases[] = {{1.0f, 1080, 720}, {1.25f, 1350, 900}, {nan, 1080, 720}, {0.1f, 810, 540},
                 {9.0f, 2160, 1440}, {std::numeric_limits<float>::infinity(), 1080, 720}};
    for (const auto& c : cases) {
        // Stored before the view is built, because the size is checked with no frame set and no
        // window attached.
        owner.instance.uiScale_.store(c.stored);
        BrunmoorVst3PlugView* v = new BrunmoorVst3PlugView(owner);
        ViewRect r;
        EXPECT_EQ(v->getSize(&r), kResultOk);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, c.width) << c.stored;
        EXPECT_EQ(r.bottom, c.height) << c.stored;
        // These views are released here; the fixture's own pointer stays null, so TearDown just
        // checks the owner's count.
        v->release();
    }
}

TEST_F(ViewFixture, HostSizesKeepTheDesignAspectWithinTheZoomRange) {
    make();
    // The offered size is 1600 by 1000, ratios of 1.4815 and 1.3889 to the design. The expected
    // result matches their mean, 1.4352: 1550 wide and 1033 high. The origin is kept, so right is
    // 10 + 1550 and bottom 20 + 1033.
    ViewRect r(10, 20, 1610, 1020);
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 1560);
    EXPECT_EQ(r.bottom, 1053);

    // The third rectangle starts at (5, 5) and must come back as 1350 by 900, so the view keeps
    // the extent and drops the position. Zero and negative extents end at the smallest size.
    const struct {
        ViewRect in;
        int width, height;
    } cases[] = {{ViewRect(0, 0, 4000, 4000), 2160, 1440},
                 {ViewRect(0, 0, 0, 0), 810, 540},
                 {ViewRect(5, 5, 1355, 905), 1350, 900},
                 {ViewRect(0, 0, -500, -500), 810, 540}};
    // Copied by value because onSize takes a pointer to a non-const rectangle.
    for (auto c : cases) {
        ASSERT_EQ(view->onSize(&c.in), kResultOk);
        EXPECT_EQ(size().right, c.width);
        EXPECT_EQ(size().bottom, c.height);
    }
    EXPECT_TRUE(frame.requests.empty()) << "onSize never asks the host for a size";
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

TEST_F(ViewFixture, AnswersOnlyForTheEmbeddedX11WindowType) {
    make();
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultTrue);
    void* obj = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugView_iid, &obj), kResultOk);
    EXPECT_EQ(obj, view);
    // Gives back the reference that queryInterface added; otherwise the release in TearDown would
    // not be the last one and the owner would stay held.
    view->release();
    EXPECT_EQ(view->queryInterface(Vst::IEditController::iid.toTUID(), &obj), kNoInterface);
    // obj still held the view from the earlier query, so this shows that a failed query clears the
    // pointer.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(view->queryInterface(IPlugView_iid, nullptr), kInvalidArgument);
    // Keys go to the host while no text field is open.
    EXPECT_EQ(view->onKeyDown('a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp('a', 0, 0), kResultFalse);
}

TEST_F(ViewFixture, AnAttachmentThatCannotBeMadeLeavesNoEditorAndNoHandler) {
    CountingRunLoop loop;
    // Any non-null value will do here: it has to pass the null check, and no attempt gets as far
    // as a display that could look it up.
    void* parent = reinterpret_cast<void*>(std::uintptr_t{0x400001});
    make();
    // No display answers on this name.
    ASSERT_EQ(setenv("DISPLAY", ":7919", 1), 0);

    EXPECT_EQ(view->attached(parent, kPlatformTypeNSView), kInvalidArgument);
    EXPECT_EQ(view->attached(parent, nullptr), kInvalidArgument);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    // Neither source has a loop yet: frame.runLoop and owner.context are both null. Valid
    // arguments with an unusable host give kResultFalse, not kInvalidArgument.
    EXPECT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultFalse) << "no run loop";
    EXPECT_FALSE(view->hasEditor());

    frame.runLoop = &loop;  // from the frame
    EXPECT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultFalse) << "no display";
    // Cleared so that the next attempt can find the loop only through the host context.
    frame.runLoop = nullptr;
    owner.context = &loop;  // from the host context of initialize
    EXPECT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultFalse) << "no display";
    EXPECT_FALSE(view->hasEditor());
    EXPECT_EQ(loop.handlers, 0);
    EXPECT_EQ(loop.timers, 0);
    EXPECT_EQ(loop.refs, 1) << "the run loop is released";
    EXPECT_EQ(view->removed(), kResultOk) << "removed without an editor";
    unsetenv("DISPLAY");
}

TEST_F(ViewFixture, AKnobDragIsOneHostGestureAndOneUndoStep) {
    make();
    auto cb = view->makeHostCallbacks();
    cb.beginEdit(2);
    for (double v : {10.0, 12.0, 14.5}) cb.setPlainParam(2, v);
    cb.endEdit(2);
    EXPECT_EQ(calls(), "b2 p2 p2 p2 e2 ");
    // Index 0 is the begin, so index 3 is the third perform, and it must carry the last value of
    // the drag in normalised form.
    EXPECT_DOUBLE_EQ(owner.handler.calls[3].value,
                     pl::plainToNormalized(pl::getParameterMetadata()[2], 14.5));
    EXPECT_DOUBLE_EQ(owner.instance.plainValue(2), 14.5);
    EXPECT_TRUE(owner.instance.undo());
    EXPECT_FALSE(owner.instance.undo()) << "one undo step for the whole drag";

    owner.withHandler = false;  // no handler: the value still changes
    cb.setPlainParam(2, 3.0);
    EXPECT_DOUBLE_EQ(owner.instance.plainValue(2), 3.0);
}

TEST_F(ViewFixture, EditsOutsideTheThirtyParametersNeverReachTheHost) {
    make();
    auto cb = view->makeHostCallbacks();
    // Valid ids run from 0 to 29, so 30 is the first one outside; the largest unsigned value would
    // expose a check done after a signed conversion.
    for (unsigned id : {30u, 1000u, 0xFFFFFFFFu}) {
        cb.beginEdit(id);
        cb.setPlainParam(id, 5.0);
        cb.endEdit(id);
    }
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(owner.program, 0.0);
    EXPECT_FALSE(owner.instance.undo());
}

TEST_F(ViewFixture, ZeroLatencyLiveFromTheEditorRestartsTheHostAfterTheEdit) {
    make();
    // The test needs a latency to start from; if it were already 0, switching would change nothing
    // and no restart would be due.
    ASSERT_GT(owner.latencySamples(), 0);
    auto cb = view->makeHostCallbacks();
    cb.beginEdit(kZeroLatency);
    cb.setPlainParam(kZeroLatency, 1.0);
    cb.endEdit(kZeroLatency);
    // The restart, flag 8 for a changed latency, comes after the value has been performed but
    // before the gesture is closed.
    EXPECT_EQ(calls(), "b13 p13 r8 e13 ");
    EXPECT_EQ(owner.handler.calls[1].value, 1.0);
    EXPECT_EQ(owner.latencySamples(), 0);
}

TEST_F(ViewFixture, StateChangesMadeInsideTheEditorReportANewLatencyOnce) {
    make();
    auto cb = view->makeHostCallbacks();
    // Undo, A/B, a user preset or Paste switch Zero-Latency Live behind the host's back.
    owner.instance.setNormalizedParam(kZeroLatency, 1.0);
    cb.syncAllParamsToHost();
    // Thirty triples make 90 calls, and the single restart is the 91st. The parameter was set
    // directly on the instance, so setting it recorded nothing.
    ASSERT_EQ(owner.handler.calls.size(), 91u);
    EXPECT_EQ(owner.handler.restarts(), std::vector<int32>{Vst::kLatencyChanged});
    owner.handler.calls.clear();
    cb.syncAllParamsToHost();
    EXPECT_TRUE(owner.handler.restarts().empty()) << "the latency was already reported";
}

TEST_F(ViewFixture, APresetChosenInTheEditorSetsTheProgramAndTellsTheHostEveryValue) {
    make();
    auto cb = view->makeHostCallbacks();
    cb.loadPreset(5);
    // The program travels normalised: index 5 over a last index of 71 is about 0.0704.
    EXPECT_DOUBLE_EQ(owner.program, 5.0 / 71.0);
    std::string expected;
    for (int id = 0; id < 30; ++id)
        expected += "b" + std::to_string(id) + " p" + std::to_string(id) + " e" + std::to_string(id) + " ";
    // Only the beginning is compared, so a latency restart after the thirty triples does not fail
    // the test.
    EXPECT_EQ(calls().substr(0, expected.size()), expected);
    EXPECT_TRUE(owner.instance.undo()) << "the load is one undo step";
}

TEST_F(ViewFixture, ZoomChangesResizeTheHostFrameOnce) {
    make();
    auto cb = view->makeHostCallbacks();

    // Accepted: the host sees the new size from inside resizeView, then onSize.
    cb.requestHostResize(1350, 900, 1.25f);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].right, 1350);
    EXPECT_EQ(frame.requests[0].bottom, 900);
    EXPECT_EQ(frame.sizesSeenDuring[0].right, 1350);
    EXPECT_EQ(size().right, 1350);

    // A request arriving while another is handled is dropped.
    frame.nested = [&] { cb.requestHostResize(2160, 1440, 2.0f); };
    cb.requestHostResize(1620, 1080, 1.5f);
    // Two requests in total, the earlier one and the outer one. If the inner call got through, the
    // frame would record it and run the nested action again.
    EXPECT_EQ(frame.requests.size(), 2u);
    EXPECT_EQ(size().right, 1620);
    frame.nested = nullptr;

    // Refused: the old size comes back.
    frame.refuse = true;
    cb.requestHostResize(810, 540, 0.75f);
    EXPECT_EQ(frame.requests.size(), 3u);
    // The view takes the new size before it asks, so the frame sees 810 during the call; the
    // refusal then brings back 1620 by 1080.
    EXPECT_EQ(frame.sizesSeenDuring[2].right, 810);
    EXPECT_EQ(size().right, 1620);
    EXPECT_EQ(size().bottom, 1080);

    // Without a frame the view just takes the size.
    view->setFrame(nullptr);
    cb.requestHostResize(810, 540, 0.75f);
    EXPECT_EQ(size().right, 810);
    EXPECT_EQ(frame.requests.size(), 3u);
}

// Through the loaded bundle, as a host asks for it.
TEST(Vst3EditorView, TheComponentGivesAnEditorViewThatKeepsItAlive) {
    // Declared outside the inner scope so the library stays loaded until both views, whose code
    // lives in it, have been released.
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    IPlugView* named = nullptr;
    IPlugView* unnamed = nullptr;
    {
        Plugin plug(mod);
        ASSERT_TRUE(plug.ok());
        ASSERT_TRUE(plug.start());
        // An unknown view name gives null, while a null name is accepted as a request for the
        // editor.
        EXPECT_EQ(plug.controller->createView("other"), nullptr);
        named = plug.controller->createView(Vst::ViewType::kEditor);
        unnamed = plug.controller->createView(nullptr);
    }  // the host lets go of the component before the views
    ASSERT_NE(named, nullptr);
    ASSERT_NE(unnamed, nullptr);
    ViewRect r;
    EXPECT_EQ(named->getSize(&r), kResultOk);
    EXPECT_EQ(r.right, 1080);
    EXPECT_EQ(r.bottom, 720);
    EXPECT_EQ(named->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(named->release(), 0u);
    EXPECT_EQ(unnamed->release(), 0u);  // the last one frees the component
}

}  // namespace
