#pragma once
// Every localised text of the editor: one constant record per interface
// language. All fields are static UTF-8 texts, never null; only the shortcut
// lines of the selector docs are empty (their cards use topologyShortcut and
// circuitShortcut). Immutable, so any thread may read them without a lock.

#include <vector>

#include "plugin/ui_language.h"
#include "ui/knob_layout.h"

namespace brunmoor::i18n {

struct LocalizedKnobDoc {
    const char* title;
    const char* body;
};

// One control's help card: a heading, a short upper-case tag drawn in a pill,
// one or two sentences and a line of mouse and key hints.
struct LocalizedButtonDoc {
    const char* title;
    const char* badge;
    const char* body;
    const char* shortcut;
};

inline constexpr int kTopologyDocCount = 3;  // routing modes: pure circuit, spring, plate
inline constexpr int kCircuitDocCount = 3;   // pentode + nickel, triode + steel, diode + ferrite

// The field order is part of the record.
struct LanguagePack {
    // Guide bar, menus and toasts.
    const char* readyStatus;
    const char* fineTuneTag;
    const char* fineTuneHoldHint;
    const char* helpMenuTitle;
    const char* langMenuTitle;
    const char* langAutoFollowRow;
    const char* hintsOnRow;
    const char* hintsOffRow;
    const char* openManualRow;
    const char* hintsOnToast;
    const char* hintsOffToast;
    const char* knobShortcutHint;
    const char* topologyShortcut;
    const char* circuitShortcut;

    // In the order of the knob table kKnobs.
    LocalizedKnobDoc knobDocs[ui::kKnobCount];

    // Toolbar.
    LocalizedButtonDoc undoDoc;
    LocalizedButtonDoc abCompareDoc;
    LocalizedButtonDoc presetStepDoc;
    LocalizedButtonDoc presetFavDoc;
    LocalizedButtonDoc presetBrowserDoc;
    LocalizedButtonDoc presetSaveDoc;
    LocalizedButtonDoc mixLockDoc;
    LocalizedButtonDoc springCrashDoc;
    LocalizedButtonDoc freezeDoc;
    LocalizedButtonDoc autoGainDoc;
    LocalizedButtonDoc zeroLatencyDoc;
    LocalizedButtonDoc bypassDoc;
    LocalizedButtonDoc zoomDoc;
    LocalizedButtonDoc languageDoc;
    LocalizedButtonDoc helpDoc;

    const char* mixLockedBadge;
    const char* mixUnlockedBadge;

    // Selectors, in routing-mode and circuit order.
    LocalizedButtonDoc topologyDocs[kTopologyDocCount];
    LocalizedButtonDoc circuitDocs[kCircuitDocCount];

    // Visualiser canvas and modulation section.
    LocalizedButtonDoc tankCanvasDoc;
    LocalizedButtonDoc metersDoc;
    LocalizedButtonDoc scopeDoc;
    LocalizedButtonDoc preDelaySyncDoc;
    LocalizedButtonDoc wetDuckDoc;
    LocalizedButtonDoc envTargetDoc;
    LocalizedButtonDoc organicDriftDoc;
    LocalizedButtonDoc lfoShapeDoc;
    LocalizedButtonDoc lfoTargetDoc;
};

// One file per language defines its pack.
extern const LanguagePack kPackEnglish;
extern const LanguagePack kPackKorean;
extern const LanguagePack kPackJapanese;
extern const LanguagePack kPackGerman;
extern const LanguagePack kPackSpanish;
extern const LanguagePack kPackFrench;
extern const LanguagePack kPackChinese;

// The seven packs in UiLang order.
extern const LanguagePack* const kPacks[kUiLangCount];

// The pack of the language clamped to 0..6 (below 0 English, above 6 Chinese).
const LanguagePack& getLanguagePack(UiLang lang);

// Every text of a pack in field order (kPackTextCount of them), for checks
// that must cover all of them, such as the fonts' glyph coverage.
inline constexpr int kPackTextCount = 174;
std::vector<const char*> allPackTexts(const LanguagePack& pack);

// Names of the language menu's rows ("English", "한국어", ... "简体中文").
const char* langMenuRowLabel(UiLang lang);
// Upper-case code: the menu rows' right-hand tag and the language card's badge.
const char* langUpperBadge(UiLang lang);
// Label of the toolbar's language pill ("EN", "한국어", ... "中文").
const char* langPillLabel(UiLang lang);

}  // namespace brunmoor::i18n
