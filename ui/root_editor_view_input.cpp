// The root view's pointer and wheel handling: clicks on the toolbar, the
// selector rows and the knobs, knob drags, the corner resize, scroll-wheel
// edits grouped for undo, the inline value field's commit and cancel, and
// preset files dropped on the editor.

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/gesture_mailboxes.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "platform/graphics/text_sanitize.h"
#include "ui/i18n/language_pack.h"
#include "ui/inline_value_field.h"
#include "ui/canvas_gestures.h"
#include "ui/hover_help.h"
#include "ui/knob_interaction.h"
#include "ui/knob_layout.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"
#include "ui/toolbar_layout.h"
#include "ui/visualiser_canvas_view.h"

namespace brunmoor::ui {
namespace {

namespace param = plugin::param;
using platform::MouseButton;
using platform::MouseEvent;
using platform::WheelEvent;

// The modulus for stepping through presets when the browser's list declines the step.
inline constexpr int kFactoryPresetCount = 72;

// Preferences are loaded before the cached language is read, and the value passes through
// clampUiLang before the comparison, so the stored number is never compared raw.
bool korean() {
    plugin::ensureGlobalUiPrefsLoaded();
    return i18n::clampUiLang(plugin::globalUiLanguageCache()) == i18n::kUiLangKorean;
}

const i18n::LanguagePack& pack() {
    plugin::ensureGlobalUiPrefsLoaded();
    return i18n::getLanguagePack(i18n::clampUiLang(plugin::globalUiLanguageCache()));
}

const char* text(const char* en, const char* ko) { return korean() ? ko : en; }

// Either modifier is enough. Knob presses, knob drags and the wheel share this test, so they agree
// on what counts as fine.
bool fineHeld(const platform::Modifiers& m) { return m.shift || m.option; }

// There is no range check here: callers must pass 0..kKnobCount-1, because -1 would turn into a
// huge index in the cast.
const KnobWidgetSpec& knobAt(int idx) { return getRotaryKnobLayout()[static_cast<std::size_t>(idx)]; }

}  // namespace

// ---------------------------------------------------------------------------
// Small shared steps

bool RootEditorView::pureCircuitActive() const {
    // Without a reader the mode is unknown and counts as not pure circuit, so CRASH and FREEZE
    // stay available.
    if (!cb_.getPlainParam) return false;
    const auto& meta = plugin::getParameterMetadata();
    // The reading is sanitised before it is rounded, because lround has no defined result for a
    // NaN. Mode 0 is the pure circuit; handleCanvasMouse treats 2 as the plate.
    const double mode = plugin::sanitizePlainValue(meta[param::kRoutingMode], cb_.getPlainParam(param::kRoutingMode));
    return std::lround(mode) == 0;
}

// Serves continuous values too, such as a double-click reset or a typed number. Each callback is
// tested on its own, so an owner may supply only some of them. A scroll group open on the same
// parameter must be closed first, or the two edits would nest.
void RootEditorView::setToggleOrEnumParam(unsigned id, double plain) {
    if (cb_.beginEdit) cb_.beginEdit(id);
    if (cb_.setPlainParam) cb_.setPlainParam(id, plain);
    if (cb_.endEdit) cb_.endEdit(id);
    refreshPanel();
}

void RootEditorView::toggleParam(unsigned id) {
    // Without a reader the switch counts as off, so the toggle sends 1.0.
    const double current = cb_.getPlainParam ? cb_.getPlainParam(id) : 0.0;
    // A NaN reading counts as off, so the toggle turns the switch on.
    setToggleOrEnumParam(id, current >= 0.5 ? 0.0 : 1.0);
}

void RootEditorView::flipPopoverHints() {
    plugin::ensureGlobalUiPrefsLoaded();
    // A reference into the global cache: the flip below changes the shared value itself, and must
    // come before the save for the new state to be written.
    int& hints = plugin::globalPopoverHintsCache();
    hints = hints != 0 ? 0 : 1;
    plugin::saveGlobalUiPrefsToDisk();
    // Only the text changes here; both callers refresh the overlay and the panel afterwards.
    hoverHelpText_ = hints != 0 ? "💡 Interactive Popover Help Hints: ON (saved globally)"
                                : "💡 Interactive Popover Help Hints: OFF (saved globally)";
}

// ---------------------------------------------------------------------------
// Presses

void RootEditorView::mouseDown(const MouseEvent& event) {
    // A second button pressed during a drag or a corner resize changes
    // nothing: the gesture in progress owns the pointer until released.
    if (activeKnobIdx_ >= 0 || resizingCorner_) return;
    // Tested after the gesture check above, so a right press cannot interrupt a left drag.
    if (event.button == MouseButton::Right) {
        rightMouseDown(event);
        return;
    }
    // Runs before any hit test, so a typed value is applied before the same press acts on another
    // control, for instance before Undo or a knob reset.
    commitInlineNumericEntry();
    // A click ends a scroll-wheel edit, so the next undo step starts clean.
    endScrollEdit();

    // Hit tests work in design units: at a zoom of 1.5 a press at x = 270 lands on design x = 180.
    // A zoom that is not positive counts as 1 to keep the division defined.
    const float s = uiScale_ > 0.0f ? uiScale_ : 1.0f;
    const float x = event.position.x / s;
    const float y = event.position.y / s;
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    // An open menu takes the whole press, wherever it lands. All menus close, and a button in the
    // toolbar row may then open its own. The was* copies keep a menu's own button from reopening
    // it: with the zoom menu open, pressing Zoom just closes it, while pressing Help switches to
    // the help menu.
    if (zoomMenuOpen_ || helpMenuOpen_ || langMenuOpen_) {
        const bool wasZoom = zoomMenuOpen_, wasLang = langMenuOpen_, wasHelp = helpMenuOpen_;
        zoomMenuOpen_ = langMenuOpen_ = helpMenuOpen_ = false;
        if (toolbar::inRow(y)) {
            const auto b = toolbar::buttonAt(x, y);
            if (b == toolbar::Button::ZoomMenu && !wasZoom) zoomMenuOpen_ = true;
            if (b == toolbar::Button::LangMenu && !wasLang) langMenuOpen_ = true;
            if (b == toolbar::Button::HelpMenu && !wasHelp) helpMenuOpen_ = true;
        }
        refreshHudOverlay();
        refreshPanel();
        return;
    }
    // With the browser open, a press that reaches this view only closes it; the control under the
    // pointer does not react.
    if (!browserView_->isHidden()) {
        hideBrowser();
        refreshPanel();
        return;
    }
    // The grip is tested before the panel's controls. The start point is kept in screen
    // coordinates because the view changes size during the drag, so positions relative to it would
    // shift under the pointer.
    if (kResizeGrip.contains(x, y)) {
        resizingCorner_ = true;
        resizeStartScreenPt_ = event.screenPosition;
        resizeStartW_ = static_cast<int>(std::lround(frame().w));
        resizeStartH_ = static_cast<int>(std::lround(frame().h));
        refreshHudOverlay();
        return;
    }
    if (const auto b = toolbar::buttonAt(x, y)) {
        toolbarClick(static_cast<int>(*b), event);
        return;
    }
    if (const auto hit = selectorAt(x, y)) {
        setToggleOrEnumParam(hit->paramId, hit->value);
        return;
    }
    if (kPreDelaySyncButton.contains(x, y)) {
        // Each press moves to the next division and wraps: from kPreDelaySyncDivisions - 1 the
        // remainder gives 0. Sanitising first keeps a bad reading out of the rounding.
        const auto& row = plugin::getParameterMetadata()[kPreDelaySyncParamId];
        const double current = cb_.getPlainParam ? cb_.getPlainParam(kPreDelaySyncParamId) : 0.0;
        const long division = std::lround(plugin::sanitizePlainValue(row, current));
        setToggleOrEnumParam(kPreDelaySyncParamId, static_cast<double>((division + 1) % kPreDelaySyncDivisions));
        return;
    }
    knobStageClick(x, y, event);
}

// Walks the knobs in layout order and stops at the first one hit. Within a knob the value text is
// tested before the cell, so a press on the number opens the field instead of starting a drag.
// Command extends that to the whole cell.
void RootEditorView::knobStageClick(float x, float y, const MouseEvent& event) {
    for (int k = 0; k < kKnobCount; ++k) {
        const KnobWidgetSpec& knob = knobAt(k);
        if (knob.valueRect.contains(x, y) || (event.modifiers.command && knob.cellRect.contains(x, y))) {
            openInlineEditorForKnob(k);
            return;
        }
        if (knob.knobRect.contains(x, y) || knob.cellRect.contains(x, y)) {
            // The second press of a double click restores the default as a complete edit of its
            // own and starts no drag, so moving before the release does not change the value
            // again.
            if (event.clickCount >= 2) {
                const double def = plugin::getParameterMetadata()[knob.paramId].defaultValue;
                setToggleOrEnumParam(knob.paramId, def);
            } else {
                beginKnobDrag(k, fineHeld(event.modifiers));
            }
            return;
        }
    }
}

// `button` carries a toolbar::Button as an int. Cases leave through break, not return, so they
// reach the single panel refresh at the end.
void RootEditorView::toolbarClick(int button, const MouseEvent& event) {
    using B = toolbar::Button;
    plugin::BrunmoorPluginInstance* inst = cb_.pluginInstance;
    switch (static_cast<B>(button)) {
        case B::Undo:
            // The host is sent the values, and the guide text changes, only when undo() reports
            // success. Redo follows the same rule.
            if (inst && inst->undo()) {
                if (cb_.syncAllParamsToHost) cb_.syncAllParamsToHost();
                hoverHelpText_ = "↶ Undo applied.";
            }
            break;
        case B::Redo:
            if (inst && inst->redo()) {
                if (cb_.syncAllParamsToHost) cb_.syncAllParamsToHost();
                hoverHelpText_ = "↷ Redo applied.";
            }
            break;
        case B::AbToggle:
            if (inst) {
                inst->toggleABSlot();
                if (cb_.syncAllParamsToHost) cb_.syncAllParamsToHost();
            }
            break;
        case B::AbCopy:
            // Only a copy that happened is reported.
            if (inst) {
                inst->copyCurrentToOtherSlot();
                hoverHelpText_ = "✓ Copied active state to alternate A/B comparison slot.";
            }
            break;
        case B::PresetPrev:
        case B::PresetNext: {
            // Through the browser's list (user presets included) when there is an instance.
            if (browserView_->stepFilteredPresetByDelta(static_cast<B>(button) == B::PresetPrev ? -1 : 1)) break;
            // Fallback stepping over the factory presets. The double remainder brings a negative
            // index into range: -1 becomes 71. Stepping back adds 71 instead of subtracting 1, so
            // 0 goes to (0 + 71) % 72 = 71, and stepping forward from 71 gives 72 % 72 = 0.
            const int current = cb_.getCurrentPreset ? cb_.getCurrentPreset() : 0;
            const int c = ((current % kFactoryPresetCount) + kFactoryPresetCount) % kFactoryPresetCount;
            const int step = static_cast<B>(button) == B::PresetPrev ? kFactoryPresetCount - 1 : 1;
            if (cb_.loadPreset) cb_.loadPreset((c + step) % kFactoryPresetCount);
            break;
        }
        case B::PresetFav:
            if (inst) inst->toggleActivePresetFavorite();
            break;
        case B::PresetMenu:
        case B::PresetSave:
            // Both buttons open the same browser; the first argument tells it whether the save
            // drawer was asked for. The current zoom and preset are handed over on each opening.
            browserView_->setHidden(false);
            browserView_->openBrowserWithSaveDrawer(static_cast<B>(button) == B::PresetSave, uiScale_,
                                                    cb_.getCurrentPreset ? cb_.getCurrentPreset() : 0, inst);
            refreshHudOverlay();
            break;
        case B::MixLock:
            if (inst) inst->mixLocked_.store(!inst->mixLocked_.load());
            break;
        case B::SpringCrash:
            // In the pure circuit mode the press only explains itself: nothing is posted and no
            // parameter changes.
            if (pureCircuitActive()) {
                hoverHelpText_ = text(
                    "ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 (Plate) to "
                    "trigger ⚡ CRASH.",
                    "ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — ⚡ CRASH 타격은 Mode A1(스프링) 또는 "
                    "Mode A2(플레이트)에서 동작합니다.");
                break;
            }
            // The owner's callback takes precedence; the instance is used only when there is none,
            // so one press never triggers two crashes.
            if (cb_.onSpringCrash) {
                cb_.onSpringCrash();
            } else if (inst) {
                inst->postSpringCrash(plugin::gesture::kEditorCrashStrength);
            } else {
                break;  // nothing was posted: nothing is announced
            }
            hoverHelpText_ = text("⚡ SPRING CRASH / PLATE THUMP TRIGGERED!",
                                  "⚡ 스프링 탱크 충돌 / 플레이트 타격음(CRASH) 발생!");
            break;
        case B::MagFreeze:
            if (pureCircuitActive()) {
                hoverHelpText_ = text(
                    "ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 (Plate) to "
                    "engage ❄ FREEZE.",
                    "ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — ❄ FREEZE 무한 잔향은 Mode A1/A2 리버브 "
                    "모드에서 동작합니다.");
                break;
            }
            toggleParam(param::kFreeze);
            break;
        case B::AutoGain: toggleParam(param::kLevelMatch); break;
        case B::ZeroLat: toggleParam(param::kZeroLatency); break;
        case B::Bypass: toggleParam(param::kBypass); break;
        case B::ZoomMenu:
            // Closing the siblings keeps at most one menu open. mouseDown deals with presses made
            // while a menu is open and never gets here with them, so on that path the toggle opens
            // the menu.
            helpMenuOpen_ = langMenuOpen_ = false;
            zoomMenuOpen_ = !zoomMenuOpen_;
            refreshHudOverlay();
            break;
        case B::LangMenu:
            zoomMenuOpen_ = helpMenuOpen_ = false;
            langMenuOpen_ = !langMenuOpen_;
            refreshHudOverlay();
            break;
        case B::HelpMenu:
            // Shift turns the hints on or off and does not open the menu.
            if (event.modifiers.shift) {
                flipPopoverHints();
            } else {
                zoomMenuOpen_ = langMenuOpen_ = false;
                helpMenuOpen_ = !helpMenuOpen_;
            }
            refreshHudOverlay();
            break;
    }
    refreshPanel();
}

// The right button offers shortcuts: the zoom button returns to the design size, the language
// button takes the system language, the help button flips the hints, and a knob starts a fine
// drag. Other places do nothing beyond committing the value field and closing a scroll edit.
void RootEditorView::rightMouseDown(const MouseEvent& event) {
    commitInlineNumericEntry();
    // While the browser shows, the panel behind it takes no right clicks.
    if (!browserView_->isHidden()) return;
    endScrollEdit();
    const float s = uiScale_ > 0.0f ? uiScale_ : 1.0f;
    const float x = event.position.x / s;
    const float y = event.position.y / s;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (toolbar::inRow(y)) {
        const auto b = toolbar::buttonAt(x, y);
        if (b == toolbar::Button::ZoomMenu) {
            zoomMenuOpen_ = false;
            // Back to 1080 x 720, a zoom of 1, with the host asked to follow.
            applyLogicalSize(kDesignWidth, kDesignHeight, true);
            refreshHudOverlay();
            return;
        }
        if (b == toolbar::Button::LangMenu) {
            zoomMenuOpen_ = helpMenuOpen_ = false;
            // The false marks this language as detected, not explicitly chosen by the user.
            languageChosen(i18n::detectSystemUiLang(), false);
            return;
        }
        if (b == toolbar::Button::HelpMenu) {
            flipPopoverHints();
            helpMenuOpen_ = false;
            refreshHudOverlay();
            refreshPanel();
            return;
        }
    }
    const int k = knobCellAt(x, y);
    if (k >= 0) beginKnobDrag(k, true);
}

// ---------------------------------------------------------------------------
// Drags and releases

void RootEditorView::mouseDragged(const MouseEvent& event) {
    // A drag with the right button is always fine, whatever the modifiers.
    handleKnobDragEvent(event, event.button == MouseButton::Right);
}

// The event is not examined, so releasing either button ends the gesture.
void RootEditorView::mouseUp(const MouseEvent&) { endActiveDrag(); }

void RootEditorView::handleKnobDragEvent(const MouseEvent& event, bool forceFine) {
    if (resizingCorner_) {
        // Travel is measured from the press, not from the previous event, so rounding cannot build
        // up over a long drag.
        const double dx = static_cast<double>(event.screenPosition.x) - resizeStartScreenPt_.x;
        const double dy = static_cast<double>(event.screenPosition.y) - resizeStartScreenPt_.y;
        if (!std::isfinite(dx) || !std::isfinite(dy)) return;
        // The desktop's y grows downward: dragging down grows the editor.
        const double w = resizeStartW_ + std::round(dx);
        // A start of 1080 x 720 dragged 100 right and 40 down asks for 1180 x 760. The axis scales
        // are about 1.093 and 1.056, so applyLogicalSize works from their mean, about 1.074, and
        // the shape stays 3:2.
        const double h = resizeStartH_ + std::round(dy);
        // The clamp comes before the cast because converting a double outside the range of int is
        // undefined.
        applyLogicalSize(static_cast<int>(std::clamp(w, 0.0, 1.0e6)), static_cast<int>(std::clamp(h, 0.0, 1.0e6)),
                         true);
        return;
    }
    if (activeKnobIdx_ < 0) return;
    // Fine can be switched on and off during a drag with the modifiers, but a drag that began fine
    // stays fine to its end.
    const bool fine = forceFine || activeFineTune_ || fineHeld(event.modifiers);
    // Each event's travel is scaled with the zoom and fineness of that moment and then added up.
    // Pressing Shift midway therefore slows only the movement that follows, and the value does not
    // jump. The new value is always computed from the start value plus the whole sum.
    accumDragPixelsUp_ += knob_input::dragTravelUp(event.delta.y, uiScale_, fine);
    const KnobWidgetSpec& knob = knobAt(activeKnobIdx_);
    const auto& row = plugin::getParameterMetadata()[knob.paramId];
    const double plain = plugin::normalizedToPlain(row, knob_input::dragNorm(dragStartNorm_, accumDragPixelsUp_));
    if (cb_.setPlainParam) cb_.setPlainParam(knob.paramId, plain);

    char value[64];
    plugin::formatPlainValueText(knob.paramId, plain, value, sizeof value);
    const i18n::LanguagePack& p = pack();
    hoverHelpText_ = knob_input::dragGuideText(p.knobDocs[activeKnobIdx_].title, value,
                                               fine ? p.fineTuneTag : p.fineTuneHoldHint);
    refreshPanel();
}

// ---------------------------------------------------------------------------
// Scroll wheel and trackpad

void RootEditorView::closeStaleScrollEdit() {
    // Measured from the last step, so this closes a group that has gone quiet. The limit on a
    // group's total length is applied separately in scrollWheel.
    if (activeScrollParamId_ != kNoScrollParam && now() - lastScrollStepTime_ > knob_input::kScrollGroupSeconds)
        endScrollEdit();
}

void RootEditorView::scrollWheel(const WheelEvent& event) {
    // Whatever happens to this event, a group left open too long closes first.
    closeStaleScrollEdit();
    if (!browserView_->isHidden()) return;
    // A drag or a corner resize owns the knobs until it ends.
    if (activeKnobIdx_ >= 0 || resizingCorner_) return;
    const float s = uiScale_ > 0.0f ? uiScale_ : 1.0f;
    const int k = knobCellAt(event.position.x / s, event.position.y / s);
    if (k < 0) return;
    const unsigned id = knobAt(k).paramId;
    const auto& row = plugin::getParameterMetadata()[id];
    // Steps are taken on the normalized 0..1 value and converted back when sent. Without a reader
    // they start from 0.
    const double c = cb_.getPlainParam ? plugin::plainToNormalized(row, cb_.getPlainParam(id)) : 0.0;
    const double n =
        std::clamp(c + knob_input::scrollStep(event.deltaY, event.precise, fineHeld(event.modifiers)), 0.0, 1.0);
    // At the end of the range the clamp leaves n equal to c, so scrolling further opens no empty
    // edit group. Written as a negated comparison, it also rejects a NaN.
    if (!(std::abs(n - c) > knob_input::kScrollDeadband)) return;

    const double t = now();
    // A new group starts for another parameter, or once the open one is older than the window
    // counted from its opening. Long uninterrupted scrolling is thus split into several undo
    // steps, not gathered into one.
    if (activeScrollParamId_ != id || t - lastScrollUndoTime_ > knob_input::kScrollGroupSeconds) {
        endScrollEdit();  // the older group closes before the new one opens
        activeScrollParamId_ = id;
        lastScrollUndoTime_ = t;
        if (cb_.beginEdit) cb_.beginEdit(id);
    }
    // Only steps that pass the deadband get here, so tiny movements do not keep a group alive.
    lastScrollStepTime_ = t;
    if (cb_.setPlainParam) cb_.setPlainParam(id, plugin::normalizedToPlain(row, n));
    refreshPanel();
}

// ---------------------------------------------------------------------------
// Inline value entry

void RootEditorView::openInlineEditorForKnob(int knobIdx) {
    if (knobIdx < 0 || knobIdx >= kKnobCount) return;
    const KnobWidgetSpec& knob = knobAt(knobIdx);
    // A typed value is sent as its own begin, set and end, so a scroll edit on the same parameter
    // has to be closed first. A group on another parameter may stay open.
    if (activeScrollParamId_ == knob.paramId) endScrollEdit();
    editingKnobIdx_ = knobIdx;
    const double plain = cb_.getPlainParam ? cb_.getPlainParam(knob.paramId) : 0.0;
    char value[64];
    plugin::formatPlainValueText(knob.paramId, plain, value, sizeof value);
    inlineField_->setText(value);
    const float s = uiScale_;
    const UiRect& v = knob.valueRect;
    // The field lies over the knob's value text and needs the zoom applied by hand: a 74 x 22
    // rectangle at 1.5 becomes 111 x 33. The font size scales the same way.
    inlineField_->setFrame({v.x * s, v.y * s, v.w * s, v.h * s});
    inlineField_->setFontSize((knob.compact ? 9.2 : 9.4) * s);
    inlineField_->setHidden(false);
    inlineField_->beginEditing(true);
    refreshPanel();
}

void RootEditorView::commitInlineNumericEntry() {
    // Does nothing when no field is open, which is why the press handlers can call it
    // unconditionally.
    if (inlineField_->isHidden() || editingKnobIdx_ < 0 || editingKnobIdx_ >= kKnobCount) return;
    const unsigned id = knobAt(editingKnobIdx_).paramId;
    double plain = 0.0;
    // Text that does not parse sends nothing to the parameter; the field still closes below.
    if (plugin::parseTextToPlain(id, inlineField_->text().c_str(), plain)) {
        if (activeScrollParamId_ == id) endScrollEdit();
        setToggleOrEnumParam(id, plain);
    }
    cancelInlineNumericEntry();
}

// Also the closing step of a commit, so it must not apply the text. Resetting the index to -1
// marks that no knob is being edited.
void RootEditorView::cancelInlineNumericEntry() {
    inlineField_->setHidden(true);
    editingKnobIdx_ = -1;
    refreshPanel();
}

}  // namespace brunmoor::ui

namespace brunmoor::ui {

// ---------------------------------------------------------------------------
// Tank gestures

void RootEditorView::handleCanvasMouse(const MouseEvent& event, int phase) {
    using canvas_gesture::Gesture;
    using P = CanvasMousePhase;
    const auto ph = static_cast<P>(phase);
    // Runs in every phase, drags included; it returns at once when no field is open.
    commitInlineNumericEntry();
    if (ph == P::LeftDown || ph == P::RightDown) endScrollEdit();
    // The press that closes a menu is used up: it does not pluck the tank and sets no gesture.
    if (ph == P::LeftDown && (helpMenuOpen_ || langMenuOpen_)) {
        helpMenuOpen_ = langMenuOpen_ = false;
        refreshHudOverlay();
        refreshPanel();
        return;
    }
    const platform::RectF b = canvasView_->bounds();
    const canvas_gesture::TankPoint t = canvas_gesture::tankPoint(event.position.x, event.position.y, b.w, b.h);

    // Both the bow and the finger are released, whichever gesture is current. Pressing Option
    // during a bow drag turns it into damping without a bow release, so releasing only the current
    // gesture would leave the bow on.
    if (ph == P::LeftUp || ph == P::RightUp) {
        if (cb_.onBow) cb_.onBow(false, t.x, t.y);
        if (cb_.onFingerDamp) cb_.onFingerDamp(false, t.x, t.y);
        canvasGesture_ = static_cast<int>(Gesture::None);
        refreshHudOverlay();
        return;
    }
    // Left presses to the right of the limit start nothing. canvasGesture_ is not set, so plain
    // left drags that follow are ignored as well.
    if (ph == P::LeftDown && t.rawX > canvas_gesture::kTankPressLimit) return;
    // The right button damps, and so does the left one with Option, checked afresh on each event.
    // If Option is let go during the drag, the gesture remains FingerDamp and later left drags
    // match no branch below, so the finger stays where it was until the release.
    const bool damp = ph == P::RightDown || ph == P::RightDragged ||
                      (event.modifiers.option && (ph == P::LeftDown || ph == P::LeftDragged));
    if (damp) {
        canvasGesture_ = static_cast<int>(Gesture::FingerDamp);
        if (cb_.onFingerDamp) cb_.onFingerDamp(true, t.x, t.y);
        refreshHudOverlay();
        return;
    }
    if (ph == P::LeftDown) {
        bool plate = true;  // without a reader the tank counts as the plate
        if (cb_.getPlainParam) {
            const auto& meta = plugin::getParameterMetadata();
            plate = std::lround(plugin::sanitizePlainValue(meta[param::kRoutingMode],
                                                           cb_.getPlainParam(param::kRoutingMode))) == 2;
        }
        // Shift grabs a pickup only on the plate. In the other modes a Shift press plucks like a
        // plain one.
        if (plate && event.modifiers.shift) {
            // The pickups as they are now, not as the last frame saw them:
            // the pickup left behind must not jump back.
            if (cb_.captureTelemetry) cb_.captureTelemetry(telemetry_);
            const auto p = canvas_gesture::pickupPoint(t);
            canvasGesture_ = static_cast<int>(canvas_gesture::nearerPickup(p, telemetry_.pickXL, telemetry_.pickYL,
                                                                            telemetry_.pickXR, telemetry_.pickYR));
        } else {
            // The pluck happens once, at the press; the bow starts with it and follows the drag.
            canvasGesture_ = static_cast<int>(Gesture::PluckAndBow);
            if (cb_.onPluck) cb_.onPluck(t.x, t.y, canvas_gesture::kPluckStrength);
            if (cb_.onBow) cb_.onBow(true, t.x, t.y);
        }
        refreshHudOverlay();
        return;
    }
    // A left drag.
    const auto g = static_cast<Gesture>(canvasGesture_);
    if (g == Gesture::PluckAndBow) {
        if (cb_.onBow) cb_.onBow(true, t.x, t.y);
    } else if (g == Gesture::LeftPickup || g == Gesture::RightPickup) {
        // The callback takes both positions at once, so the pickup that is not held is sent again
        // from the telemetry copy.
        const auto p = canvas_gesture::pickupPoint(t);
        if (cb_.onMovePickups) {
            if (g == Gesture::LeftPickup)
                cb_.onMovePickups(p.x, p.y, telemetry_.pickXR, telemetry_.pickYR);
            else
                cb_.onMovePickups(telemetry_.pickXL, telemetry_.pickYL, p.x, p.y);
        }
        // Keep the moved pickup in the copy so the next drag event and the
        // next pickup grab start from where it now is.
        if (g == Gesture::LeftPickup) {
            telemetry_.pickXL = static_cast<float>(p.x);
            telemetry_.pickYL = static_cast<float>(p.y);
        } else {
            telemetry_.pickXR = static_cast<float>(p.x);
            telemetry_.pickYR = static_cast<float>(p.y);
        }
    }
}

}  // namespace brunmoor::ui

namespace brunmoor::ui {

// ---------------------------------------------------------------------------
// Hover

void RootEditorView::mouseMoved(const MouseEvent& event) {
    if (!browserView_->isHidden()) return;
    const float s = uiScale_ > 0.0f ? uiScale_ : 1.0f;
    const float x = event.position.x / s;
    const float y = event.position.y / s;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    hoverLX_ = x;
    hoverLY_ = y;
    // The point is stored even when it lies outside the panel; this flag tells whether it counts
    // as a hover.
    hasHoverPoint_ = x >= 0.0f && y >= 0.0f && x <= kDesignWidth && y <= kDesignHeight;
    const int k = knobCellAt(x, y);
    // A knob's cell takes precedence; the other hover cards are looked up only when no cell is
    // hit.
    if (k >= 0) {
        const KnobWidgetSpec& knob = knobAt(k);
        const auto& row = plugin::getParameterMetadata()[knob.paramId];
        // Without a reader the text shows the default value, not 0.
        const double v = cb_.getPlainParam ? cb_.getPlainParam(knob.paramId) : row.defaultValue;
        char value[64];
        plugin::formatPlainValueText(knob.paramId, v, value, sizeof value);
        const auto& doc = pack().knobDocs[k];
        // Title and body may be null, and building a std::string from a null pointer is undefined,
        // hence the substitutes.
        hoverHelpText_ = std::string(doc.title ? doc.title : "") + " [" + value + "] — " + (doc.body ? doc.body : "");
    } else {
        auto reader = [this](std::uint32_t id) { return cb_.getPlainParam ? cb_.getPlainParam(id) : 0.0; };
        const bool locked = cb_.pluginInstance && cb_.pluginInstance->mixLocked_.load();
        const HoverPopoverCardInfo card =
            findHoverCard(i18n::clampUiLang(plugin::globalUiLanguageCache()), x, y, reader, telemetry_.autoGainDb, locked);
        // Where there is no card the previous text stays, so messages such as the undo notice
        // survive moves over empty areas.
        if (card.valid) hoverHelpText_ = card.title + " — " + card.body;
    }
    // The panel is refreshed only when the hovered knob changes, while the overlay is refreshed on
    // every move.
    if (k != hoveredKnobIdx_) {
        hoveredKnobIdx_ = k;
        refreshPanel();
    }
    refreshHudOverlay();
}

void RootEditorView::mouseExited(const MouseEvent&) {
    // The guide text is left as it is; only the hover state is cleared.
    hasHoverPoint_ = false;
    hoveredKnobIdx_ = -1;
    refreshHudOverlay();
    refreshPanel();
}

// ---------------------------------------------------------------------------
// Preset file drop

bool RootEditorView::fileDragEntered(const platform::FileDragEvent&) {
    isFileDragOver_ = true;
    setGuideText(text(kFileDropPromptEnglish, kFileDropPromptKorean));
    return true;
}

void RootEditorView::fileDragExited() {
    if (!isFileDragOver_) return;
    isFileDragOver_ = false;
    refreshPanel();
}

bool RootEditorView::performFileDrop(const platform::FileDropEvent& event) {
    // The highlight goes before any check, so a declined drop does not leave it on.
    isFileDragOver_ = false;
    refreshPanel();
    // Only the first path counts; further files in the same drop are ignored.
    if (event.paths.empty() || event.paths.front().empty()) return false;
    const std::filesystem::path file(event.paths.front());
    // The comparison respects case, so "a.OVXPRESET" is declined. A file named just ".ovxpreset"
    // is too, because std::filesystem gives such a name no extension. "my.old.ovxpreset" passes.
    if (file.extension().native() != kDroppedPresetExtension) return false;
    plugin::BrunmoorPluginInstance* inst = cb_.pluginInstance;
    if (!inst) return false;
    // Only a regular file (or a link to one) is read: a folder, a FIFO or a
    // link loop is declined here, without opening it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || ec) return false;
    if (!inst->loadUserPresetFile(file)) return false;
    // Reached only after a successful load, so a declined file never sends values to the host.
    if (cb_.syncAllParamsToHost) cb_.syncAllParamsToHost();
    const std::string stem = file.stem().string();
    // File names on disk may be arbitrary bytes. A stem that is not valid UTF-8 is left out, and
    // the message then ends without a name.
    setGuideText("\u2713 Loaded User Preset: " + (platform::isValidUtf8(stem) ? stem : std::string()));
    return true;
}

}  // namespace brunmoor::ui
