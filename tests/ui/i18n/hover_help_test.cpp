// ctest-labels: i18n
// Hover cards: the card a musician sees under the pointer, in every language,
// with live values that never read "nan" and never depend on the locale.
#include "ui/hover_help.h"

#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "support/german_numeric_locale.h"
#include "ui/knob_layout.h"
#include "ui/toolbar_layout.h"
#include "tests/support/ui_prefs_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

using namespace brunmoor;
using namespace brunmoor::ui;
using i18n::getLanguagePack;
using i18n::LanguagePack;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Plain values of the 30 parameters, starting at the table's defaults.
struct FakeParams {
    // Stands in for the plugin as a callable that maps a parameter id to its plain value. The
    // array access is unchecked, so ids must stay below kNumParams.
    std::array<double, plugin::kNumParams> values{};
    FakeParams() {
        for (unsigned id = 0; id < plugin::kNumParams; ++id) {
            values[id] = plugin::getParameterMetadata()[id].defaultValue;
        }
    }
    double operator()(std::uint32_t id) const { return values[id]; }
};

// Expected badges come from the plugin's own formatter, so these comparisons test which parameter
// and value a card shows and not how the number is written. The buffer leaves room for 63
// characters and the terminator.
std::string valueText(unsigned id, double plain) {
    char buf[64];
    plugin::formatPlainValueText(id, plain, buf, sizeof buf);
    return buf;
}

// Cards take their language from process-wide caches, which SetUp fills and TearDown resets.
// Parameters and telemetry are members of the fixture, so every test starts from the table's
// defaults.
class HoverHelp : public ::testing::Test {
protected:
    void SetUp() override { setLanguage(i18n::kUiLangEnglish); }
    void TearDown() override { plugin::resetGlobalUiPrefsForTesting(); }

    static void setLanguage(i18n::UiLang lang) {
        plugin::globalPopoverHintsCache() = 1;
        plugin::globalUiLanguageExplicitCache() = 1;
        plugin::globalUiLanguageCache() = lang;
    }

    // Reads params and telemetry at the moment of the call, so a test can change a value and ask
    // again at the same point.
    HoverPopoverCardInfo at(float x, float y, bool mixLocked = false) const {
        return queryHoverPopoverInfo(x, y, params, telemetry, mixLocked);
    }

    FakeParams params;
    dsp::MetalVisualTelemetry telemetry;
};

}  // namespace

TEST_F(HoverHelp, EachPointShowsTheCardOfTheControlUnderIt) {
    const LanguagePack& en = getLanguagePack(i18n::kUiLangEnglish);
    struct Case {
        float x, y;
        const char* title;  // nullptr: no card
        UiRect anchor;
        bool warm;
        std::string badge;
        const char* shortcut;
    };
    // Edges are inclusive: (186, 79) is the far corner 20 + 166, 51 + 28 of its button. The hit
    // zone can reach past the anchor: the canvas's anchor ends at 618, yet 618.2 is still canvas
    // and 618.4 already the meters, whose anchor starts at 623. Doc index and parameter id are
    // different numbers, as the first row shows with knobDocs[16] and id 17.
    const Case cases[] = {
        {222, 592, en.knobDocs[16].title, {204, 574, 84, 98}, true, valueText(17, params(17)), en.knobShortcutHint},
        {230, 20, en.undoDoc.title, toolbar::kUndo, false, en.undoDoc.badge, en.undoDoc.shortcut},
        {300, 20, en.abCompareDoc.title, toolbar::kAbToggle, true, en.abCompareDoc.badge, en.abCompareDoc.shortcut},
        {530, 20, en.presetStepDoc.title, toolbar::kPresetPrev, false, en.presetStepDoc.badge,
         en.presetStepDoc.shortcut},
        {600, 20, en.mixLockDoc.title, toolbar::kMixLock, true, "UNLOCKED", en.mixLockDoc.shortcut},
        {1000, 20, en.languageDoc.title, toolbar::kLangMenu, true, "EN", en.languageDoc.shortcut},
        {100, 60, en.topologyDocs[0].title, {20, 51, 166, 28}, true, en.topologyDocs[0].badge, en.topologyShortcut},
        {800, 60, en.circuitDocs[1].title, {717, 51, 168, 28}, true, en.circuitDocs[1].badge, en.circuitShortcut},
        {620, 100, en.metersDoc.title, {623, 88, 149, 322}, true, "Match +0.0dB", en.metersDoc.shortcut},
        {300, 100, en.tankCanvasDoc.title, {18, 88, 600, 322}, false, en.tankCanvasDoc.badge,
         en.tankCanvasDoc.shortcut},
        {900, 100, en.scopeDoc.title, {777, 88, 285, 322}, false, en.scopeDoc.badge, en.scopeDoc.shortcut},
        {450, 580, en.preDelaySyncDoc.title, {416, 574, 108, 22}, true, en.preDelaySyncDoc.badge,
         en.preDelaySyncDoc.shortcut},
        {460, 650, en.wetDuckDoc.title, {450, 637, 72, 27}, true, en.wetDuckDoc.badge, en.wetDuckDoc.shortcut},
        {300, 610, en.envTargetDoc.title, {298, 604, 72, 27}, true, en.envTargetDoc.badge, en.envTargetDoc.shortcut},
        {1000, 580, en.organicDriftDoc.title, {990, 574, 59, 24}, false, en.organicDriftDoc.badge,
         en.organicDriftDoc.shortcut},
        {810, 580, en.lfoShapeDoc.title, {801, 574, 59, 24}, false, en.lfoShapeDoc.badge, en.lfoShapeDoc.shortcut},
        {950, 640, en.lfoTargetDoc.title, {948, 638, 101, 27}, false, en.lfoTargetDoc.badge,
         en.lfoTargetDoc.shortcut},
        // Edges belong to the control; the circuit row ends where its buttons are drawn.
        {186, 79, en.topologyDocs[0].title, {20, 51, 166, 28}, true, en.topologyDocs[0].badge, en.topologyShortcut},
        {714, 51, en.circuitDocs[0].title, {546, 51, 168, 28}, false, en.circuitDocs[0].badge, en.circuitShortcut},
        {888, 60, en.circuitDocs[2].title, {888, 51, 168, 28}, false, en.circuitDocs[2].badge, en.circuitShortcut},
        {618.2f, 300, en.tankCanvasDoc.title, {18, 88, 600, 322}, false, en.tankCanvasDoc.badge,
         en.tankCanvasDoc.shortcut},
        {618.4f, 300, en.metersDoc.title, {623, 88, 149, 322}, true, "Match +0.0dB", en.metersDoc.shortcut},
        // Gaps and points off the surface: no card.
        {225, 20, nullptr, {}, false, "", ""},
        {188, 60, nullptr, {}, false, "", ""},
        {715.5f, 60, nullptr, {}, false, "", ""},
        {600, 45, nullptr, {}, false, "", ""},
        {372, 610, nullptr, {}, false, "", ""},
        {-5, -5, nullptr, {}, false, "", ""},
        {1e9f, 1e9f, nullptr, {}, false, "", ""},
        {std::nanf(""), 100, nullptr, {}, false, "", ""},
        {300, std::nanf(""), nullptr, {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        const HoverPopoverCardInfo card = at(c.x, c.y);
        ASSERT_EQ(card.valid, c.title != nullptr);
        // A case without a card has a null title, which must not reach the string comparison
        // below. Such a card must also have an empty title, not only a cleared valid flag.
        if (!c.title) {
            EXPECT_EQ(card.title, "");
            continue;
        }
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.anchor, c.anchor);
        EXPECT_EQ(card.isWarmAmber, c.warm);
        EXPECT_EQ(card.badge, c.badge);
        EXPECT_EQ(card.shortcut, c.shortcut);
    }
}

TEST_F(HoverHelp, CardsFollowTheInterfaceLanguageAndTheLockFlag) {
    // Switches only the language and compares each card with the pack of that language, so a text
    // taken from a different pack shows up under its language code.
    for (i18n::UiLang lang = 0; lang < i18n::kUiLangCount; ++lang) {
        setLanguage(lang);
        const LanguagePack& p = getLanguagePack(lang);
        SCOPED_TRACE(i18n::langCode(lang));
        EXPECT_EQ(at(1000, 20).badge, i18n::langUpperBadge(lang));
        EXPECT_EQ(at(222, 592).title, p.knobDocs[16].title);
        EXPECT_EQ(at(222, 592).body, p.knobDocs[16].body);
        // The same point gives either badge: only the lock flag passed to the query decides, and
        // both wordings come from the current language.
        EXPECT_EQ(at(600, 20, true).badge, p.mixLockedBadge);
        EXPECT_EQ(at(600, 20, false).badge, p.mixUnlockedBadge);
        EXPECT_EQ(at(100, 60).shortcut, p.topologyShortcut);  // never the empty selector shortcut
        EXPECT_EQ(at(460, 650).shortcut, p.wetDuckDoc.shortcut);
    }
    setLanguage(9);  // out of range: the last language
    EXPECT_EQ(at(1000, 20).badge, "ZH");
}

TEST_F(HoverHelp, MorphBadgeNamesTheFilterRegion) {
    const struct {
        double morph;
        const char* badge;
    } cases[] = {
        {0.0, "LP 0.00"},   {0.179, "LP 0.18"},   {0.18, "LP/BP 0.18"}, {0.5, "BP 0.50"},  {0.7, "BP/HP 0.70"},
        {0.82, "HP 0.82"},  {1.5, "HP 1.00"},     {1e300, "HP 1.00"},   {-3, "LP 0.00"},   {kNaN, "LP 0.00"},
        {kInf, "LP 0.00"},  {-kInf, "LP 0.00"},
    };
    for (const auto& c : cases) {
        params.values[plugin::param::kMorph] = c.morph;
        EXPECT_EQ(at(700, 480).badge, c.badge) << c.morph;
    }
}

TEST_F(HoverHelp, PreDelayBadgeShowsTheSyncDivisionOrTheTime) {
    // The time stays at 42 throughout, so a change of badge can come only from the sync value.
    params.values[plugin::param::kPreDelay] = 42.0;
    const std::string ms = valueText(plugin::param::kPreDelay, 42.0);
    const struct {
        double sync;
        std::string badge;
    } cases[] = {
        {0, ms}, {0.4, ms}, {kNaN, ms}, {1, "Sync 1/64"}, {0.6, "Sync 1/64"}, {7, "Sync 1/8D"}, {8, "Sync 1/4"},
        {12, "Sync 1/4"}, {1e300, "Sync 1/4"},
    };
    for (const auto& c : cases) {
        params.values[plugin::param::kPreDelaySync] = c.sync;
        EXPECT_EQ(at(200, 480).badge, c.badge) << c.sync;
    }
}

TEST_F(HoverHelp, NonFiniteValuesReadAsTheDefaultAndNeverAsNan) {
    for (double bad : {kNaN, kInf, -kInf, 1e300, -1e300}) {
        FakeParams wild;
        // Every parameter gets the bad value, not just the knob's own, so a card that also
        // consults another parameter is tested with that one broken too.
        wild.values.fill(bad);
        for (int k = 0; k < kKnobCount; ++k) {
            const KnobWidgetSpec& spec = kKnobs[static_cast<std::size_t>(k)];
            const HoverPopoverCardInfo card =
                queryHoverPopoverInfo(spec.cellRect.x + 1, spec.cellRect.y + 1, wild, telemetry, false);
            SCOPED_TRACE(::testing::Message() << spec.label << " at " << bad);
            ASSERT_TRUE(card.valid);
            EXPECT_FALSE(card.badge.empty());
            EXPECT_EQ(card.badge.find("nan"), std::string::npos);
            EXPECT_EQ(card.badge.find("inf"), std::string::npos);
            // 1e300 is finite but has about 300 digits in plain notation. The limit is what a
            // 64-byte buffer holds besides its terminator.
            EXPECT_LE(card.badge.size(), 63u);
        }
    }
    params.values[plugin::param::kDrive] = kNaN;
    // The point (50, 480) lies over the drive knob. A NaN there must read exactly as the default
    // value from the parameter table would.
    EXPECT_EQ(at(50, 480).badge, valueText(plugin::param::kDrive, plugin::getParameterMetadata()[2].defaultValue));

    const struct {
        float db;
        const char* badge;
    } match[] = {
        {0.0f, "Match +0.0dB"},  {2.46f, "Match +2.5dB"},  {-6.04f, "Match -6.0dB"},
        {-12.5f, "Match -12.5dB"}, {std::nanf(""), "Match +0.0dB"}, {std::numeric_limits<float>::infinity(), "Match +0.0dB"},
    };
    for (const auto& m : match) {
        telemetry.autoGainDb = m.db;
        EXPECT_EQ(at(700, 200).badge, m.badge) << m.db;
    }
}

TEST_F(HoverHelp, CardTextsIgnoreAGermanNumericLocale) {
    params.values[plugin::param::kMorph] = 0.5;
    params.values[plugin::param::kDrive] = 7.5;
    // Exactly representable in binary, so one decimal is a true tie; it goes to the even digit,
    // which is why -3.2 is expected below and not -3.3.
    telemetry.autoGainDb = -3.25f;
    // The texts are taken before the German locale exists and serve as the reference. Under that
    // locale a locale-dependent formatter would write a comma, "0,50" for "0.50".
    const std::string morph = at(700, 480).badge;
    const std::string drive = at(50, 480).badge;
    const std::string match = at(700, 200).badge;
    ASSERT_EQ(morph, "BP 0.50");
    ASSERT_EQ(match, "Match -3.2dB");

    orvalis::test::GermanNumericLocale german;
    if (!german.active()) GTEST_SKIP() << "no German locale could be made on this machine";
    EXPECT_EQ(at(700, 480).badge, morph);
    EXPECT_EQ(at(50, 480).badge, drive);
    EXPECT_EQ(at(700, 200).badge, match);
}

TEST_F(HoverHelp, NothingHidesTheCardOnlyWhenThePointerRestsFreelyOverTheEditor) {
    // Only the hover point needs setting; the gate's other defaults hide nothing, as the first
    // case confirms.
    const HoverCardGate clear{.hasHoverPoint = true};
    struct Case {
        const char* what;
        HoverCardGate gate;
        bool shows;
    };
    // Starts each case from a fresh copy of the clear gate and changes one field, so a hidden card
    // can be put down to that field alone.
    auto with = [&clear](auto set) {
        HoverCardGate g = clear;
        set(g);
        return g;
    };
    const Case cases[] = {
        {"nothing in the way", clear, true},
        {"browser shown", with([](HoverCardGate& g) { g.browserVisible = true; }), false},
        {"menu open", with([](HoverCardGate& g) { g.menuOpen = true; }), false},
        {"knob drag", with([](HoverCardGate& g) { g.knobDragActive = true; }), false},
        {"canvas gesture", with([](HoverCardGate& g) { g.canvasGestureActive = true; }), false},
        {"corner resize", with([](HoverCardGate& g) { g.cornerResizeActive = true; }), false},
        {"pointer outside", with([](HoverCardGate& g) { g.hasHoverPoint = false; }), false},
        {"hints off", with([](HoverCardGate& g) { g.popoverHintsState = 0; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hoverCardMayShow(c.gate), c.shows);
        // Over a knob the overlay shows exactly when nothing hides the card.
        EXPECT_EQ(hudOverlayCard(c.gate, 50, 480, params, telemetry, false).valid, c.shows);
    }
    // Between two toolbar buttons there is nothing to show even when allowed.
    EXPECT_FALSE(hudOverlayCard(clear, 225, 20, params, telemetry, false).valid);
}

TEST(HoverCardRecord, FillCopiesTheDocAndPrefersTheOverrideBadge) {
    const i18n::LocalizedButtonDoc doc{"Title 100%s", "BADGE", "Body %d", "Hint"};
    HoverPopoverCardInfo card;
    EXPECT_FALSE(card.valid);
    // A null override keeps the doc's own badge; the second fill passes "LIVE", which takes its
    // place.
    fillCardFromDoc(card, {1, 2, 3, 4}, doc, true, nullptr);
    EXPECT_TRUE(card.valid);
    EXPECT_TRUE(card.isWarmAmber);
    EXPECT_EQ(card.anchor, (UiRect{1, 2, 3, 4}));
    EXPECT_EQ(card.title, "Title 100%s");  // texts are copied, never formatted
    EXPECT_EQ(card.badge, "BADGE");
    EXPECT_EQ(card.body, "Body %d");
    EXPECT_EQ(card.shortcut, "Hint");
    // Fills the same record again, so the warm flag and badge of the first fill must be
    // overwritten and not kept.
    fillCardFromDoc(card, {}, doc, false, "LIVE");
    EXPECT_EQ(card.badge, "LIVE");
    EXPECT_FALSE(card.isWarmAmber);

    // Only the new record is examined, since a moved-from string has an unspecified value. The
    // valid flag and the live badge must both arrive with the move.
    HoverPopoverCardInfo moved = std::move(card);
    EXPECT_TRUE(moved.valid);
    EXPECT_EQ(moved.badge, "LIVE");
}
