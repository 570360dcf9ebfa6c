#pragma once
// Puts the process-wide interface preference caches back to "not loaded"
// (-1), so the next reader takes the settings file (or the defaults) afresh.

#include "plugin/ui_prefs.h"

namespace brunmoor::plugin {

inline void resetGlobalUiPrefsForTesting() {
    globalPopoverHintsCache() = -1;
    globalUiLanguageCache() = -1;
    globalUiLanguageExplicitCache() = -1;
}

}  // namespace brunmoor::plugin
