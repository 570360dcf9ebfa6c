/*
 * Runs the editor's top-level view: it holds the visualiser canvas, the overlay, the preset
 * browser and the inline value field, and passes what the user does to the host through callbacks.
 * Its actions update members such as uiScale_ or the menu flags, then refresh the overlay and the
 * panel. Each tick takes new telemetry, advances the visualiser and calls refreshPanel, which
 * compares a fresh snapshot with shown_ and marks the differing areas; draw then paints shown_. An
 * edit opened by a knob drag or by scrolling must be closed again, which losing the focus and
 * teardown also do.
 */
#include "ui/root_editor_view.h"

#include <cmath>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/text_engine.h"
#include "platform/window/desktop_opener.h"
#include "platform/window/run_loop.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_language.h"
#include "plugin/ui_prefs.h"
#include "plugin/user_manual.h"
#include "ui/editor_art.h"
#include "ui/hud_overlay_view.h"
#include "ui/i18n/language_pack.h"
#include "ui/inline_value_field.h"
#include "ui/knob_layout.h"
#include "ui/number_text.h"
#include "ui/panel_damage.h"
#include "ui/preset_browser_view.h"
#include "ui/visualiser_canvas_view.h"

namespace brunmoor::ui {
namespace {

namespace param = plugin::param;
using platform::RectF;

// The preferences are loaded first, or the cache might not yet hold the saved choice. The clamp
// keeps a stored value that is out of range from reaching the language pack lookup.
int currentUiLang() {
    plugin::ensureGlobalUiPrefsLoaded();
    return i18n::clampUiLang(plugin::globalUiLanguageCache());
}

const i18n::LanguagePack& currentPack() { return i18n::getLanguagePack(currentUiLang()); }

RectF scaled(const RectF& r, float s) { return {r.x * s, r.y * s, r.w * s, r.h * s}; }

// The reverb-path controls that routing mode 0 leaves out of the signal.
bool silentInPureCircuit(unsigned id) {
    return id == param::kShimmer || id == param::kDecay || id == param::kFeedback || id == param::kPreDelay ||
           id == param::kTailBrightness;
}

constexpr const char* kPureCircuitKnobNoticeEn =
    "ℹ Mode B (Pure Analog Circuit) is active — select Mode A1 (Spring) or Mode A2 (Plate) above to hear reverb "
    "tank controls.";
constexpr const char* kPureCircuitKnobNoticeKo =
    "ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — 리버브 잔향 노브 소리를 들으려면 상단 Mode A1(스프링) 또는 "
    "Mode A2(플레이트)를 선택하세요.";

}  // namespace

// now() reads services_, so services_ must be declared before visualiser_ in the class: members
// are built in declaration order, whatever the order here.
RootEditorView::RootEditorView(const EditorHostCallbacks& callbacks, float initialScale, EditorFlavor flavor,
                               RootEditorServices services)
    : View(editorClassName("OrvalisRootEditorView", flavor)),
      cb_(callbacks),
      flavor_(flavor),
      services_(std::move(services)),
      uiScale_(sanitizeUiScale(initialScale)),
      visualiser_(now()) {
    const PixelSize size = pixelSizeForScale(uiScale_);
    setFrame({0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)});
    hoverHelpText_ = currentPack().readyStatus;
    platform::setTextLanguage(i18n::langCode(currentUiLang()));

    const EditorArt& art = sharedEditorArt();
    chassisImage_ = art.chassis;
    knobImage_ = art.knobCap;
    tubeImage_ = art.tubeEmblem;

    setTracksPointer(true);
    // Preset files dragged onto the panel come here (the drop handlers decide).
    setAcceptsFileDrops(true);
    // The subviews start at their 100 % rectangles; the second call scales them and needs the
    // pointers the first one sets.
    setupSubviews();
    updateSubviewFrames();
}

// Closes an edit still open at the host. If viewWillMoveToWindow has already run the same steps,
// they find nothing left to end.
RootEditorView::~RootEditorView() { prepareForTeardown(); }

double RootEditorView::now() const {
    return services_.clock ? services_.clock() : platform::monotonicClock().nowSeconds();
}

// ---------------------------------------------------------------------------
// Subviews

void RootEditorView::setupSubviews() {
    auto canvas = std::make_unique<VisualiserCanvasView>(flavor_);
    canvas->setFrame(kCanvasDesignRect);
    canvasView_ = &addSubview(std::move(canvas));
    setTracksPointer(true);
    canvasView_->onMouseGesture = [this](const platform::MouseEvent& e, CanvasMousePhase phase) {
        handleCanvasMouse(e, static_cast<int>(phase));
    };

    auto overlay = std::make_unique<HudOverlayView>(flavor_);
    overlay->setFrame(bounds());
    overlayView_ = &addSubview(std::move(overlay));
    installOverlayActions();

    auto browser = std::make_unique<PresetBrowserView>(flavor_);
    browser->setFrame(kBrowserDesignRect);
    browserView_ = &addSubview(std::move(browser));
    installBrowserActions();

    auto field = std::make_unique<InlineValueField>();
    field->setFrame(kInlineFieldInitialRect);
    inlineField_ = &addSubview(std::move(field));
    // Return commits the typed value; Escape closes without applying.
    inlineField_->onAction = [this] { commitInlineNumericEntry(); };
    inlineField_->onCommand = [this](TextFieldCommand command) {
        if (command != TextFieldCommand::Cancel) return false;
        cancelInlineNumericEntry();
        return true;
    };
}

void RootEditorView::installOverlayActions() {
    overlayView_->onSelectZoomScale = [this](float s) {
        zoomMenuOpen_ = false;
        s = sanitizeUiScale(s);
        // The zoom goes through the pixel size: at 1.25 the 920 × 624 panel becomes 1150 × 780,
        // and applyLogicalSize works the scale out again from that. The menu flag is cleared
        // first, so the layout this triggers already shows the menu closed.
        applyLogicalSize(roundToInt(kDesignWidth * static_cast<double>(s)),
                         roundToInt(kDesignHeight * static_cast<double>(s)), true);
        refreshHudOverlay();
        refreshPanel();
    };
    overlayView_->onToggleHints = [this] {
        plugin::ensureGlobalUiPrefsLoaded();
        int& hints = plugin::globalPopoverHintsCache();
        // A value other than 0 counts as on, so 0 becomes 1 and the rest become 0. The overlay is
        // refreshed below because its hover card depends on this value.
        hints = hints != 0 ? 0 : 1;
        plugin::saveGlobalUiPrefsToDisk();
        hoverHelpText_ = hints != 0 ? currentPack().hintsOnToast : currentPack().hintsOffToast;
        refreshHudOverlay();
        refreshPanel();
    };
    overlayView_->onSelectLanguage = [this](int lang) { languageChosen(i18n::clampUiLang(lang), true); };
    overlayView_->onResetAutoLanguage = [this] { languageChosen(i18n::detectSystemUiLang(), false); };
    overlayView_->onOpenManual = [this] { openManual(); };
}

// The cache is written before the language is read again, since currentUiLang and currentPack take
// it from there. explicitChoice records whether the user picked the language or it was detected
// from the system.
void RootEditorView::languageChosen(int lang, bool explicitChoice) {
    plugin::ensureGlobalUiPrefsLoaded();
    plugin::globalUiLanguageCache() = i18n::clampUiLang(lang);
    plugin::globalUiLanguageExplicitCache() = explicitChoice ? 1 : 0;
    plugin::saveGlobalUiPrefsToDisk();
    langMenuOpen_ = false;
    platform::setTextLanguage(i18n::langCode(currentUiLang()));
    hoverHelpText_ = currentPack().readyStatus;
    if (cb_.onUiLanguageChanged) cb_.onUiLanguageChanged();
    refreshHudOverlay();
    refreshPanel();
}

void RootEditorView::installBrowserActions() {
    browserView_->onSelectPreset = [this](int index, bool close) {
        if (cb_.loadPreset) cb_.loadPreset(index);
        if (close) hideBrowser();
        refreshPanel();
    };
    browserView_->onLoadUserPreset = [this](const std::filesystem::path& file, bool close) {
        // The host is synced only after the file has loaded; the browser closes either way when
        // asked to.
        if (cb_.pluginInstance && cb_.pluginInstance->loadUserPresetFile(file) && cb_.syncAllParamsToHost)
            cb_.syncAllParamsToHost();
        if (close) hideBrowser();
        refreshPanel();
    };
    browserView_->onSyncHostAll = [this] {
        if (cb_.syncAllParamsToHost) cb_.syncAllParamsToHost();
        refreshPanel();
    };
    browserView_->onCloseBrowser = [this] {
        hideBrowser();
        refreshPanel();
    };
    // The presets folder opens the way every other outside target does.
    if (services_.openExternal) browserView_->openFolder = services_.openExternal;
}

void RootEditorView::hideBrowser() {
    // Hidden first, because refreshHudOverlay asks the browser whether it is visible.
    browserView_->setHidden(true);
    browserView_->releaseDrawingCaches();
    refreshHudOverlay();
}

// Canvas and browser frames come from the design rectangles times the zoom, not from their current
// frames, so rounding does not add up over many zoom steps.
void RootEditorView::updateSubviewFrames() {
    const float s = uiScale_;
    canvasView_->setFrame(scaled(kCanvasDesignRect, s));
    overlayView_->setFrame(bounds());
    refreshHudOverlay();
    browserView_->setFrame(scaled(kBrowserDesignRect, s));
    // A corner drag lays out on every step: the browser reads the presets
    // folder once, when the drag ends (endActiveDrag).
    if (resizingCorner_) browserView_->setLayoutScale(s);
    else browserView_->updateScaleLayout(s, cb_.getCurrentPreset ? cb_.getCurrentPreset() : 0, cb_.pluginInstance);
    // An open value field has to follow its knob, or it would stay at the old zoom's position. The
    // font grows with it: 9.4 becomes 14.1 at 1.5.
    if (!inlineField_->isHidden() && editingKnobIdx_ >= 0 && editingKnobIdx_ < kKnobCount) {
        const KnobWidgetSpec& knob = getRotaryKnobLayout()[static_cast<std::size_t>(editingKnobIdx_)];
        const UiRect& v = knob.valueRect;
        inlineField_->setFrame({v.x * s, v.y * s, v.w * s, v.h * s});
        inlineField_->setFontSize((knob.compact ? 9.2 : 9.4) * s);
    }
}

// ---------------------------------------------------------------------------
// Zoom

void RootEditorView::applyLogicalSize(int width, int height, bool notifyHost) {
    // Width and height are reduced to one scale and the frame is derived from that scale, so the
    // panel keeps its proportions even if the two do not match; the frame may differ from the size
    // passed in. With notifyHost false the host is not asked to resize.
    const float s = scaleForLogicalSize(width, height);
    const PixelSize size = pixelSizeForScale(s);
    uiScale_ = s;
    if (cb_.setUiScale) cb_.setUiScale(s);
    const RectF f = frame();
    setFrame({f.x, f.y, static_cast<float>(size.width), static_cast<float>(size.height)});
    updateSubviewFrames();
    refreshPanel();
    // Asked last, so that a host which calls back during the request finds the new scale and
    // layout in place.
    if (notifyHost && cb_.requestHostResize) cb_.requestHostResize(size.width, size.height, s);
}

void RootEditorView::magnify(const platform::PinchEvent& event) {
    const std::optional<float> target = pinchTargetScale(uiScale_, event.magnification);
    if (!target) return;
    const PixelSize size = pixelSizeForScale(*target);
    applyLogicalSize(size.width, size.height, true);
    // The text is built after the zoom is applied, so its percentage is the scale in use. It is
    // part of the snapshot, hence the second refreshPanel.
    hoverHelpText_ = "Trackpad Pinch Zoom: " + formatFixed(static_cast<double>(uiScale_) * 100.0, 0) + "% (" +
                     std::to_string(size.width) + " × " + std::to_string(size.height) +
                     ") — Right-click zoom pill to reset 100%";
    refreshPanel();
}

// ---------------------------------------------------------------------------
// Frames

PanelViewState RootEditorView::viewState() const {
    // What the panel draws from this view's own state has to be copied here: refreshPanel compares
    // snapshots, so a change left out would not be repainted.
    PanelViewState v;
    v.uiScale = uiScale_;
    v.zoomMenuOpen = zoomMenuOpen_;
    v.langMenuOpen = langMenuOpen_;
    v.helpMenuOpen = helpMenuOpen_;
    v.fileDragOver = isFileDragOver_;
    v.hoveredKnob = hoveredKnobIdx_;
    v.activeKnob = activeKnobIdx_;
    v.guideText = hoverHelpText_;
    return v;
}

PanelSnapshot RootEditorView::currentSnapshot() const { return readPanelSnapshot(cb_, viewState(), telemetry_); }

void RootEditorView::tick() {
    // Without a window nothing runs. The order below counts: the telemetry captured feeds both the
    // visualiser frame and the panel snapshot of the same tick.
    if (!attached_) return;
    closeStaleScrollEdit();
    if (cb_.captureTelemetry) cb_.captureTelemetry(telemetry_);
    runVisualiserFrame();
    refreshPanel();
}

void RootEditorView::refreshPanel() {
    PanelSnapshot now = currentSnapshot();
    if (!hasShown_) {
        shown_ = std::move(now);
        hasShown_ = true;
        setNeedsDisplay();
        return;
    }
    if (now == shown_) return;
    // Needs the old and the new snapshot, so shown_ is replaced only at the end. draw paints
    // shown_ and not live values, which keeps the picture in step with the areas marked here.
    const PanelDamage damage = panelDamage(shown_, now);
    if (damage.everything) {
        setNeedsDisplay();
    } else {
        for (const platform::Rect& r : pixelRects(damage, uiScale_))
            setNeedsDisplayInRect({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                                   static_cast<float>(r.h)});
    }
    shown_ = std::move(now);
}

void RootEditorView::runVisualiserFrame() {
    // The pipeline cleans its telemetry in place: the panel keeps the copy it was given.
    dsp::MetalVisualTelemetry frameTelemetry = telemetry_;
    visualiser_.frame(frameTelemetry, cb_.getPlainParam, now(), visualiserCanvasSize(uiScale_));
    const std::shared_ptr<const VisualiserPicture> picture = visualiser_.latestPicture();
    // The serial tells a new picture from the one already on the canvas, so a tick without a new
    // one causes no canvas redraw.
    if (!picture || picture->serial == shownSerial_) return;
    shownSerial_ = picture->serial;
    canvasView_->setPicture(picture->image);  // marks the canvas for redraw
}

void RootEditorView::draw(platform::Canvas& canvas) {
    if (!hasShown_) {
        shown_ = currentSnapshot();
        hasShown_ = true;
    }
    // Pixel canvases reuse the pictures of the knobs that did not change.
    auto* pixels = dynamic_cast<platform::CairoCanvas*>(&canvas);
    const platform::Affine& t = canvas.transform();
    // The kept picture is copied pixel for pixel, so only onto an unscaled
    // canvas at a whole-pixel position.
    const bool pixelAligned = t.xx == 1.0 && t.yy == 1.0 && t.xy == 0.0 && t.yx == 0.0 &&
                              t.x0 == std::round(t.x0) && t.y0 == std::round(t.y0);
    if (pixels && pixelAligned) {
        // Asked to redraw as a whole: the kept picture is drawn again too.
        if (needsDisplayEverywhere()) backing_.invalidate();
        const PixelSize size = pixelSizeForScale(uiScale_);
        platform::CairoCanvas* picture = backing_.update(
            shown_, uiScale_, size.width, size.height, [this](platform::Canvas& c, const PanelSnapshot& s, const PanelArea& area) {
                drawPanelWith(c, s, nullptr, &knobSprites_, area);
            });
        if (picture) {
            pixels->drawCanvas(*picture, {0.0, 0.0});
            return;
        }
    }
    // Direct drawing, for canvases that are scaled, off the pixel grid or not made of pixels, and
    // for when no kept picture is available. The panel is drawn in design units, so the canvas
    // carries the zoom; restore takes it off again for the caller.
    canvas.save();
    canvas.scale(uiScale_, uiScale_);
    drawPanelWith(canvas, shown_, nullptr, pixels ? &knobSprites_ : nullptr);
    canvas.restore();
}

// Takes a fresh snapshot and leaves shown_ alone, so drawing elsewhere does not disturb what
// refreshPanel compares against. No zoom is applied: the caller's transform decides the size.
void RootEditorView::drawPanelInDesignSpace(platform::Canvas& canvas, const platform::Image* visualiser) {
    drawPanelWith(canvas, currentSnapshot(), visualiser, nullptr);
}

void RootEditorView::drawPanelWith(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* visualiser,
                                   KnobPainter* knobs, const PanelArea& area) {
    drawPanel(canvas, s, {chassisImage_.get(), knobImage_.get(), tubeImage_.get()}, visualiser, knobs, area);
}

// ---------------------------------------------------------------------------
// Window, focus, teardown

void RootEditorView::viewWillMoveToWindow(bool hasNewWindow) {
    // Done before the move, because releasing the pointer goes through router(), which may be gone
    // afterwards.
    if (!hasNewWindow) prepareForTeardown();
}

void RootEditorView::viewDidMoveToWindow(bool hasWindow) {
    attached_ = hasWindow;
    canvasView_->setPaused(!hasWindow);
    if (hasWindow) setNeedsDisplay();
}

void RootEditorView::focusLost() {
    // Should the button be released in another window, this still closes the edit at the host and
    // frees the pointer.
    endActiveDrag();
    endScrollEdit();
}

void RootEditorView::prepareForTeardown() {
    endActiveDrag();
    endScrollEdit();
    releasePointerLockIfNeeded();
}

// ---------------------------------------------------------------------------
// Knob drags

void RootEditorView::beginKnobDrag(int knobIdx, bool fine) {
    if (knobIdx < 0 || knobIdx >= kKnobCount) return;
    const unsigned id = getRotaryKnobLayout()[static_cast<std::size_t>(knobIdx)].paramId;
    const auto& meta = plugin::getParameterMetadata();
    if (cb_.getPlainParam && id < plugin::kNumParams) {
        // The mode arrives as a double, so it is sanitised and rounded before it is compared with
        // the enum value. The notice replaces the guide text, but the drag goes ahead.
        const double mode = plugin::sanitizePlainValue(meta[param::kRoutingMode], cb_.getPlainParam(param::kRoutingMode));
        if (std::lround(mode) == static_cast<long>(RoutingMode::PureCircuit) && silentInPureCircuit(id))
            hoverHelpText_ = currentUiLang() == i18n::kUiLangKorean ? kPureCircuitKnobNoticeKo : kPureCircuitKnobNoticeEn;
    }
    activeKnobIdx_ = knobIdx;
    activeFineTune_ = fine;
    accumDragPixelsUp_ = 0.0;
    dragStartNorm_ = (cb_.getPlainParam && id < plugin::kNumParams)
                         ? plugin::plainToNormalized(meta[id], cb_.getPlainParam(id))
                         : 0.0;
    // Paired with endEdit in endActiveDrag, which finds the parameter again through
    // activeKnobIdx_; the index must not change in between.
    if (cb_.beginEdit) cb_.beginEdit(id);
    if (!pointerLocked_) {
        platform::EventRouter* r = router();
        platform::WindowServices* ws = r ? r->services() : nullptr;
        // The flag is set only when the lock was granted, so releasePointerLockIfNeeded never
        // undoes a lock this view did not get. An unfocused window is not asked, and the drag then
        // runs without a lock.
        if (ws && ws->isFocused() && ws->lockPointer()) pointerLocked_ = true;
    }
    refreshHudOverlay();
    refreshPanel();
}

// May be called with nothing in progress. It ends a corner resize and a knob drag alike, and
// refreshes the overlay at the end because both states are part of the hover card's gate.
void RootEditorView::endActiveDrag() {
    if (resizingCorner_) {
        resizingCorner_ = false;
        if (browserView_)
            browserView_->updateScaleLayout(uiScale_, cb_.getCurrentPreset ? cb_.getCurrentPreset() : 0,
                                            cb_.pluginInstance);
    }
    releasePointerLockIfNeeded();
    if (activeKnobIdx_ >= 0) {
        const unsigned id = getRotaryKnobLayout()[static_cast<std::size_t>(activeKnobIdx_)].paramId;
        if (cb_.endEdit) cb_.endEdit(id);
        activeKnobIdx_ = -1;
        activeFineTune_ = false;
        refreshPanel();
    }
    refreshHudOverlay();
}

void RootEditorView::endScrollEdit() {
    if (activeScrollParamId_ == kNoScrollParam) return;
    const unsigned id = activeScrollParamId_;
    // Cleared before the callback, so that a nested call coming out of endEdit finds nothing open
    // and the edit is closed once.
    activeScrollParamId_ = kNoScrollParam;
    if (cb_.endEdit) cb_.endEdit(id);
}

void RootEditorView::releasePointerLockIfNeeded() {
    if (!pointerLocked_) return;
    pointerLocked_ = false;
    platform::EventRouter* r = router();
    if (platform::WindowServices* ws = r ? r->services() : nullptr) ws->unlockPointer();
}

// ---------------------------------------------------------------------------
// Overlay, guide text, manual

void RootEditorView::refreshHudOverlay() {
    if (!overlayView_) return;
    overlayView_->setState({uiScale_, zoomMenuOpen_, langMenuOpen_, helpMenuOpen_});
    plugin::ensureGlobalUiPrefsLoaded();
    // The gate gathers the states that bear on whether a hover card appears; hudOverlayCard makes
    // the decision. After a change to one of them refreshHudOverlay has to run, or the overlay
    // keeps the old card.
    HoverCardGate gate;
    gate.browserVisible = browserView_ && !browserView_->isHidden();
    gate.menuOpen = zoomMenuOpen_ || langMenuOpen_ || helpMenuOpen_;
    gate.knobDragActive = activeKnobIdx_ >= 0;
    gate.canvasGestureActive = canvasGesture_ != 0;
    gate.cornerResizeActive = resizingCorner_;
    gate.hasHoverPoint = hasHoverPoint_;
    gate.popoverHintsState = plugin::globalPopoverHintsCache();
    const auto& meta = plugin::getParameterMetadata();
    const auto reader = [this, &meta](std::uint32_t id) {
        if (cb_.getPlainParam) return cb_.getPlainParam(id);
        return id < plugin::kNumParams ? meta[id].defaultValue : 0.0;
    };
    const bool mixLocked = cb_.pluginInstance && cb_.pluginInstance->mixLocked_.load(std::memory_order_relaxed);
    HoverPopoverCardInfo card = hudOverlayCard(gate, hoverLX_, hoverLY_, reader, telemetry_, mixLocked);
    // Taken before the move: in the call below the order in which arguments are evaluated is not
    // fixed, so card.valid might otherwise be read after card was moved from.
    const bool visible = card.valid;
    overlayView_->setPopover(std::move(card), visible);
}

void RootEditorView::setGuideText(std::string text) {
    hoverHelpText_ = std::move(text);
    refreshPanel();
}

void RootEditorView::setMenusOpen(bool zoom, bool lang, bool help) {
    zoomMenuOpen_ = zoom;
    langMenuOpen_ = lang;
    helpMenuOpen_ = help;
    refreshHudOverlay();
    refreshPanel();
}

void RootEditorView::openManual() {
    helpMenuOpen_ = false;
    refreshHudOverlay();
    refreshPanel();

    const char* code = i18n::langCode(currentUiLang());
    const plugin::ManualLookup who =
        flavor_ == EditorFlavor::Plugin ? plugin::ManualLookup::Plugin : plugin::ManualLookup::Application;
    // The target is sought in three steps: a copy of the local manual in the current language, the
    // local manual itself when no such copy is returned, and the online page with the language in
    // its query when no local manual is found.
    std::string target;
    const std::filesystem::path manual = plugin::resolveLocalUserManualHtmlPath(who);
    if (!manual.empty()) {
        const std::filesystem::path localised = plugin::materializeLocalizedUserManualHtml(manual, code);
        target = (localised.empty() ? manual : localised).string();
    }
    if (target.empty()) target = std::string(kOnlineManualBase) + "manual.html?lang=" + code;
    if (services_.openExternal)
        services_.openExternal(target);
    else
        platform::openWithDesktop(target);
}

}  // namespace brunmoor::ui
