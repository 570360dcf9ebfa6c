#pragma once
// Process-wide interface preferences shared by every editor and the
// application, kept in "ui_prefs.cfg" in the application data folder:
//
//   popover_hints=1|0
//   ui_lang=auto|en|ko|ja|de|es|fr|zh
//
// Each cache holds -1 until loaded. Readers call ensureGlobalUiPrefsLoaded()
// first; writers change a cache and then call saveGlobalUiPrefsToDisk(). The
// file is read once per process. Main (UI) thread only: the caches are plain
// integers without a lock, and the audio thread never touches them.

namespace brunmoor::plugin {

inline constexpr const char* kUiPrefsFileName = "ui_prefs.cfg";
inline constexpr unsigned kUiPrefsMaxFileBytes = 4096;

int& globalPopoverHintsCache();        // 1 hints shown, 0 hidden
int& globalUiLanguageCache();          // the active i18n::UiLang, 0..6
int& globalUiLanguageExplicitCache();  // 1 chosen by the user, 0 follows the system

// Fills the caches that are still -1: from the settings file when it is a
// readable regular file of at most 4,096 bytes, else from the defaults
// (hints on, the detected system language, not explicit).
void ensureGlobalUiPrefsLoaded();

// Rewrites the settings file from the caches (atomically; the folder is
// created when missing). Returns false when nothing could be written; the
// caches keep their values either way.
bool saveGlobalUiPrefsToDisk();

}  // namespace brunmoor::plugin
