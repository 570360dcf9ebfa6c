/*
 * Flattens a language pack into a list where each text carries a name, the kind of box it is drawn
 * in and whether it is meant to be empty. packFields reads single texts and cards through static
 * tables of member pointers and walks the arrays by index, so the same code serves every pack. The
 * names act as keys for the tests that look texts up, and the box selects the limits in the fit
 * test. Order matters, because the pack test compares this list position by position with
 * allPackTexts.
 */
#pragma once
// Every text of a language pack in record order, by a table of member
// pointers, with the box it is drawn in. Shared by the pack, glyph and fit tests.

#include "ui/i18n/language_pack.h"

#include <string>
#include <vector>

namespace brunmoor::i18n::pack_test {

// Menu texts share two values here, but the fit test gives each its own width by field name. A
// GuidePart has no limit of its own and is measured inside a composed line.
enum class TextBox {
    GuideBar,   // a whole guide-bar line or toast
    GuidePart,  // a piece of a guide-bar line
    MenuTitle,
    MenuRow,
    CardTitle,
    CardBadge,
    CardBody,
    CardShortcut,
};

// The name is an owned string because many names are built at run time. The text is only the
// pack's pointer, so it is valid no longer than the characters it points to.
struct PackField {
    std::string name;
    TextBox box;
    const char* text;
    bool selectorShortcut;  // the only fields that are empty
};

// Taken from the pack's constant and not counted from the tables below, so a test can hold the
// tables against it.
inline constexpr int kPackFieldCount = kPackTextCount;

inline std::vector<PackField> packFields(const LanguagePack& p) {
    struct Single {
        const char* name;
        const char* LanguagePack::*field;
        TextBox box;
    };
    // A member pointer names a field without naming a pack, so these tables are built once and
    // applied to whichever pack is passed in.
    static const Single kSingles[] = {
        {"readyStatus", &LanguagePack::readyStatus, TextBox::GuideBar},
        {"fineTuneTag", &LanguagePack::fineTuneTag, TextBox::GuidePart},
        {"fineTuneHoldHint", &LanguagePack::fineTuneHoldHint, TextBox::GuidePart},
        {"helpMenuTitle", &LanguagePack::helpMenuTitle, TextBox::MenuTitle},
        {"langMenuTitle", &LanguagePack::langMenuTitle, TextBox::MenuTitle},
        {"langAutoFollowRow", &LanguagePack::langAutoFollowRow, TextBox::MenuRow},
        {"hintsOnRow", &LanguagePack::hintsOnRow, TextBox::MenuRow},
        {"hintsOffRow", &LanguagePack::hintsOffRow, TextBox::MenuRow},
        {"openManualRow", &LanguagePack::openManualRow, TextBox::MenuRow},
        {"hintsOnToast", &LanguagePack::hintsOnToast, TextBox::GuideBar},
        {"hintsOffToast", &LanguagePack::hintsOffToast, TextBox::GuideBar},
        {"knobShortcutHint", &LanguagePack::knobShortcutHint, TextBox::CardShortcut},
        {"topologyShortcut", &LanguagePack::topologyShortcut, TextBox::CardShortcut},
        {"circuitShortcut", &LanguagePack::circuitShortcut, TextBox::CardShortcut},
    };
    struct Doc {
        const char* name;
        LocalizedButtonDoc LanguagePack::*field;
    };
    static const Doc kToolbarDocs[] = {
        {"undoDoc", &LanguagePack::undoDoc},
        {"abCompareDoc", &LanguagePack::abCompareDoc},
        {"presetStepDoc", &LanguagePack::presetStepDoc},
        {"presetFavDoc", &LanguagePack::presetFavDoc},
        {"presetBrowserDoc", &LanguagePack::presetBrowserDoc},
        {"presetSaveDoc", &LanguagePack::presetSaveDoc},
        {"mixLockDoc", &LanguagePack::mixLockDoc},
        {"springCrashDoc", &LanguagePack::springCrashDoc},
        {"freezeDoc", &LanguagePack::freezeDoc},
        {"autoGainDoc", &LanguagePack::autoGainDoc},
        {"zeroLatencyDoc", &LanguagePack::zeroLatencyDoc},
        {"bypassDoc", &LanguagePack::bypassDoc},
        {"zoomDoc", &LanguagePack::zoomDoc},
        {"languageDoc", &LanguagePack::languageDoc},
        {"helpDoc", &LanguagePack::helpDoc},
    };
    static const Doc kCanvasDocs[] = {
        {"tankCanvasDoc", &LanguagePack::tankCanvasDoc},
        {"metersDoc", &LanguagePack::metersDoc},
        {"scopeDoc", &LanguagePack::scopeDoc},
        {"preDelaySyncDoc", &LanguagePack::preDelaySyncDoc},
        {"wetDuckDoc", &LanguagePack::wetDuckDoc},
        {"envTargetDoc", &LanguagePack::envTargetDoc},
        {"organicDriftDoc", &LanguagePack::organicDriftDoc},
        {"lfoShapeDoc", &LanguagePack::lfoShapeDoc},
        {"lfoTargetDoc", &LanguagePack::lfoTargetDoc},
    };

    std::vector<PackField> out;
    // Each card yields four entries in this fixed order. The selector flag reaches only the
    // shortcut, so title, badge and body are always expected to have text.
    auto addDoc = [&out](const std::string& name, const LocalizedButtonDoc& d, bool selector) {
        out.push_back({name + ".title", TextBox::CardTitle, d.title, false});
        out.push_back({name + ".badge", TextBox::CardBadge, d.badge, false});
        out.push_back({name + ".body", TextBox::CardBody, d.body, false});
        out.push_back({name + ".shortcut", TextBox::CardShortcut, d.shortcut, selector});
    };
    for (const Single& s : kSingles) out.push_back({s.name, s.box, p.*(s.field), false});
    // Knob entries have a title and a body only; the shortcut line for knobs is the single text
    // knobShortcutHint.
    for (int k = 0; k < ui::kKnobCount; ++k) {
        const std::string name = "knobDocs[" + std::to_string(k) + "]";
        out.push_back({name + ".title", TextBox::CardTitle, p.knobDocs[k].title, false});
        out.push_back({name + ".body", TextBox::CardBody, p.knobDocs[k].body, false});
    }
    for (const Doc& d : kToolbarDocs) addDoc(d.name, p.*(d.field), false);
    // These two sit between the toolbar and topology cards to keep the record order, so they
    // cannot move up to the other single texts.
    out.push_back({"mixLockedBadge", TextBox::CardBadge, p.mixLockedBadge, false});
    out.push_back({"mixUnlockedBadge", TextBox::CardBadge, p.mixUnlockedBadge, false});
    // Passing true marks the card's own shortcut as empty by design.
    for (int i = 0; i < kTopologyDocCount; ++i) {
        addDoc("topologyDocs[" + std::to_string(i) + "]", p.topologyDocs[i], true);
    }
    for (int i = 0; i < kCircuitDocCount; ++i) {
        addDoc("circuitDocs[" + std::to_string(i) + "]", p.circuitDocs[i], true);
    }
    for (const Doc& d : kCanvasDocs) addDoc(d.name, p.*(d.field), false);
    // With 19 knobs and three cards of each selector kind the total is 14 + 38 + 60 + 2 + 12 + 12
    // + 36 = 174.
    return out;
}

}  // namespace brunmoor::i18n::pack_test
