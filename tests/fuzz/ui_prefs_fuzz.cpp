// Fuzzes the reader of the settings file "ui_prefs.cfg" with untrusted text.
// fuzz-max-len: 5000
//
// Each input is written as the settings file of a private data folder and
// the process-wide caches are loaded from it afresh. Properties:
// - the reader never crashes;
// - a file over 4,096 bytes is ignored as a whole (the defaults);
// - otherwise every cache holds a value of its range, and the hints flag is
//   what the last "popover_hints=" line says (on unless its value holds a 0).

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "plugin/ui_prefs.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/ui_prefs_testing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace brunmoor::plugin;
using orvalis_fuzz::check;

namespace {

orvalis_fuzz::Seed asSeed(std::string_view s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }

const std::filesystem::path& settingsFile() {
    static const std::filesystem::path file = [] {
        const std::string made = orvalis::test::makeScratchFolderRemovedAtExit("orvalis-prefs-fuzz-").string();
        const char* dir = made.c_str();
        setenv("XDG_DATA_HOME", dir, 1);
        setenv("LANG", "C", 1);
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        const std::filesystem::path folder = std::filesystem::path(dir) / "Orvalis";
        std::filesystem::create_directories(folder);
        return folder / kUiPrefsFileName;
    }();
    return file;
}

// The hints flag the file asks for: the last line starting with the key,
// after trailing spaces, carriage returns and line feeds are cut.
int expectedHints(std::string_view text) {
    int hints = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("popover_hints="))
            hints = line.substr(14).find('0') == std::string_view::npos ? 1 : 0;
    }
    return hints;
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    return {asSeed("popover_hints=1\nui_lang=auto\n"), asSeed("popover_hints=0\r\nui_lang=ko\r\n"),
            asSeed("ui_lang=zh-Hant-TW\nui_lang=pt\npopover_hints=10\nother=1\n"), asSeed("ui_lang=\npopover_hints=")};
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& file = settingsFile();
    // A fresh file each time: truncating one in place makes some file systems
    // flush it on close, which slows the run down a hundredfold.
    ::unlink(file.c_str());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    resetGlobalUiPrefsForTesting();
    ensureGlobalUiPrefsLoaded();
    const int hints = globalPopoverHintsCache();
    const int lang = globalUiLanguageCache();
    const int explicitLang = globalUiLanguageExplicitCache();
    check(lang >= 0 && lang <= 6);
    check(explicitLang == 0 || explicitLang == 1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > kUiPrefsMaxFileBytes) {
        check(hints == 1 && explicitLang == 0 && lang == 0);
    } else {
        check(hints == expectedHints(text));
        if (explicitLang == 0) check(lang == 0);  // LANG=C: the detected language is English
    }
    return 0;
}
