// ORVALIS Vantry: the standalone application.
//
//   orvalis-vantry                                  the windowed application
//   orvalis-vantry --blind-user-session <script>    replays a session script off screen
//   orvalis-vantry --export-ui-screenshot <png>     the 2x panel picture
//   orvalis-vantry --export-manual-screenshots <dir> the user manual's screenshots

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app_delegate.h"
#include "app/screenshot_mode.h"
#include "app/session_script.h"
#include "platform/window/run_loop.h"

namespace {


int runWindowedApplication() {
    using namespace brunmoor;
    std::unique_ptr<app::AppAudioEngine> engine = app::AppAudioEngine::tryCreate();
    if (!engine) {
        std::fputs("ORVALIS Vantry: not enough memory to start.\n", stderr);
        return 1;
    }
    platform::PollRunLoop loop;
    app::AppDelegate delegate(std::move(engine), &loop);
    if (!delegate.buildWindowUI(false)) {
        std::fputs("ORVALIS Vantry: cannot open a window (no X display; is DISPLAY set?).\n", stderr);
        return 1;
    }
    delegate.setupAudioEngine();
    loop.run();
    delegate.applicationWillTerminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With a file-size limit the kernel would otherwise end the process in
    // the middle of a write; ignored, the write fails and the old file stays.
    std::signal(SIGXFSZ, SIG_IGN);
    // The desktop's character type, so the window's input method (Korean,
    // Japanese, Chinese) can be reached; numbers in text never read the
    // locale, so LC_NUMERIC and the rest stay "C".
    std::setlocale(LC_CTYPE, "");
    if (argc >= 3) {
        using namespace brunmoor;
        if (std::strcmp(argv[1], "--blind-user-session") == 0) {
            return app::runBlindUserSessionScript(argv[2], stdout, stderr);
        }
        if (std::strcmp(argv[1], "--export-ui-screenshot") == 0) {
            return app::runScreenshotMode(app::ScreenshotMode::UiScreenshot, argv[2]);
        }
        if (std::strcmp(argv[1], "--export-manual-screenshots") == 0) {
            return app::runScreenshotMode(app::ScreenshotMode::ManualScreenshots, argv[2]);
        }
    }
    return runWindowedApplication();
}
