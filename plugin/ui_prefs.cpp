/*
 * Loads the interface preferences into three process-wide caches and writes them back. Loading
 * starts from defaults, lets each line of the file override them in turn, and copies the result
 * only into caches still at -1. Saving loads first, then rebuilds the whole text from the caches,
 * so lines with other keys are not kept.
 */
#include "plugin/ui_prefs.h"

#include "plugin/app_data_directory.h"
#include "plugin/atomic_file.h"
#include "plugin/ui_language.h"

#include <string>
#include <string_view>

namespace brunmoor::plugin {
namespace {

constexpr std::string_view kHintsKey = "popover_hints=";
constexpr std::string_view kLangKey = "ui_lang=";

struct UiPrefs {
    int hints = 1;
    int explicitLang = 0;
    int lang = 0;
};

void applyLine(std::string_view line, UiPrefs& prefs) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // A "0" anywhere in the value turns hints off; every other value, even an empty one, turns
    // them on.
    if (line.starts_with(kHintsKey)) {
        prefs.hints = line.substr(kHintsKey.size()).find('0') == std::string_view::npos ? 1 : 0;
    } else if (line.starts_with(kLangKey)) {
        const std::string_view value = line.substr(kLangKey.size());
        if (value.empty() || value == "auto") {
            // Resets both fields, so a later "auto" line undoes an earlier explicit language.
            prefs.explicitLang = 0;
            prefs.lang = i18n::detectSystemUiLang();
        } else {
            bool recognised = false;
            const i18n::UiLang lang = i18n::parseLangCode(value, recognised);
            // An unknown code changes nothing: the language from the defaults or an earlier line
            // stays.
            if (recognised) {
                prefs.lang = lang;
                prefs.explicitLang = 1;
            }
        }
    }
}

UiPrefs readPrefsFile() {
    UiPrefs prefs;
    prefs.lang = i18n::detectSystemUiLang();
    const std::filesystem::path file = appDataFile(kUiPrefsFileName);
    std::string text;
    if (file.empty() || readFileBounded(file, kUiPrefsMaxFileBytes, text) != ReadStatus::Ok) return prefs;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        applyLine(rest.substr(0, end), prefs);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return prefs;
}

}  // namespace

int& globalPopoverHintsCache() {
    static int sState = -1;
    return sState;
}

int& globalUiLanguageCache() {
    static int sLang = -1;
    return sLang;
}

int& globalUiLanguageExplicitCache() {
    static int sExplicit = -1;
    return sExplicit;
}

void ensureGlobalUiPrefsLoaded() {
    int& hints = globalPopoverHintsCache();
    int& lang = globalUiLanguageCache();
    int& explicitLang = globalUiLanguageExplicitCache();
    if (hints != -1 && lang != -1 && explicitLang != -1) return;
    const UiPrefs loaded = readPrefsFile();
    // Each cache is tested by itself, so a value set before the first load is not overwritten by
    // the file.
    if (hints == -1) hints = loaded.hints;
    if (explicitLang == -1) explicitLang = loaded.explicitLang;
    if (lang == -1) lang = loaded.lang;
}

bool saveGlobalUiPrefsToDisk() {
    // A writer may have set just one cache; loading fills the others, so that their stored
    // settings are not replaced by values derived from -1.
    ensureGlobalUiPrefsLoaded();
    try {
        const std::filesystem::path folder = ensureAppDataDirectory();
        if (folder.empty()) return false;
        std::string text;
        text += kHintsKey;
        text += globalPopoverHintsCache() != 0 ? "1\n" : "0\n";
        text += kLangKey;
        // A language set without the explicit flag is saved as "auto", so the next load detects it
        // again instead of fixing today's choice.
        text += globalUiLanguageExplicitCache() == 1 ? i18n::langCode(globalUiLanguageCache()) : "auto";
        text += '\n';
        return writeFileAtomically(folder / kUiPrefsFileName, text);
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::plugin
