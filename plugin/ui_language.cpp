/*
 * Maps language tags to interface languages and picks one from the environment. Detection tries
 * each variable's text through the same two-letter parser, and its recognised flag, not the
 * returned language, tells a real English match from the fallback.
 */
#include "plugin/ui_language.h"

#include <cstdlib>

namespace brunmoor::i18n {
namespace {

// Changes A to Z only, so the result does not depend on the C locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr int kMaxListEntries = 8;

}  // namespace

UiLang parseLangCode(std::string_view text, bool& recognised) {
    recognised = true;
    if (text.size() >= 2) {
        const char a = lowerAscii(text[0]);
        const char b = lowerAscii(text[1]);
        for (UiLang lang = 0; lang < kUiLangCount; ++lang)
            if (a == kCodes[lang][0] && b == kCodes[lang][1]) return lang;
    }
    recognised = false;
    return kUiLangEnglish;
}

UiLang detectSystemUiLang() {
    bool recognised = false;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string_view rest(list);
        for (int looked = 0; looked < kMaxListEntries && !rest.empty();) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // The list advances before the empty check, so "::de" skips two empty entries,
            // uncounted, and still reaches "de".
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            if (entry.empty()) continue;
            ++looked;
            const UiLang lang = parseLangCode(entry, recognised);
            if (recognised) return lang;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        const UiLang lang = parseLangCode(value, recognised);
        if (recognised) return lang;
    }
    return kUiLangEnglish;
}

}  // namespace brunmoor::i18n
