#include "ui/glyph_coverage.h"

#include <array>
#include <string_view>

#include "plugin/ui_language.h"
#include "ui/i18n/language_pack.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"

namespace brunmoor::ui {
namespace {

// Splits a UTF-8 string into its characters, one text each, so a missing
// glyph is reported by name.
std::vector<std::string> eachCharacter(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The symbols of the editor's and the application's own texts: toolbar and
// selector labels, LFO shapes, result and status prefixes, menu rows.
std::vector<std::string> interfaceSymbols() {
    return eachCharacter(
        "·×çñ–—•ℹ←↑→↓↗↶↷↺⇄∞∿≈⎍⏹⏺①②③△▶▾◀◇★☆☰♩⚡✓✕❄⟋⟳…"
        "🎙🎚🎤🎧🎲🎵🎸🎹👁👤💡💾📂📋📖📥🔒🔓🗑🥁");
}

// The Korean, Japanese and Chinese characters of the built-in notices and
// status texts.
std::vector<std::string> builtInEastAsianTexts() {
    return {
        "가간갈감개거건걸격결고공과관교국권귀그글기꺼꼬나날내널네노녹눌는능니닉다단답대더데도돌동되된됩두뒤드들디또라"
        "래랜러럼레렉려력로료루른를리릭린링마맷머먼면모무믹밀및반발방배밴버번베변보복본부브블비빈사상샘생서선설성세셋소"
        "속수순쉬스습시신실쓰아악안어없었에역연열오와완요용우울원위율으은을음이인일읽입있자작잔장재저적접정제져조종좌주"
        "중지직진찾채청초출충측커컬코쿠크클킷킹타태택탱터테템튜트튼티틱파패페펙포폰폴풀프플피하한할함합해했향허헤현화확"
        "환활회후",
        "中体文日本简語",
    };
}

// Samples of every script the seven languages use, beyond the texts above.
std::vector<std::string> scriptSamples() {
    return {
        "ÀÁÂÄÆÇÈÉÊËÎÏÑÓÔÖŒÙÚÛÜŸßàáâäæçèéêëîïñóôöœùúûüÿ¡¿«»„“”‚‘’",
        "Höhen und Tiefen, Übersteuerung, Größe",
        "Réverbération à ressort, fréquence de coupure",
        "Reverberación de muelle, saturación ¿añadir?",
        "스프링 리버브의 잔향을 조절합니다",
        "スプリングリバーブの残響を調整します。ドライ／ウェット",
        "调整弹簧混响的余响。干湿比",
        "0123456789 +−±%‰°",
    };
}

std::vector<std::string> fileDropPrompts() { return {kFileDropPromptEnglish, kFileDropPromptKorean}; }

std::vector<std::string> languagePackTexts() {
    std::vector<std::string> out;
    for (i18n::UiLang lang = 0; lang < i18n::kUiLangCount; ++lang) {
        for (const char* t : {i18n::langMenuRowLabel(lang), i18n::langUpperBadge(lang), i18n::langPillLabel(lang)})
            if (t != nullptr) out.emplace_back(t);
        // Every field: menus, notices and all the hover cards' texts.
        for (const char* t : i18n::allPackTexts(i18n::getLanguagePack(lang)))
            if (t != nullptr && t[0] != '\0') out.emplace_back(t);
    }
    return out;
}

constexpr std::array kTables = {
    GlyphCoverageTable{"interface symbols", interfaceSymbols},
    GlyphCoverageTable{"built-in East Asian texts", builtInEastAsianTexts},
    GlyphCoverageTable{"script samples", scriptSamples},
    GlyphCoverageTable{"language packs (every field)", languagePackTexts},
    GlyphCoverageTable{"preset browser", presetBrowserFixedTexts},
    GlyphCoverageTable{"file drop prompt", fileDropPrompts},
};

}  // namespace

std::span<const GlyphCoverageTable> glyphCoverageTables() { return kTables; }

}  // namespace brunmoor::ui
