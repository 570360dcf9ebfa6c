/*
 * Turns a language number into its record of texts or one of its short names, and flattens a
 * record into a list for checks that must see all of it. The lookups share one scheme: clamp the
 * language, then index a constant table. The four tables must therefore keep the same language
 * order, or a menu row would name one language and open another's texts.
 */
#include "ui/i18n/language_pack.h"

namespace brunmoor::i18n {

// An entry left out here or in the label tables would compile and leave a null pointer at the end.
const LanguagePack* const kPacks[kUiLangCount] = {
    &kPackEnglish, &kPackKorean, &kPackJapanese, &kPackGerman, &kPackSpanish, &kPackFrench, &kPackChinese,
};

namespace {
constexpr const char* kMenuRowLabels[kUiLangCount] = {"English", "한국어",  "日本語",  "Deutsch",
                                                      "Español", "Français", "简体中文"};
constexpr const char* kUpperBadges[kUiLangCount] = {"EN", "KO", "JA", "DE", "ES", "FR", "ZH"};
constexpr const char* kPillLabels[kUiLangCount] = {"EN", "한국어", "日本語", "DE", "ES", "FR", "中文"};
}  // namespace

std::vector<const char*> allPackTexts(const LanguagePack& p) {
    std::vector<const char*> out;
    // The total is 14 single texts + 19 x 2 knob texts + 15 x 4 toolbar + 2 badges + 6 x 4
    // selector + 9 x 4 canvas and modulation = 174. A new field needs both an insert here and a
    // higher count.
    out.reserve(kPackTextCount);
    out.insert(out.end(), {p.readyStatus, p.fineTuneTag, p.fineTuneHoldHint, p.helpMenuTitle, p.langMenuTitle,
                           p.langAutoFollowRow, p.hintsOnRow, p.hintsOffRow, p.openManualRow, p.hintsOnToast,
                           p.hintsOffToast, p.knobShortcutHint, p.topologyShortcut, p.circuitShortcut});
    for (const LocalizedKnobDoc& k : p.knobDocs) out.insert(out.end(), {k.title, k.body});
    auto addDoc = [&out](const LocalizedButtonDoc& d) {
        out.insert(out.end(), {d.title, d.badge, d.body, d.shortcut});
    };
    for (const LocalizedButtonDoc* d : {&p.undoDoc, &p.abCompareDoc, &p.presetStepDoc, &p.presetFavDoc,
                                        &p.presetBrowserDoc, &p.presetSaveDoc, &p.mixLockDoc, &p.springCrashDoc,
                                        &p.freezeDoc, &p.autoGainDoc, &p.zeroLatencyDoc, &p.bypassDoc, &p.zoomDoc,
                                        &p.languageDoc, &p.helpDoc}) {
        addDoc(*d);
    }
    out.insert(out.end(), {p.mixLockedBadge, p.mixUnlockedBadge});
    for (const LocalizedButtonDoc& d : p.topologyDocs) addDoc(d);
    for (const LocalizedButtonDoc& d : p.circuitDocs) addDoc(d);
    for (const LocalizedButtonDoc* d : {&p.tankCanvasDoc, &p.metersDoc, &p.scopeDoc, &p.preDelaySyncDoc,
                                        &p.wetDuckDoc, &p.envTargetDoc, &p.organicDriftDoc, &p.lfoShapeDoc,
                                        &p.lfoTargetDoc}) {
        addDoc(*d);
    }
    return out;
}

const LanguagePack& getLanguagePack(UiLang lang) { return *kPacks[clampUiLang(lang)]; }

const char* langMenuRowLabel(UiLang lang) { return kMenuRowLabels[clampUiLang(lang)]; }
const char* langUpperBadge(UiLang lang) { return kUpperBadges[clampUiLang(lang)]; }
const char* langPillLabel(UiLang lang) { return kPillLabels[clampUiLang(lang)]; }

}  // namespace brunmoor::i18n
