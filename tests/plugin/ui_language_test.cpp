/*
 * Checks the three steps that turn text into a UI language: a language index to its two-letter
 * code, a code or locale name to a language, and the process environment to a language. The
 * environment cases set real variables with setenv, so they run on the sandbox fixture, and each
 * row has to describe all four variables. Tables drive the last two tests, and failures print the
 * row's input.
 */
#include "plugin/ui_language.h"

#include "env_sandbox.h"

using namespace brunmoor::i18n;

// The table runs from 0 to 6, so -1 falls to the first code and 7 to the last instead of reading
// outside it.
TEST(LangCode, ClampsToTheTable) {
    EXPECT_STREQ(langCode(-1), "en");
    EXPECT_STREQ(langCode(0), "en");
    EXPECT_STREQ(langCode(1), "ko");
    EXPECT_STREQ(langCode(3), "de");
    EXPECT_STREQ(langCode(6), "zh");
    EXPECT_STREQ(langCode(7), "zh");
}

// Case does not matter and what follows the second letter is ignored, so "korean" and "KO" match
// alike. "k" is too short, and "auto" is looked up as "au", which is no known code. Unrecognised
// text still yields English, so only the flag separates it from "en".
TEST(ParseLangCode, ReadsTheFirstTwoLettersOnly) {
    struct Case { const char* text; UiLang lang; bool recognised; };
    const Case cases[] = {
        {"ko", kUiLangKorean, true},       {"KO", kUiLangKorean, true},
        {"korean", kUiLangKorean, true},   {"ja_JP", kUiLangJapanese, true},
        {"de_DE.UTF-8", kUiLangGerman, true}, {"es-419", kUiLangSpanish, true},
        {"fr_CA", kUiLangFrench, true},    {"zh-Hant-TW", kUiLangChinese, true},
        {"en", kUiLangEnglish, true},      {"english", kUiLangEnglish, true},
        {"EN_us", kUiLangEnglish, true},
        {"pt_BR", kUiLangEnglish, false},  {"C", kUiLangEnglish, false},
        {"POSIX", kUiLangEnglish, false},  {"k", kUiLangEnglish, false},
        {"", kUiLangEnglish, false},       {"auto", kUiLangEnglish, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a parser that leaves it unwritten fails
        // the row.
        bool recognised = !c.recognised;
        EXPECT_EQ(parseLangCode(c.text, recognised), c.lang) << c.text;
        EXPECT_EQ(recognised, c.recognised) << c.text;
    }
}

class DetectSystemUiLang : public orvalis_test::EnvSandbox {};

// LANGUAGE is a colon-separated list and is tried first, followed by LC_ALL, LC_MESSAGES and LANG.
// A value that is set but not recognised does not end the search: with LC_ALL "C.UTF-8" and LANG
// "es_ES.UTF-8" the result is Spanish.
TEST_F(DetectSystemUiLang, WalksLanguageListThenLocaleVariables) {
    // nullptr means the variable is unset and "" means it is set but empty; both are passed over.
    struct Case { const char* language; const char* lcAll; const char* lcMessages; const char* lang; UiLang expected; };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, kUiLangEnglish},
        {nullptr, nullptr, nullptr, "ko_KR.UTF-8", kUiLangKorean},
        {nullptr, nullptr, nullptr, "zh_CN", kUiLangChinese},
        {nullptr, nullptr, nullptr, "C", kUiLangEnglish},
        {nullptr, nullptr, nullptr, "pt_BR", kUiLangEnglish},
        {"pt_BR:fr_FR", nullptr, nullptr, "de_DE", kUiLangFrench},    // first recognised list entry
        {"en_US:fr_FR", nullptr, nullptr, nullptr, kUiLangEnglish},   // English ends the search
        {"::ja", nullptr, nullptr, nullptr, kUiLangJapanese},         // empty entries skipped
        {"it:nl:sv:da:fi:nb:pl:cs:de", nullptr, nullptr, "es_ES", kUiLangSpanish},  // 9th entry not looked at
        {"it_IT", nullptr, nullptr, "de_DE.UTF-8", kUiLangGerman},
        {"", "ja_JP.UTF-8", "fr_FR", "de_DE", kUiLangJapanese},
        {nullptr, "", "fr_FR", "de_DE", kUiLangFrench},
        {nullptr, "C.UTF-8", nullptr, "es_ES.UTF-8", kUiLangSpanish},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> vars[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        // Unsetting matters as much as setting: a value left from the previous row would change
        // this row's answer.
        for (const auto& [name, value] : vars) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        EXPECT_EQ(detectSystemUiLang(), c.expected)
            << "LANGUAGE=" << (c.language ? c.language : "-") << " LC_ALL=" << (c.lcAll ? c.lcAll : "-")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-") << " LANG=" << (c.lang ? c.lang : "-");
    }
}
