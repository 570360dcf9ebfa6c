/*
 * Checks how the hint and language preferences move between the process-wide caches and a small
 * text file in the data folder. Loading fills the caches from the file or, failing that, from
 * defaults and the system language; saving writes the caches back. Because the caches outlive a
 * single load, the tests reset them to imitate a new process. The explicit flag ties both
 * directions together: it decides whether a language code or "auto" is written.
 */
#include "plugin/ui_prefs.h"

#include "env_sandbox.h"
#include "plugin/ui_language.h"
#include "tests/support/ui_prefs_testing.h"

namespace fs = std::filesystem;
using namespace brunmoor::plugin;
using namespace brunmoor::i18n;

class UiPrefs : public orvalis_test::EnvSandbox {
protected:
    fs::path prefsFile() const { return dataDir() / "ui_prefs.cfg"; }

    // explicitLang is 1 when the file named a language and 0 when the language was detected from
    // the system.
    struct Loaded { int hints, lang, explicitLang; };
    Loaded loadFresh() {
        // Without the reset the loader would keep the values already cached and never look at the
        // file again.
        resetGlobalUiPrefsForTesting();
        ensureGlobalUiPrefsLoaded();
        return {globalPopoverHintsCache(), globalUiLanguageCache(), globalUiLanguageExplicitCache()};
    }
};

TEST_F(UiPrefs, WithoutAFileUsesDefaultsAndWritesNothing) {
    setenv("LANG", "fr_FR.UTF-8", 1);
    const Loaded l = loadFresh();
    EXPECT_EQ(l.hints, 1);
    EXPECT_EQ(l.lang, kUiLangFrench);
    EXPECT_EQ(l.explicitLang, 0);
    // Loading must not even create the data folder; that is left to the first save.
    EXPECT_FALSE(fs::exists(dataDir()));
}

TEST_F(UiPrefs, SavedChoicesComeBackInTheNextProcess) {
    setenv("LANG", "de_DE.UTF-8", 1);
    ensureGlobalUiPrefsLoaded();
    globalUiLanguageCache() = kUiLangJapanese;
    globalUiLanguageExplicitCache() = 1;
    globalPopoverHintsCache() = 0;
    ASSERT_TRUE(saveGlobalUiPrefsToDisk());
    EXPECT_EQ(readText(prefsFile()), "popover_hints=0\nui_lang=ja\n");

    // LANG is still German here, so Japanese can only have come from the file.
    Loaded l = loadFresh();
    EXPECT_EQ(l.hints, 0);
    EXPECT_EQ(l.lang, kUiLangJapanese);
    EXPECT_EQ(l.explicitLang, 1);

    // Back to following the system: the file says "auto" and the detected language returns.
    globalUiLanguageCache() = detectSystemUiLang();
    // This flag, not the language cache, makes the save write "auto".
    globalUiLanguageExplicitCache() = 0;
    globalPopoverHintsCache() = 1;
    ASSERT_TRUE(saveGlobalUiPrefsToDisk());
    EXPECT_EQ(readText(prefsFile()), "popover_hints=1\nui_lang=auto\n");
    // Changing the system language before the reload shows that German was not stored: "auto" is
    // resolved again on each load.
    setenv("LANG", "es_ES.UTF-8", 1);
    l = loadFresh();
    EXPECT_EQ(l.lang, kUiLangSpanish);
    EXPECT_EQ(l.explicitLang, 0);
}

// A key counts only in lower case at the very start of a line, and its value starts right after
// the "=", so a leading space or tab spoils the line. Later lines override earlier ones. A 0
// anywhere in the hints value turns hints off ("10" and "off0" give 0), while "yes" or nothing
// gives 1.
TEST_F(UiPrefs, ReadsLinesLeniently) {
    setenv("LANG", "fr_FR", 1);
    struct Case { const char* file; int hints; UiLang lang; int explicitLang; };
    const Case cases[] = {
        {"ui_lang=KO\npopover_hints=1\n", 1, kUiLangKorean, 1},   // any order, any case
        {"ui_lang=english\n", 1, kUiLangEnglish, 1},
        {"ui_lang=de\nui_lang=pt\n", 1, kUiLangGerman, 1},        // unrecognised keeps the earlier value
        {"ui_lang=de\nui_lang=AUTO\n", 1, kUiLangGerman, 1},
        {"ui_lang=de\nui_lang=\n", 1, kUiLangFrench, 0},          // empty means follow the system
        {"ui_lang=de\nui_lang=auto", 1, kUiLangFrench, 0},        // last line without a line feed
        {"popover_hints=10\r\nui_lang=zh  \r\n", 0, kUiLangChinese, 1},
        {"popover_hints=\n", 1, kUiLangFrench, 0},
        {"popover_hints=off0\n", 0, kUiLangFrench, 0},
        {"popover_hints=0\npopover_hints=yes\n", 1, kUiLangFrench, 0},
        {" ui_lang=ko\nPOPOVER_HINTS=0\n# ui_lang=ja\nui_lang=\tko\n", 1, kUiLangFrench, 0},
        {"\x01\xff garbage \0 bytes", 1, kUiLangFrench, 0},
    };
    for (const Case& c : cases) {
        writeText(prefsFile(), c.file);
        const Loaded l = loadFresh();
        EXPECT_EQ(l.hints, c.hints) << c.file;
        EXPECT_EQ(l.lang, c.lang) << c.file;
        EXPECT_EQ(l.explicitLang, c.explicitLang) << c.file;
    }
}

TEST_F(UiPrefs, OversizedOrOddFilesGiveDefaults) {
    std::string exact = "ui_lang=ko\n";
    // Padding with line feeds brings the file to exactly the cap while ui_lang stays its only
    // setting.
    exact.resize(kUiPrefsMaxFileBytes, '\n');
    writeText(prefsFile(), exact);
    EXPECT_EQ(loadFresh().lang, kUiLangKorean);

    writeText(prefsFile(), exact + "\n");  // one byte too many: ignored as a whole
    EXPECT_EQ(loadFresh().lang, kUiLangEnglish);

    fs::remove(prefsFile());
    fs::create_directory(prefsFile());  // a folder in its place
    const Loaded l = loadFresh();
    EXPECT_EQ(l.hints, 1);
    EXPECT_EQ(l.explicitLang, 0);
}

// Each cache is filled on its own. German was set before the load, so the file's "ko" does not
// replace it, yet the explicit flag and the hints were unset and still come from the file.
TEST_F(UiPrefs, LoadingFillsOnlyUnsetCaches) {
    writeText(prefsFile(), "popover_hints=0\nui_lang=ko\n");
    resetGlobalUiPrefsForTesting();
    globalUiLanguageCache() = kUiLangGerman;
    ensureGlobalUiPrefsLoaded();
    EXPECT_EQ(globalUiLanguageCache(), kUiLangGerman);
    EXPECT_EQ(globalPopoverHintsCache(), 0);
    EXPECT_EQ(globalUiLanguageExplicitCache(), 1);

    // Once loaded, the file is not read again in this process.
    writeText(prefsFile(), "popover_hints=1\n");
    ensureGlobalUiPrefsLoaded();
    EXPECT_EQ(globalPopoverHintsCache(), 0);
}

TEST_F(UiPrefs, UnwritableFolderFailsButKeepsTheChoice) {
    writeText(root_ / "xdg", "a file where the data folder's parent should be");
    // The data folder would have to be created below a regular file, which fails for root as well,
    // unlike a test based on permissions.
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    ensureGlobalUiPrefsLoaded();
    globalUiLanguageCache() = kUiLangKorean;
    globalUiLanguageExplicitCache() = 1;
    EXPECT_FALSE(saveGlobalUiPrefsToDisk());
    // A failed save does not roll back the caches, so the choice holds for the rest of this
    // process.
    EXPECT_EQ(globalUiLanguageCache(), kUiLangKorean);
    EXPECT_EQ(globalUiLanguageExplicitCache(), 1);
}
