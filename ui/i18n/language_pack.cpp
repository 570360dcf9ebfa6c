#include "ui/i18n/language_pack.h"

namespace brunmoor::i18n {

const LanguagePack* const kPacks[kUiLangCount] = {
    &kPackEnglish, &kPackKorean, &kPackJapanese, &kPackGerman, &kPackSpanish, &kPackFrench, &kPackChinese,
};

namespace {
constexpr const char* kMenuRowLabels[kUiLangCount] = {"English", "한국어",  "日本語",  "Deutsch",
                                                      "Español", "Français", "简体中文"};
constexpr const char* kUpperBadges[kUiLangCount] = {"EN", "KO", "JA", "DE", "ES", "FR", "ZH"};
constexpr const char* kPillLabels[kUiLangCount] = {"EN", "한국어", "日本語", "DE", "ES", "FR", "中文"};
}  // namespace

const LanguagePack& getLanguagePack(UiLang lang) { return *kPacks[clampUiLang(lang)]; }

const char* langMenuRowLabel(UiLang lang) { return kMenuRowLabels[clampUiLang(lang)]; }
const char* langUpperBadge(UiLang lang) { return kUpperBadges[clampUiLang(lang)]; }
const char* langPillLabel(UiLang lang) { return kPillLabels[clampUiLang(lang)]; }

}  // namespace brunmoor::i18n
