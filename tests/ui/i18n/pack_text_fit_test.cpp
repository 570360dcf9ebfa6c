// ctest-labels: i18n
// Every text of every language pack, laid out with the pinned fonts, fits the
// box the editor draws it in. (That the fonts have every glyph of every field
// is checked over the glyph-coverage registry.)
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/text_engine.h"
#include "ui/i18n/language_pack.h"
#include "ui/i18n/pack_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace brunmoor;
using brunmoor::i18n::pack_test::PackField;
using brunmoor::i18n::pack_test::packFields;
using brunmoor::i18n::pack_test::TextBox;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

namespace {

// How a text is drawn: font, and either a one-line width limit or, wrapped to
// wrapWidth, a height limit. prefix is drawn in front of it in the same box.
struct Fit {
    Font font;
    double maxWidth = 0.0;
    double wrapWidth = 0.0;
    double maxHeight = 0.0;
    const char* prefix = "";
};

// Hover card (352 × 104): title beside the badge pill, body, shortcut band.
const Fit kCardTitle{{FontFamily::System, 10.2, FontWeight::Heavy}, 238};
const Fit kCardBadge{{FontFamily::Monospaced, 8.5, FontWeight::Bold}, 84};
const Fit kCardBody{{FontFamily::System, 9.2, FontWeight::Medium}, 0, 330, 50};
const Fit kCardShortcut{{FontFamily::System, 8.1, FontWeight::Semibold}, 328};
// Guide bar along the bottom edge.
const Fit kGuideBar{{FontFamily::System, 9.6, FontWeight::Medium}, 826};

// The menu texts, each in its own box.
const std::map<std::string, Fit>& menuFits() {
    static const std::map<std::string, Fit> fits = {
        {"langMenuTitle", {{FontFamily::System, 8.7, FontWeight::Heavy}, 206}},
        {"helpMenuTitle", {{FontFamily::System, 8.8, FontWeight::Heavy}, 294}},
        // Drawn after its mark, "✓" or "⟳".
        {"langAutoFollowRow", {{FontFamily::System, 8.9, FontWeight::Bold}, 194, 0, 0, "⟳ "}},
        {"hintsOnRow", {{FontFamily::System, 9.9, FontWeight::Bold}, 274}},
        {"hintsOffRow", {{FontFamily::System, 9.9, FontWeight::Bold}, 274}},
        {"openManualRow", {{FontFamily::System, 9.9, FontWeight::Bold}, 274}},
    };
    return fits;
}

const Fit* fitFor(const PackField& f) {
    switch (f.box) {
        case TextBox::CardTitle: return &kCardTitle;
        case TextBox::CardBadge: return &kCardBadge;
        case TextBox::CardBody: return &kCardBody;
        case TextBox::CardShortcut: return &kCardShortcut;
        case TextBox::GuideBar: return &kGuideBar;
        case TextBox::MenuTitle:
        case TextBox::MenuRow: return &menuFits().at(f.name);
        case TextBox::GuidePart: break;  // measured within a whole drag line below
    }
    return nullptr;
}

class PackTextFit : public ::testing::Test {
protected:
    void SetUp() override {
        canvas_ = platform::CairoCanvas::create(4, 4);
        ASSERT_NE(canvas_, nullptr);
        ASSERT_TRUE(platform::pinnedFontsAvailable());
    }
    void TearDown() override { platform::setTextLanguage("en"); }

    // Prints nothing and returns true when the text fits.
    bool fits(const std::string& text, const Fit& fit, std::string& why) {
        const std::string drawn = fit.prefix + text;
        const platform::TextExtent e = canvas_->measureText(drawn, fit.font, fit.wrapWidth);
        if (fit.wrapWidth > 0.0) {
            why = "height " + std::to_string(e.height) + " > " + std::to_string(fit.maxHeight);
            return e.height <= fit.maxHeight;
        }
        why = "width " + std::to_string(e.width) + " > " + std::to_string(fit.maxWidth);
        return e.width <= fit.maxWidth;
    }

    std::unique_ptr<platform::CairoCanvas> canvas_;
};

}  // namespace

TEST_F(PackTextFit, EveryTextFitsItsBoxInEveryLanguage) {
    for (i18n::UiLang lang = 0; lang < i18n::kUiLangCount; ++lang) {
        platform::setTextLanguage(i18n::langCode(lang));
        for (const PackField& f : packFields(*i18n::kPacks[lang])) {
            const Fit* fit = fitFor(f);
            if (!fit || f.text[0] == '\0') continue;
            std::string why;
            EXPECT_TRUE(fits(f.text, *fit, why)) << i18n::langCode(lang) << " " << f.name << ": " << why << "\n  "
                                                 << f.text;
        }
    }
}

TEST_F(PackTextFit, AKnobDragLineFitsTheGuideBar) {
    // "<title>: <value>  <fine-tune part>" with the widest value a knob shows.
    for (i18n::UiLang lang = 0; lang < i18n::kUiLangCount; ++lang) {
        platform::setTextLanguage(i18n::langCode(lang));
        const i18n::LanguagePack& p = *i18n::kPacks[lang];
        for (const char* tail : {p.fineTuneTag, p.fineTuneHoldHint}) {
            for (const i18n::LocalizedKnobDoc& k : p.knobDocs) {
                const std::string line = std::string(k.title) + ": -100.0% ms  " + tail;
                std::string why;
                EXPECT_TRUE(fits(line, kGuideBar, why)) << i18n::langCode(lang) << ": " << why << "\n  " << line;
            }
        }
    }
}

TEST_F(PackTextFit, LanguageMenuRowsFitBesideTheirMark) {
    const Fit row{{FontFamily::System, 9.6, FontWeight::Bold}, 166, 0, 0, "✓ "};
    const Fit badge{{FontFamily::Monospaced, 8.6, FontWeight::Bold}, 26};
    for (i18n::UiLang lang = 0; lang < i18n::kUiLangCount; ++lang) {
        platform::setTextLanguage(i18n::langCode(lang));
        std::string why;
        EXPECT_TRUE(fits(i18n::langMenuRowLabel(lang), row, why)) << why;
        EXPECT_TRUE(fits(i18n::langUpperBadge(lang), badge, why)) << why;
        // The toolbar pill "<label>▾" beside the globe, smaller for the East Asian labels.
        const bool eastAsian = lang == i18n::kUiLangKorean || lang == i18n::kUiLangJapanese ||
                               lang == i18n::kUiLangChinese;
        const Fit pill{{FontFamily::System, eastAsian ? 8.8 : 9.3, FontWeight::Bold}, 47};
        EXPECT_TRUE(fits(std::string(i18n::langPillLabel(lang)) + "▾", pill, why)) << why;
    }
}
