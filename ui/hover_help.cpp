/*
 * Turns a point in design units into the contents of its help card. findHoverCard tries knobs,
 * toolbar, selector row, visualiser, sync button and the three small selectors in that order and
 * returns at the first hit, so the order settles any overlap. Titles and bodies come from the
 * given language pack, while the knob, Mix Lock, language and meter badges are made from the
 * current state. A point that hits nothing gets the default card, with valid still false.
 */
#include "ui/hover_help.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dsp/brunmoor_params.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "ui/knob_layout.h"
#include "ui/toolbar_layout.h"

namespace brunmoor::ui {

namespace {

namespace param = plugin::param;
using i18n::LanguagePack;
using i18n::LocalizedButtonDoc;

// Knobs drawn in the warm accent: drive, iron, pre-delay, output trim and the
// envelope row.
constexpr bool kWarmKnob[kKnobCount] = {true,  true,  true,  false, false, false, false, false, false, false,
                                        false, false, false, true,  true,  true,  true,  false, false};

// The id indexes the metadata without a check, so it has to be a real parameter id. Cleaning the
// value here lets knobValueText clamp and cast to int without meeting a NaN.
double readPlain(ParamReaderRef reader, std::uint32_t id) {
    return plugin::sanitizePlainValue(plugin::getParameterMetadata()[id], reader(id));
}

// Appends v with a fixed number of decimals, whatever the process locale.
void appendFixed(std::string& out, double v, int decimals, bool forceSign) {
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // Fixed notation writes out all the digits, so a value such as 1e100 does not fit the 64
    // characters. The conversion then fails and nothing is appended, not even the sign.
    if (r.ec != std::errc{}) return;
    // The sign is judged from the printed text: 0 becomes "+0.0", while -0.04 at one decimal stays
    // "-0.0".
    if (forceSign && buf[0] != '-') out += '+';
    out.append(buf, r.ptr);
}

// Upper bounds are exclusive, so 0.18 already reads "LP/BP" and 0.82 reads "HP".
const char* morphRegionName(double v) {
    if (v < 0.18) return "LP";
    if (v < 0.38) return "LP/BP";
    if (v < 0.62) return "BP";
    if (v < 0.82) return "BP/HP";
    return "HP";
}

// The morph knob shows its region before the number, so 0.5 gives "BP 0.50". Pre-delay shows the
// division's name while sync is 1 or more; at 0 it falls through to the common formatting that the
// remaining knobs use.
std::string knobValueText(int knob, ParamReaderRef reader) {
    const std::uint32_t id = kKnobs[static_cast<std::size_t>(knob)].paramId;
    if (id == param::kMorph) {
        const double v = std::clamp(readPlain(reader, id), 0.0, 1.0);
        std::string text = morphRegionName(v);
        text += ' ';
        appendFixed(text, v, 2, false);
        return text;
    }
    if (id == param::kPreDelay) {
        const double sync = readPlain(reader, param::kPreDelaySync);  // already a whole division
        if (sync >= 1.0) {
            return std::string("Sync ") + dsp::preDelaySyncName(static_cast<int>(std::min(sync, 8.0)));
        }
    }
    char buf[64];
    plugin::formatPlainValueText(id, readPlain(reader, id), buf, sizeof buf);
    return buf;
}

// A reading of 2.34 gives "Match +2.3dB"; a non-finite one is shown as "Match +0.0dB".
std::string matchBadge(float autoGainDb) {
    std::string text = "Match ";
    appendFixed(text, std::isfinite(autoGainDb) ? static_cast<double>(autoGainDb) : 0.0, 1, true);
    text += "dB";
    return text;
}

struct ToolbarCard {
    toolbar::Button anchor;  // the redo, copy and next buttons share their neighbour's card
    // A pointer to member rather than to a text, so one row serves all languages: findHoverCard
    // applies it to the pack it was given.
    LocalizedButtonDoc LanguagePack::*doc;
    bool warm;
};

ToolbarCard toolbarCard(toolbar::Button b) {
    using B = toolbar::Button;
    // Without a default label a compiler can warn when a new button has no case. HelpMenu leaves
    // by break and takes the return below, which also gives the function a result on every path.
    switch (b) {
        case B::Undo:
        case B::Redo: return {B::Undo, &LanguagePack::undoDoc, false};
        case B::AbToggle:
        case B::AbCopy: return {B::AbToggle, &LanguagePack::abCompareDoc, true};
        case B::PresetPrev:
        case B::PresetNext: return {B::PresetPrev, &LanguagePack::presetStepDoc, false};
        case B::PresetFav: return {B::PresetFav, &LanguagePack::presetFavDoc, true};
        case B::PresetMenu: return {B::PresetMenu, &LanguagePack::presetBrowserDoc, false};
        case B::PresetSave: return {B::PresetSave, &LanguagePack::presetSaveDoc, true};
        case B::MixLock: return {B::MixLock, &LanguagePack::mixLockDoc, true};
        case B::SpringCrash: return {B::SpringCrash, &LanguagePack::springCrashDoc, true};
        case B::MagFreeze: return {B::MagFreeze, &LanguagePack::freezeDoc, false};
        case B::AutoGain: return {B::AutoGain, &LanguagePack::autoGainDoc, false};
        case B::ZeroLat: return {B::ZeroLat, &LanguagePack::zeroLatencyDoc, false};
        case B::Bypass: return {B::Bypass, &LanguagePack::bypassDoc, true};
        case B::ZoomMenu: return {B::ZoomMenu, &LanguagePack::zoomDoc, false};
        case B::LangMenu: return {B::LangMenu, &LanguagePack::languageDoc, true};
        case B::HelpMenu: break;
    }
    return {B::HelpMenu, &LanguagePack::helpDoc, false};
}

// Selector buttons as drawn (one unit inside the click cells' outer edges).
constexpr UiRect kTopologyAnchors[i18n::kTopologyDocCount] = {
    {20, 51, 166, 28}, {190, 51, 166, 28}, {360, 51, 166, 28}};
constexpr UiRect kCircuitAnchors[i18n::kCircuitDocCount] = {
    {546, 51, 168, 28}, {717, 51, 168, 28}, {888, 51, 168, 28}};

// The visualiser canvas and its three zones, split by the share u of its width.
constexpr UiRect kCanvas{18, 88, 1044, 322};
constexpr UiRect kTankZone{18, 88, 600, 322};
constexpr UiRect kMetersZone{623, 88, 149, 322};
constexpr UiRect kScopeZone{777, 88, 285, 322};
// Shares of the canvas width, not of the frames above: 18 + 0.575 * 1044 is about 618.3, just past
// the tank frame's right edge at 618. A point at x = 620, in the gap between frames, therefore
// belongs to the meters. The second split lies at about 771.8, beside the meters frame's edge at
// 772.
constexpr float kTankZoneEnd = 0.575f;
constexpr float kMetersZoneEnd = 0.722f;

constexpr int kWetDuckCell = 5;      // the Dry / Wet Mix envelope target
constexpr int kOrganicDriftCell = 4;  // the Organic Drift LFO shape

// Where two cells both contain the point the lower index wins. Entries from cellCount onwards are
// not looked at.
int cellAt(const SelectorCells& sc, float x, float y) {
    for (int i = 0; i < sc.cellCount; ++i) {
        if (sc.cells[static_cast<std::size_t>(i)].contains(x, y)) return i;
    }
    return -1;
}

}  // namespace

// Sets every field, so nothing of an earlier card survives. The strings are copied, which lets a
// caller pass a badge that lives only until the call returns.
void fillCardFromDoc(HoverPopoverCardInfo& card, const UiRect& anchor, const LocalizedButtonDoc& doc, bool warm,
                     const char* badgeOverride) {
    card.valid = true;
    card.anchor = anchor;
    card.isWarmAmber = warm;
    card.title = doc.title;
    card.body = doc.body;
    card.shortcut = doc.shortcut;
    card.badge = badgeOverride ? badgeOverride : doc.badge;
}

// The preferences have to be loaded before the cache is read, and the clamp keeps the number
// usable for picking a pack.
i18n::UiLang currentCardLanguage() {
    plugin::ensureGlobalUiPrefsLoaded();
    return i18n::clampUiLang(plugin::globalUiLanguageCache());
}

HoverPopoverCardInfo findHoverCard(i18n::UiLang lang, float lx, float ly, ParamReaderRef reader, float autoGainDb,
                                   bool mixLocked) {
    const LanguagePack& pack = i18n::getLanguagePack(lang);
    HoverPopoverCardInfo card;

    // Knobs first: a point on the edge two cells share belongs to the earlier knob.
    if (const int k = knobCellAt(lx, ly); k >= 0) {
        const KnobWidgetSpec& spec = kKnobs[static_cast<std::size_t>(k)];
        card.valid = true;
        card.anchor = spec.cellRect;
        card.isWarmAmber = kWarmKnob[k];
        card.title = pack.knobDocs[k].title;
        card.body = pack.knobDocs[k].body;
        card.shortcut = pack.knobShortcutHint;
        card.badge = knobValueText(k, reader);
        return card;
    }

    if (const std::optional<toolbar::Button> b = toolbar::buttonAt(lx, ly)) {
        const ToolbarCard tc = toolbarCard(*b);
        const char* badge = nullptr;
        // For the other buttons badge stays null, which makes fillCardFromDoc use the doc's own
        // badge.
        if (*b == toolbar::Button::MixLock) badge = mixLocked ? pack.mixLockedBadge : pack.mixUnlockedBadge;
        if (*b == toolbar::Button::LangMenu) badge = i18n::langUpperBadge(lang);
        fillCardFromDoc(card, toolbar::rectOf(tc.anchor), pack.*(tc.doc), tc.warm, badge);
        return card;
    }

    // The bounds match the anchors' top of 51 and height of 28, edges included. A point between
    // two buttons, such as x = 188 between 186 and 190, matches neither and goes on to the later
    // tests.
    if (ly >= 51.0f && ly <= 79.0f) {
        for (int i = 0; i < i18n::kTopologyDocCount; ++i) {
            const UiRect& r = kTopologyAnchors[i];
            if (lx >= r.x && lx <= r.x + r.w) {
                fillCardFromDoc(card, r, pack.topologyDocs[i], i == 0, nullptr);
                // Replaces the doc's own shortcut, so this has to follow fillCardFromDoc.
                card.shortcut = pack.topologyShortcut;
                return card;
            }
        }
        for (int i = 0; i < i18n::kCircuitDocCount; ++i) {
            const UiRect& r = kCircuitAnchors[i];
            if (lx >= r.x && lx <= r.x + r.w) {
                fillCardFromDoc(card, r, pack.circuitDocs[i], i == 1, nullptr);
                card.shortcut = pack.circuitShortcut;
                return card;
            }
        }
    }

    if (kCanvas.contains(lx, ly)) {
        const float u = (lx - kCanvas.x) / kCanvas.w;
        if (u < kTankZoneEnd) {
            fillCardFromDoc(card, kTankZone, pack.tankCanvasDoc, false, nullptr);
        } else if (u < kMetersZoneEnd) {
            // Held in a named string so that the pointer from c_str() stays valid during the call.
            const std::string badge = matchBadge(autoGainDb);
            fillCardFromDoc(card, kMetersZone, pack.metersDoc, true, badge.c_str());
        } else {
            fillCardFromDoc(card, kScopeZone, pack.scopeDoc, false, nullptr);
        }
        return card;
    }

    if (kPreDelaySyncButton.contains(lx, ly)) {
        fillCardFromDoc(card, kPreDelaySyncButton, pack.preDelaySyncDoc, true, nullptr);
        return card;
    }

    // Cells share one text except the mix target, but the anchor is the cell that was hit, so the
    // card follows the pointer along the row.
    if (const int i = cellAt(selector_cells::kEnvTarget, lx, ly); i >= 0) {
        fillCardFromDoc(card, selector_cells::kEnvTarget.cells[static_cast<std::size_t>(i)],
                        i == kWetDuckCell ? pack.wetDuckDoc : pack.envTargetDoc, true, nullptr);
        return card;
    }
    if (const int i = cellAt(selector_cells::kLfoTarget, lx, ly); i >= 0) {
        fillCardFromDoc(card, selector_cells::kLfoTarget.cells[static_cast<std::size_t>(i)], pack.lfoTargetDoc,
                        false, nullptr);
        return card;
    }
    if (const int i = cellAt(selector_cells::kLfoShape, lx, ly); i >= 0) {
        fillCardFromDoc(card, selector_cells::kLfoShape.cells[static_cast<std::size_t>(i)],
                        i == kOrganicDriftCell ? pack.organicDriftDoc : pack.lfoShapeDoc, false, nullptr);
        return card;
    }
    return card;
}

}  // namespace brunmoor::ui
