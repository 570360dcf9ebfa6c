#pragma once
// The root of the editor's view tree: the 1080 x 720 design panel at a zoom
// of 0.75..2, drawn by the panel renderer, with the visualiser canvas, the
// overlay, the preset browser and the inline value field above it (in that
// order, bottom to top). It owns the editor's state, keeps its own copy of the
// owner's callbacks and is the one place the zoom changes.
//
// Main thread only. The owner (the facade) attaches it to a window, runs its
// frames while attached and tears it down in order (see prepareForTeardown).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/metal_visual_telemetry.h"
#include "platform/graphics/image.h"
#include "platform/window/view.h"
#include "ui/editor_flavor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/editor_scale.h"
#include "ui/knob_sprite_cache.h"
#include "ui/panel_backing.h"
#include "ui/panel_renderer.h"
#include "ui/panel_snapshot.h"
#include "ui/visualiser/visualiser_pipeline.h"

namespace brunmoor::ui {

class VisualiserCanvasView;
class HudOverlayView;
class PresetBrowserView;
class InlineValueField;

// Design rectangles of the subviews (multiplied by the zoom for their frames).
inline constexpr platform::RectF kCanvasDesignRect{18.0f, 88.0f, 1044.0f, 322.0f};
inline constexpr platform::RectF kBrowserDesignRect{80.0f, 52.0f, 920.0f, 624.0f};
inline constexpr platform::RectF kInlineFieldInitialRect{0.0f, 0.0f, 74.0f, 22.0f};

// The guide text while a file is dragged over the editor.
inline constexpr const char* kFileDropPromptEnglish = "Drop a .ovxpreset file here to load it as your preset.";
inline constexpr const char* kFileDropPromptKorean = ".ovxpreset 파일을 여기에 놓으면 프리셋으로 불러옵니다.";
// Only this extension (exactly, in this case) is loaded from a drop.
inline constexpr std::string_view kDroppedPresetExtension = ".ovxpreset";

// The online manual, opened when no manual file is installed.
inline constexpr const char* kOnlineManualBase = "https://orvalis-audio.example/";

// What the editor needs from its surroundings besides the owner's callbacks;
// every member may be left empty (tests and headless runs).
struct RootEditorServices {
    // Monotonic seconds (the frame clock). Empty: the monotonic clock.
    std::function<double()> clock;
    // Opens a file path or a web address; true when the request was handed
    // over. Empty: the desktop's opener (xdg-open, no shell).
    std::function<bool(const std::string& target)> openExternal;
};

class RootEditorView : public platform::View {
public:
    RootEditorView(const EditorHostCallbacks& callbacks, float initialScale, EditorFlavor flavor,
                   RootEditorServices services = {});
    ~RootEditorView() override;

    EditorFlavor flavor() const { return flavor_; }
    const EditorHostCallbacks& callbacks() const { return cb_; }

    // ---- zoom ----
    float uiScale() const { return uiScale_; }
    // The one way the zoom changes: the scale of the mean of both axes (so the
    // view keeps its 3:2 shape), stored through setUiScale, the view and its
    // subviews resized; the host is asked to follow only when notifyHost.
    void applyLogicalSize(int width, int height, bool notifyHost);
    // A trackpad pinch: resizes when it moves the zoom by more than 0.004.
    void magnify(const platform::PinchEvent& event) override;

    // ---- frames ----
    // One display frame: copies the telemetry, runs the visualiser (the canvas
    // shows its newest finished picture) and marks for redraw only the parts
    // of the panel whose look changed. Nothing while paused.
    void tick();
    // On a window's pixels the panel is copied from a picture kept between
    // frames, brought up to date where it changed; elsewhere it is drawn.
    void draw(platform::Canvas& canvas) override;
    // Reads the values the panel shows and marks what changed for redraw.
    void viewWillDraw() override { refreshPanel(); }
    // The backdrop covers every pixel: the window need not clear first.
    bool isOpaque() const override { return true; }
    // The panel in design units into any canvas (renders, snapshots), with an
    // optional picture of the visualiser in its area.
    void drawPanelInDesignSpace(platform::Canvas& canvas, const platform::Image* visualiser = nullptr);
    // The values the next frame draws.
    PanelSnapshot currentSnapshot() const;
    // Pixels of the kept panel picture the last frame redrew.
    long long lastPanelPixelsRedrawn() const { return backing_.lastRedrawnPixels(); }

    // ---- off-screen renders (offscreen_renders.cpp) ----
    // The panel at twice the design size (2160 x 1440) with a fresh visualiser
    // picture whose hold markers sit above the bars, as a PNG written
    // atomically. False for an empty path or any failure.
    bool exportOffscreenRetinaPng(const std::string& path);
    // The manual's three screenshots into `folder` (created with its parents):
    // the panel, the language menu with the help card of a knob (in English
    // whatever the preference, which is left unchanged), and the save drawer.
    // False when any of them could not be written; nothing more after a
    // failed panel picture.
    bool exportManualShowcasePngs(const std::string& folder);
    // The live editor with what it shows above the panel (value field, menus,
    // card, browser and its text fields) into a canvas whose user space is the
    // view's bounds in points.
    void drawLiveCompositeWithOverlays(platform::Canvas& canvas);
    bool isOffscreenShowcase() const { return isOffscreenShowcase_ != 0; }

    // ---- window and focus ----
    // Before the view leaves its window (or gets one): leaving ends any drag
    // or scroll edit and frees the pointer.
    void viewWillMoveToWindow(bool hasNewWindow);
    // Frames run only while the view has a window.
    void viewDidMoveToWindow(bool hasWindow);
    bool isAttached() const { return attached_; }
    // The application or any window lost the keyboard focus.
    void focusLost() override;
    // Ends every gesture and gives the pointer back; the first step of
    // detaching and destroying.
    void prepareForTeardown();

    // ---- knob drags (the input handlers drive them) ----
    void beginKnobDrag(int knobIdx, bool fine);
    void endActiveDrag();
    // Closes an open scroll-wheel edit group with its endEdit.
    void endScrollEdit();
    void releasePointerLockIfNeeded();
    bool isPointerLocked() const { return pointerLocked_; }
    int activeKnob() const { return activeKnobIdx_; }
    bool isResizingCorner() const { return resizingCorner_; }
    // The parameter an open scroll edit group belongs to, or -1.
    int openScrollEditParam() const {
        return activeScrollParamId_ == kNoScrollParam ? -1 : static_cast<int>(activeScrollParamId_);
    }

    // ---- pointer and wheel input (root_editor_view_input.cpp) ----
    void mouseDown(const platform::MouseEvent& event) override;
    void mouseDragged(const platform::MouseEvent& event) override;
    void mouseUp(const platform::MouseEvent& event) override;
    void scrollWheel(const platform::WheelEvent& event) override;
    void mouseMoved(const platform::MouseEvent& event) override;
    void mouseExited(const platform::MouseEvent& event) override;
    int hoveredKnob() const { return hoveredKnobIdx_; }

    // ---- preset file drop ----
    // Any file drag is accepted (its paths are known only at the drop): the
    // drop highlight and the prompt show. Leaving removes the highlight; the
    // prompt stays until something replaces it.
    bool fileDragEntered(const platform::FileDragEvent& event) override;
    void fileDragExited() override;
    // Loads the first path when it is a regular file named *.ovxpreset that
    // the instance accepts, tells the host every value, and names it in the
    // guide bar. Anything else changes nothing and gives false.
    bool performFileDrop(const platform::FileDropEvent& event) override;
    bool isFileDragOver() const { return isFileDragOver_; }
    // One complete edit of a parameter (begin, set, end) and a redraw.
    void setToggleOrEnumParam(unsigned id, double plain);
    // Closes a scroll edit group whose last step is older than its window.
    void closeStaleScrollEdit();

    // ---- inline value entry ----
    void openInlineEditorForKnob(int knobIdx);
    // Applies the field's text when it parses; closes the field either way.
    void commitInlineNumericEntry();
    // Closes the field without applying.
    void cancelInlineNumericEntry();
    int editingKnob() const { return editingKnobIdx_; }

    // ---- tank gestures (the canvas forwards its pointer events here) ----
    void handleCanvasMouse(const platform::MouseEvent& event, int phase);
    int canvasGesture() const { return canvasGesture_; }

    // ---- overlay, menus and guide text ----
    void refreshHudOverlay();
    const std::string& guideText() const { return hoverHelpText_; }
    void setGuideText(std::string text);
    bool zoomMenuOpen() const { return zoomMenuOpen_; }
    bool langMenuOpen() const { return langMenuOpen_; }
    bool helpMenuOpen() const { return helpMenuOpen_; }
    void setMenusOpen(bool zoom, bool lang, bool help);
    // The manual row of the help menu.
    void openManual();

    VisualiserCanvasView& canvasView() { return *canvasView_; }
    HudOverlayView& overlayView() { return *overlayView_; }
    PresetBrowserView& browserView() { return *browserView_; }
    InlineValueField& inlineField() { return *inlineField_; }
    const dsp::MetalVisualTelemetry& telemetry() const { return telemetry_; }
    // The meters' peak holds, advanced by the visualiser every frame.
    const PeakHoldState& peakHolds() const { return visualiser_.holds(); }

private:
    void setupSubviews();
    void installOverlayActions();
    void installBrowserActions();
    void updateSubviewFrames();
    void runVisualiserFrame();
    void hideBrowser();
    void languageChosen(int lang, bool explicitChoice);
    PanelViewState viewState() const;
    // Reads the snapshot and marks the parts whose look changed since the
    // last one for redraw (all of the view for the first).
    void refreshPanel();
    void drawPanelWith(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* visualiser,
                       KnobPainter* knobs, const PanelArea& area = {});
    double now() const;
    void rightMouseDown(const platform::MouseEvent& event);
    void handleKnobDragEvent(const platform::MouseEvent& event, bool forceFine);
    void knobStageClick(float x, float y, const platform::MouseEvent& event);
    void toolbarClick(int button, const platform::MouseEvent& event);
    void toggleParam(unsigned id);
    bool pureCircuitActive() const;
    void flipPopoverHints();
    // The visualiser's 2088 x 644 picture of the current telemetry, rendered
    // now (null without workers).
    std::shared_ptr<const platform::Image> offscreenVisualiserPicture();
    bool composeShowcasePng(const platform::Image& base, const std::string& folder, const char* name,
                            const std::function<void(platform::Canvas&)>& overlay);
    void drawHelpPopoverShowcase(platform::Canvas& canvas);
    void drawSaveDrawerShowcase(platform::Canvas& canvas);

    EditorHostCallbacks cb_;
    EditorFlavor flavor_;
    RootEditorServices services_;
    float uiScale_ = 1.0f;

    // Subviews, owned by the view tree.
    VisualiserCanvasView* canvasView_ = nullptr;
    HudOverlayView* overlayView_ = nullptr;
    PresetBrowserView* browserView_ = nullptr;
    InlineValueField* inlineField_ = nullptr;

    int editingKnobIdx_ = -1;
    int hoveredKnobIdx_ = -1;
    bool zoomMenuOpen_ = false;
    bool helpMenuOpen_ = false;
    bool langMenuOpen_ = false;
    bool hasHoverPoint_ = false;
    float hoverLX_ = 0.0f;
    float hoverLY_ = 0.0f;
    bool isFileDragOver_ = false;
    std::string hoverHelpText_;

    std::shared_ptr<const platform::Image> chassisImage_;
    std::shared_ptr<const platform::Image> knobImage_;
    std::shared_ptr<const platform::Image> tubeImage_;

    dsp::MetalVisualTelemetry telemetry_{};
    // Started at construction on the frame clock; without workers it draws
    // no picture but still keeps the peak holds.
    VisualiserPipeline visualiser_;
    // Serial of the picture the canvas shows (0: none yet).
    std::uint64_t shownSerial_ = 0;

    int activeKnobIdx_ = -1;
    bool activeFineTune_ = false;
    bool pointerLocked_ = false;
    double accumDragPixelsUp_ = 0.0;
    double dragStartNorm_ = 0.0;
    bool resizingCorner_ = false;
    platform::PointF resizeStartScreenPt_{};
    int resizeStartW_ = 0;
    int resizeStartH_ = 0;
    int canvasGesture_ = 0;
    static constexpr unsigned kNoScrollParam = ~0u;
    unsigned activeScrollParamId_ = kNoScrollParam;
    double lastScrollUndoTime_ = 0.0;  // when the open scroll group opened
    double lastScrollStepTime_ = 0.0;  // its last step
    signed char isOffscreenShowcase_ = 0;

    // Pictures of the knobs for pixel canvases.
    KnobSpriteCache knobSprites_;
    bool attached_ = false;
    // The snapshot the next frame shows; what changed since the previous one
    // was marked for redraw when it was read.
    PanelSnapshot shown_;
    bool hasShown_ = false;
    PanelBacking backing_;
};

}  // namespace brunmoor::ui
