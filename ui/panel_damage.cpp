/*
 * Finds which parts of the panel differ between two snapshots, working by elimination. A copy of
 * the newer snapshot has its known differences recorded as rectangles and set back to their old
 * values one after another. If the copy still differs from the old snapshot afterwards, some
 * change has no rectangle of its own and the whole panel is reported. The collector widens what it
 * is given so that strokes and glows are covered, and a last step converts design units to whole
 * pixels at a given zoom.
 */
#include "ui/panel_damage.h"

#include <algorithm>
#include <cmath>

#include "ui/knob_layout.h"
#include "ui/knob_renderer.h"
#include "ui/panel_regions.h"
#include "ui/panel_widgets.h"
#include "ui/toolbar_layout.h"

namespace brunmoor::ui {
namespace {

namespace param = plugin::param;
using platform::Rect;

using panel_region::boundsOf;
using panel_region::kEnvelopeMeter;
using panel_region::kGuideText;
using panel_region::kStatusLine;

// The toolbar's buttons from undo to help, with the preset box.
constexpr Rect kToolbarBand{198.0, 10.0, 862.0, 28.0};

// Rectangles are kept as they come, neither merged nor freed of duplicates, so two changes in the
// toolbar add its band twice.
class Collector {
public:
    void add(Rect r) {
        damage_.rects.push_back(panel_region::outset(r));
    }
    void addKnob(int knobIdx) {
        // Lets callers pass -1 for no knob, which is the default of hoveredKnob and activeKnob.
        if (knobIdx < 0 || knobIdx >= kKnobCount) return;
        add(toCanvasRect(getRotaryKnobLayout()[static_cast<std::size_t>(knobIdx)].cellRect));
    }
    void addKnobsOf(unsigned paramId) {
        const KnobTable& knobs = getRotaryKnobLayout();
        for (int i = 0; i < kKnobCount; ++i)
            if (knobs[static_cast<std::size_t>(i)].paramId == paramId) addKnob(i);
    }
    // Moves the result out of the collector, so it has to be the last call made on it.
    PanelDamage take() { return std::move(damage_); }

private:
    PanelDamage damage_;
};

bool isKnobParam(unsigned id) {
    for (const KnobWidgetSpec& k : getRotaryKnobLayout())
        if (k.paramId == id) return true;
    return false;
}

// Settles `field` of `probe` to its value before, recording `onChange` when
// it differed, so whatever is left different at the end reaches further.
template <typename T, typename F>
void settle(T& probeField, const T& beforeField, F&& onChange) {
    if (probeField == beforeField) return;
    onChange();
    probeField = beforeField;
}

}  // namespace

PanelDamage panelDamage(const PanelSnapshot& before, const PanelSnapshot& after) {
    Collector out;
    PanelSnapshot probe = after;
    const auto toolbar = [&] { out.add(kToolbarBand); };
    const auto status = [&] { out.add(kStatusLine); };

    for (unsigned id = 0; id < plugin::kNumParams; ++id) {
        if (probe.plain[id] == before.plain[id]) continue;
        if (isKnobParam(id)) out.addKnobsOf(id);
        else if (id == param::kEnvTarget) out.add(boundsOf(selector_cells::kEnvTarget));
        else if (id == param::kLfoShape) out.add(boundsOf(selector_cells::kLfoShape));
        else if (id == param::kLfoTarget) out.add(boundsOf(selector_cells::kLfoTarget));
        else if (id == param::kLevelMatch || id == param::kZeroLatency || id == param::kBypass) {
            toolbar();
            status();
        } else {
            continue;  // a value that reaches further: left different
        }
        probe.plain[id] = before.plain[id];
    }
    // Fields read from values settled above change with them.
    probe.envTarget = before.envTarget;
    probe.lfoShape = before.lfoShape;
    probe.lfoTarget = before.lfoTarget;
    probe.levelMatch = before.levelMatch;
    probe.zeroLatency = before.zeroLatency;
    probe.bypass = before.bypass;
    // The rectangles gathered so far are dropped here, since a full redraw covers them.
    if (!(probe.plain == before.plain)) return {true, {}};

    for (std::size_t k = 0; k < probe.targetNetMod.size(); ++k) {
        if (probe.targetNetMod[k] == before.targetNetMod[k]) continue;
        for (const KnobWidgetSpec& spec : getRotaryKnobLayout())
            if (knobModulationIndex(spec.paramId) == static_cast<int>(k)) out.addKnobsOf(spec.paramId);
        // A value that no knob displays is also set back, without adding a rectangle.
        probe.targetNetMod[k] = before.targetNetMod[k];
    }
    // Hover moving from knob 3 to knob 5 redraws both cells, the one losing its highlight and the
    // one gaining it; moving from -1 to 5 adds just cell 5.
    settle(probe.view.hoveredKnob, before.view.hoveredKnob, [&] {
        out.addKnob(before.view.hoveredKnob);
        out.addKnob(after.view.hoveredKnob);
    });
    settle(probe.view.activeKnob, before.view.activeKnob, [&] {
        out.addKnob(before.view.activeKnob);
        out.addKnob(after.view.activeKnob);
    });
    settle(probe.view.guideText, before.view.guideText, [&] { out.add(kGuideText); });
    settle(probe.view.zoomMenuOpen, before.view.zoomMenuOpen, toolbar);
    settle(probe.view.langMenuOpen, before.view.langMenuOpen, toolbar);
    settle(probe.view.helpMenuOpen, before.view.helpMenuOpen, toolbar);
    settle(probe.envValue, before.envValue, [&] { out.add(kEnvelopeMeter); });
    // The status line shows rounded readings: a change below its last digit draws nothing new.
    if (statusLineText(probe) != statusLineText(before)) status();
    // These are set back even when the text came out the same, or the final comparison would see
    // the difference and ask for the whole panel. A sag going from 238.1 to 238.3 reads 238 both
    // times and damages nothing. The texts have to be compared before these lines run.
    probe.sagVolts = before.sagVolts;
    probe.autoGainDb = before.autoGainDb;
    probe.latencyText = before.latencyText;
    settle(probe.undoAvailable, before.undoAvailable, toolbar);
    settle(probe.redoAvailable, before.redoAvailable, toolbar);
    settle(probe.slotB, before.slotB, toolbar);
    settle(probe.favourite, before.favourite, toolbar);
    settle(probe.presetDirty, before.presetDirty, toolbar);
    settle(probe.presetName, before.presetName, toolbar);
    settle(probe.hintsOn, before.hintsOn, toolbar);
    // Catches the fields without a handler above, such as uiScale, uiLang, fileDragOver and
    // mixLocked.
    if (!(probe == before)) return {true, {}};
    return out.take();
}

std::vector<Rect> pixelRects(const PanelDamage& damage, double scale) {
    std::vector<Rect> out;
    // An empty result also stands for no damage, so the caller has to look at the flag to tell the
    // two apart.
    if (damage.everything) return out;
    out.reserve(damage.rects.size());
    for (const Rect& r : damage.rects) {
        // At scale 1.5, x 10.3 and width 5 span 15.45 to 22.95, which becomes pixels 15 to 23, a
        // width of 8.
        const double x0 = std::floor(r.x * scale), y0 = std::floor(r.y * scale);
        const double x1 = std::ceil((r.x + r.w) * scale), y1 = std::ceil((r.y + r.h) * scale);
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return out;
}

}  // namespace brunmoor::ui
