#pragma once
// The command-line screenshot modes: no window, no audio device, no
// delegate. A local instance is set to a showcase state, fed one second of
// test signal and drawn off screen.

namespace brunmoor::app {

enum class ScreenshotMode {
    UiScreenshot,       // the 2x panel PNG at the given path, in the saved language
    ManualScreenshots,  // the manual's screenshots into the given folder, in English (not saved)
};

// Prints "ORVALIS Offscreen 2x Retina UI Export (<value>): OK|FAILED" and
// returns the exit status (0 when the export succeeded).
int runScreenshotMode(ScreenshotMode mode, const char* value);

}  // namespace brunmoor::app
