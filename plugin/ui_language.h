#pragma once
// Interface languages, their codes and the detection of the language the
// user's environment prefers.

#include <string_view>

namespace brunmoor::i18n {

// Interface language: an index into every per-language table. Lookups clamp
// it to 0..6.
using UiLang = int;
inline constexpr UiLang kUiLangEnglish = 0;
inline constexpr UiLang kUiLangKorean = 1;
inline constexpr UiLang kUiLangJapanese = 2;
inline constexpr UiLang kUiLangGerman = 3;
inline constexpr UiLang kUiLangSpanish = 4;
inline constexpr UiLang kUiLangFrench = 5;
inline constexpr UiLang kUiLangChinese = 6;  // Simplified Chinese
inline constexpr int kUiLangCount = 7;

inline constexpr const char* kCodes[kUiLangCount] = {"en", "ko", "ja", "de", "es", "fr", "zh"};

constexpr UiLang clampUiLang(UiLang lang) {
    return lang < 0 ? 0 : (lang >= kUiLangCount ? kUiLangCount - 1 : lang);
}

// The two-letter code of the language clamped to 0..6.
constexpr const char* langCode(UiLang lang) { return kCodes[clampUiLang(lang)]; }

// Reads a language tag ("ko", "de_DE.UTF-8", "zh-Hant-TW", "english"): only
// its first two letters count, case-insensitively. `recognised` is false when
// they name none of the seven languages; the result is English then.
UiLang parseLangCode(std::string_view text, bool& recognised);

// The environment's preferred language: the entries of LANGUAGE (a
// colon-separated list, at most the first 8 looked at), then LC_ALL, then
// LC_MESSAGES, then LANG; the first recognised one wins (English included),
// unset or empty variables and unrecognised values ("C", "pt_BR") are
// skipped. English when nothing is recognised.
UiLang detectSystemUiLang();

}  // namespace brunmoor::i18n
