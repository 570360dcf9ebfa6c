// ctest-labels: i18n
// The seven language packs: complete, clamped, and the English texts exactly
// as the panel shows them.
#include "ui/i18n/language_pack.h"

#include "ui/i18n/pack_fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

using namespace brunmoor::i18n;
using brunmoor::i18n::pack_test::packFields;
using brunmoor::i18n::pack_test::PackField;

namespace {

// Well-formed UTF-8 without C0 control characters.
bool isCleanUtf8(const char* s) {
    // Plain char may be signed, and then a byte such as 0xED would read as a negative number and
    // fail the control-character test below. As an unsigned byte it stays 237.
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        // Tabs and newlines count as control characters here, so a pack text cannot contain them.
        if (*p < 0x20) return false;
        int extra = 0;
        unsigned cp = 0;
        if (*p < 0x80) {
            ++p;
            continue;
        } else if ((*p & 0xE0) == 0xC0) {
            // The mask drops the length marker and keeps the payload bits. For "é", bytes C3 A9,
            // the lead byte leaves 3 and the next byte turns it into (3 << 6) | 0x29 = 0xE9.
            extra = 1, cp = *p & 0x1F;
        } else if ((*p & 0xF0) == 0xE0) {
            extra = 2, cp = *p & 0x0F;
        } else if ((*p & 0xF8) == 0xF0) {
            extra = 3, cp = *p & 0x07;
        } else {
            // Reached by a continuation byte with no lead before it (0x80 to 0xBF) and by 0xF8 to
            // 0xFF, which start no UTF-8 sequence.
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // The terminator fails this test as well, so a sequence cut short by the end of the
            // string returns false before p can move past the zero byte.
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Smallest code point that needs each length, indexed by the number of continuation bytes.
        // Entry 0 only keeps the index direct, because ASCII bytes never get this far.
        const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
        // Correct marker bits alone do not make a sequence valid. C0 80 decodes to 0, below 0x80,
        // and is overlong; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past
        // the last code point.
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// Copies the texts into strings keyed by the names packFields builds, so a test can look up
// "undoDoc.title" without a member pointer. Names have to be unique, since a repeated one would
// overwrite the earlier text.
std::map<std::string, std::string> textsByName(const LanguagePack& p) {
    std::map<std::string, std::string> m;
    // Building a std::string from a null pointer is undefined, so a null field becomes a visible
    // marker that then shows up in a failed comparison.
    for (const PackField& f : packFields(p)) m[f.name] = f.text ? f.text : "<null>";
    return m;
}

}  // namespace

// Three counts have to agree: the size of the record in pointers, the length of the list from
// packFields and the length of allPackTexts. A field added to the record therefore needs the
// count, the tables and the pack's own list changed together.
TEST(LanguagePack, EveryPackFillsAll174FieldsAndOnlyTheSelectorShortcutsAreEmpty) {
    // The member-pointer table covers the whole record: no field left out.
    static_assert(sizeof(LanguagePack) == pack_test::kPackFieldCount * sizeof(const char*));
    for (UiLang lang = 0; lang < kUiLangCount; ++lang) {
        const std::vector<PackField> fields = packFields(*kPacks[lang]);
        ASSERT_EQ(fields.size(), static_cast<std::size_t>(pack_test::kPackFieldCount));
        int empty = 0;
        for (const PackField& f : fields) {
            // Adds the language code and field name to every failure in this pass, as the checks
            // below do not print them.
            SCOPED_TRACE(std::string(langCode(lang)) + " " + f.name);
            // Fatal, because the next checks read the first character and would dereference a null
            // pointer.
            ASSERT_NE(f.text, nullptr);
            // Works in both directions: a selector shortcut that has text fails, and so does any
            // other field left empty.
            EXPECT_EQ(f.text[0] == '\0', f.selectorShortcut);
            EXPECT_TRUE(isCleanUtf8(f.text));
            empty += f.text[0] == '\0';
        }
        // The six are the shortcuts of the three topology cards and the three circuit cards, which
        // packFields flags as selectors.
        EXPECT_EQ(empty, 6);
        // The pack's own list of all its texts holds the same texts in the same order.
        const std::vector<const char*> all = allPackTexts(*kPacks[lang]);
        // Fatal, because the loop below uses positions from this list to index fields. Both lists
        // are held to the same number, so fields[i] stays in range.
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kPackTextCount));
        // Both sides are const char*, so EXPECT_EQ compares addresses and not characters. The list
        // has to hold the pack's own pointers in record order.
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], fields[i].text) << fields[i].name;
    }
}

// Runs the four lookups on both sides of the valid range 0 to 6. Values below 0 must act like 0
// and values above 6 like 6, in every lookup alike.
TEST(LanguagePack, LanguagesOutsideTheTableClampToTheNearestEnd) {
    // One input with the results expected from each lookup: the pack, the name in the language
    // menu, the two-letter badge and the toolbar pill.
    struct Case {
        UiLang lang;
        const LanguagePack* pack;
        const char* row;
        const char* badge;
        const char* pill;
    };
    // The pill repeats the badge for the Latin-script languages and uses native script for the
    // others. Chinese differs in all three labels, with a pill shorter than its menu row. 7 is the
    // first value past the table, and INT_MIN and INT_MAX cover the far ends.
    const Case cases[] = {
        {INT_MIN, kPacks[0], "English", "EN", "EN"},
        {-1, kPacks[0], "English", "EN", "EN"},
        {0, kPacks[0], "English", "EN", "EN"},
        {1, kPacks[1], "한국어", "KO", "한국어"},
        {2, kPacks[2], "日本語", "JA", "日本語"},
        {3, kPacks[3], "Deutsch", "DE", "DE"},
        {4, kPacks[4], "Español", "ES", "ES"},
        {5, kPacks[5], "Français", "FR", "FR"},
        {6, kPacks[6], "简体中文", "ZH", "中文"},
        {7, kPacks[6], "简体中文", "ZH", "中文"},
        {9, kPacks[6], "简体中文", "ZH", "中文"},
        {INT_MAX, kPacks[6], "简体中文", "ZH", "中文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Compares addresses, so the lookup has to return the table's own object; a copy with
        // equal texts would fail.
        EXPECT_EQ(&getLanguagePack(c.lang), c.pack);
        EXPECT_STREQ(langMenuRowLabel(c.lang), c.row);
        EXPECT_STREQ(langUpperBadge(c.lang), c.badge);
        EXPECT_STREQ(langPillLabel(c.lang), c.pill);
    }
    // The rows above only tie the results to kPacks[0]. This ties that entry to the English pack,
    // which is also why the translation test can start at 1.
    EXPECT_EQ(kPacks[0], &kPackEnglish);
}

// Pins the English wording character by character, so a changed dash, space or symbol fails here.
// Body texts and the empty selector shortcuts are not in the list, so an edit to an English body
// passes this test.
TEST(LanguagePack, EnglishShowsTheQuotedTextsVerbatim) {
    const std::map<std::string, std::string> en = textsByName(getLanguagePack(kUiLangEnglish));
    // The first half of each pair must be spelled exactly as packFields builds the name, including
    // the index in brackets.
    const std::pair<const char*, const char*> expected[] = {
        {"readyStatus",
         "Ready — Drag knobs to adjust • Shift / Right-Drag: Fine Tune • Scroll: Glide • Top-right Globe: "
         "Language • ?: Help & Manual"},
        {"fineTuneTag", "[Fine-Tune]"},
        {"fineTuneHoldHint", "(Hold Shift / Right-Drag for Fine-Tune)"},
        {"helpMenuTitle", "POPOVER HELP HINTS • USER MANUAL"},
        {"langMenuTitle", "INTERFACE & HELP LANGUAGE"},
        {"langAutoFollowRow", "Auto-Follow OS Language"},
        {"hintsOnRow", "💡 Floating Popover Help Hints: ON   ✓"},
        {"hintsOffRow", "💡 Floating Popover Help Hints: OFF"},
        {"openManualRow", "📖 Open Studio User Manual ↗"},
        {"hintsOnToast",
         "💡 Floating Popover Help Hints: ON (saved across sessions — right-click ? anytime to toggle)"},
        {"hintsOffToast",
         "💡 Floating Popover Help Hints: OFF (saved across sessions — bottom guide bar stays active)"},
        {"knobShortcutHint", "Drag: Adjust • Shift / Right-Drag: Fine • Double-Click: Reset • Click Value: Type"},
        {"topologyShortcut", "Click to switch routing mode smoothly without audio clicks"},
        {"circuitShortcut", "Click to swap analog preamp & output transformer character"},
        {"mixLockedBadge", "LOCKED"},
        {"mixUnlockedBadge", "UNLOCKED"},
        {"knobDocs[0].title", "Analog Preamp Drive"},
        {"knobDocs[1].title", "Transformer Iron Weight"},
        {"knobDocs[2].title", "Reverb Pre-Delay"},
        {"knobDocs[3].title", "Harmonic Plate Shimmer"},
        {"knobDocs[4].title", "Reverb Decay Time"},
        {"knobDocs[5].title", "Tail Brightness Tilt"},
        {"knobDocs[6].title", "Tank Sustain & Feedback"},
        {"knobDocs[7].title", "Reverb Tone Filter"},
        {"knobDocs[8].title", "Filter Resonance Peak"},
        {"knobDocs[9].title", "Filter Shape (LP • BP • HP)"},
        {"knobDocs[10].title", "Wet Bass Cleanup"},
        {"knobDocs[11].title", "Stereo Spatial Width"},
        {"knobDocs[12].title", "Dry / Wet Mix"},
        {"knobDocs[13].title", "Final Output Trim"},
        {"knobDocs[14].title", "Envelope Attack Speed"},
        {"knobDocs[15].title", "Envelope Release Time"},
        {"knobDocs[16].title", "Dynamic Envelope Amount"},
        {"knobDocs[17].title", "LFO Movement Speed"},
        {"knobDocs[18].title", "LFO Movement Amount"},
        {"undoDoc.title", "32-Step Undo / Redo"},
        {"undoDoc.badge", "HISTORY"},
        {"undoDoc.shortcut", "Click ↶ Undo or ↷ Redo arrows"},
        {"abCompareDoc.title", "A / B Sound Compare"},
        {"abCompareDoc.badge", "2 SLOTS"},
        {"abCompareDoc.shortcut", "Click A/B to switch • Click A⇄B to copy active sound"},
        {"presetStepDoc.title", "Next / Previous Preset"},
        {"presetStepDoc.badge", "AUDITION"},
        {"presetStepDoc.shortcut", "Tip: Turn on 🔒 MIX so wet level stays consistent"},
        {"presetFavDoc.title", "Favorite This Preset"},
        {"presetFavDoc.badge", "★ SAVED"},
        {"presetFavDoc.shortcut", "Click ★ to add or remove favorite"},
        {"presetBrowserDoc.title", "Preset Browser & Text Share"},
        {"presetBrowserDoc.badge", "72 + USER"},
        {"presetBrowserDoc.shortcut", "Click to open browser • ↑/↓ Arrows: Live Audition"},
        {"presetSaveDoc.title", "Save Custom Preset"},
        {"presetSaveDoc.badge", "USER SAVE"},
        {"presetSaveDoc.shortcut", "Click 💾 to open the inline Save / Save As drawer"},
        {"mixLockDoc.title", "Mix & Level Lock"},
        {"mixLockDoc.badge", "LOCK"},
        {"mixLockDoc.shortcut", "Essential for 100% Wet send buses vs. track inserts!"},
        {"springCrashDoc.title", "Spring Crash / Plate Hit"},
        {"springCrashDoc.badge", "TRIGGER"},
        {"springCrashDoc.shortcut", "Click to strike live (also automatable in your DAW)"},
        {"freezeDoc.title", "Infinite Reverb Freeze"},
        {"freezeDoc.badge", "∞ PAD"},
        {"freezeDoc.shortcut", "Play live dry melodies right over the frozen pad"},
        {"autoGainDoc.title", "Smart Loudness Match"},
        {"autoGainDoc.badge", "LEVEL MATCH"},
        {"autoGainDoc.shortcut", "Use OUT TRIM knob if you want extra level boost"},
        {"zeroLatencyDoc.title", "Zero-Latency Live Mode"},
        {"zeroLatencyDoc.badge", "LIVE 0 ms"},
        {"zeroLatencyDoc.shortcut", "Turn ON while recording • Turn OFF for mix/mastering"},
        {"bypassDoc.title", "Click-Free True Bypass"},
        {"bypassDoc.badge", "BYPASS"},
        {"bypassDoc.shortcut", "Click to compare raw dry audio vs. ORVALIS"},
        {"zoomDoc.title", "Window Size / Zoom"},
        {"zoomDoc.badge", "75%–200%"},
        {"zoomDoc.shortcut", "Click to step zoom • Right-Click: 100% • Pinch Zoom"},
        {"languageDoc.title", "Interface & Help Language"},
        {"languageDoc.badge", "7 LANGS"},
        {"languageDoc.shortcut", "Click: Choose Language • Right-Click: Reset to OS Auto"},
        {"helpDoc.title", "Help Hints & User Manual"},
        {"helpDoc.badge", "HELP ?"},
        {"helpDoc.shortcut", "Click: Help & Manual • Right-Click ?: Quick-Toggle Hints"},
        {"topologyDocs[0].title", "Pure Analog Drive & Iron"},
        {"topologyDocs[0].badge", "NO REVERB"},
        {"topologyDocs[1].title", "Vintage Coiled Spring Tank"},
        {"topologyDocs[1].badge", "DRIP & BOING"},
        {"topologyDocs[2].title", "Studio Steel Plate Reverb"},
        {"topologyDocs[2].badge", "LUSH & DENSE"},
        {"circuitDocs[0].title", "1957 Tube + Nickel Iron"},
        {"circuitDocs[0].badge", "SILKY & AIRY"},
        {"circuitDocs[1].title", "1964 Console Tube + Steel"},
        {"circuitDocs[1].badge", "WARM & PUNCHY"},
        {"circuitDocs[2].title", "1975 Diode + Ferrite Iron"},
        {"circuitDocs[2].badge", "GRIT & EDGE"},
        {"tankCanvasDoc.title", "Interactive Spring & Plate Tank"},
        {"tankCanvasDoc.badge", "PLAYABLE X-Y"},
        {"tankCanvasDoc.shortcut", "Click: Strike • Drag: Bow • Shift+Drag: Move L/R Mics • Right-Click: Damp"},
        {"metersDoc.title", "Input / Output & Match Meters"},
        {"metersDoc.badge", "METERS"},
        {"metersDoc.shortcut", "Bright floating ticks hold peak crests for 1.2 seconds"},
        {"scopeDoc.title", "Saturation Curve & Mod Scope"},
        {"scopeDoc.badge", "LIVE SCOPE"},
        {"scopeDoc.shortcut", "Push DRIVE & CORE FLUX to watch saturation glow"},
        {"preDelaySyncDoc.title", "Tempo-Synced Pre-Delay"},
        {"preDelaySyncDoc.badge", "BPM SYNC"},
        {"preDelaySyncDoc.shortcut", "Click to cycle Manual ms → 1/64 → 1/32 → 1/16 → 1/8D → 1/4"},
        {"wetDuckDoc.title", "Vocal & Drum Reverb Ducking"},
        {"wetDuckDoc.badge", "WET DUCK"},
        {"wetDuckDoc.shortcut", "Set ENV DEPTH negative (-45% to -65%) and ENV REL ~300 ms"},
        {"envTargetDoc.title", "Dynamic Envelope Destination"},
        {"envTargetDoc.badge", "AUDIO MOD"},
        {"envTargetDoc.shortcut", "Adjust ENV ATK, ENV REL & bipolar ENV DEPTH"},
        {"organicDriftDoc.title", "Organic Analog Drift LFO"},
        {"organicDriftDoc.badge", "NON-LOOPING"},
        {"organicDriftDoc.shortcut", "Click to select Organic Drift motion"},
        {"lfoShapeDoc.title", "LFO Wave Shape"},
        {"lfoShapeDoc.badge", "5 SHAPES"},
        {"lfoShapeDoc.shortcut", "Click to switch LFO wave shape"},
        {"lfoTargetDoc.title", "LFO Modulation Destination"},
        {"lfoTargetDoc.badge", "LFO ROUTE"},
        {"lfoTargetDoc.shortcut", "Adjust LFO RATE (speed) and +/- LFO DEPTH"},
    };
    for (const auto& [name, text] : expected) {
        // An unknown name ends the test here, before at() would throw for it. A wrong text below
        // only records a failure, so one run reports all differing texts.
        ASSERT_EQ(en.count(name), 1u) << name;
        EXPECT_EQ(en.at(name), text) << name;
    }
}

// Checks two opposite things in each translation: the prose must differ from the English, while
// panel labels and figures inside it must stay as they are.
TEST(LanguagePack, TranslationsKeepControlNamesAndNumbersInEnglish) {
    const LanguagePack& en = kPackEnglish;
    // Starts at 1 because entry 0 is the English pack, which would fail every comparison with
    // itself.
    for (UiLang lang = 1; lang < kUiLangCount; ++lang) {
        const LanguagePack& p = *kPacks[lang];
        SCOPED_TRACE(langCode(lang));
        // A pack is its own translation, not a copy of the English one.
        EXPECT_STRNE(p.readyStatus, en.readyStatus);
        for (int k = 0; k < brunmoor::ui::kKnobCount; ++k) {
            // Compares characters, so a translated title that happens to be spelled like the
            // English one fails too.
            EXPECT_STRNE(p.knobDocs[k].title, en.knobDocs[k].title) << k;
            EXPECT_STRNE(p.knobDocs[k].body, en.knobDocs[k].body) << k;
        }
        // The hints name the knobs by the labels printed on the panel.
        EXPECT_NE(std::strstr(p.wetDuckDoc.shortcut, "ENV DEPTH"), nullptr);
        // strstr is case-sensitive and returns null when the label is absent, so "Env Rel" or a
        // translated label fails.
        EXPECT_NE(std::strstr(p.wetDuckDoc.shortcut, "ENV REL"), nullptr);
        EXPECT_NE(std::strstr(p.envTargetDoc.shortcut, "ENV ATK"), nullptr);
        EXPECT_NE(std::strstr(p.lfoTargetDoc.shortcut, "LFO DEPTH"), nullptr);
        EXPECT_NE(std::strstr(p.autoGainDoc.shortcut, "OUT TRIM"), nullptr);
        EXPECT_NE(std::strstr(p.bypassDoc.shortcut, "ORVALIS"), nullptr);
        // The whole chain has to appear as one run, with the same arrows and spaces. "Manual ms",
        // which comes before it in the English text, is left out and may be translated.
        EXPECT_NE(std::strstr(p.preDelaySyncDoc.shortcut, "1/64 → 1/32 → 1/16 → 1/8D → 1/4"), nullptr);
        EXPECT_NE(std::strstr(p.undoDoc.title, "32"), nullptr);
        // The decimal point is part of the match, so a body that writes 0,96 in the local style
        // fails.
        EXPECT_NE(std::strstr(p.knobDocs[8].body, "0.96"), nullptr);
        // The hints-on menu row ends in its check mark like the English one.
        const std::string onRow = p.hintsOnRow;
        // strlen counts bytes: three spaces and the three UTF-8 bytes of the check mark make 6, so
        // the last 6 bytes are compared. The row has to be at least that long, since substr throws
        // when its start lies past the end.
        EXPECT_EQ(onRow.substr(onRow.size() - std::strlen("   ✓")), "   ✓");
    }
}
