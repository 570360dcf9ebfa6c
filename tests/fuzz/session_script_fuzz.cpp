// Fuzzes session scripts: the line reader and every command, run on one
// headless application that lives across inputs.
// fuzz-max-len: 65536
// fuzz-runs: 400
//
// File commands are confined to a temporary folder (the working directory of
// the run), each advance_audio to a few milliseconds and the bar's Export
// button is held back (it renders a whole stem), so inputs stay quick and
// never touch files outside. Each input runs a whole application's commands,
// so CTest runs fewer inputs here than for the parsers. Properties checked for every input:
// - no line crashes, hangs or is read as a format string;
// - the application stays usable: the window keeps its bar and editor.

#include "app/app_delegate.h"
#include "app/session_script.h"
#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "tests/support/scratch_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

using orvalis_fuzz::check;

namespace {

orvalis_fuzz::Seed asSeed(std::string_view s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }

brunmoor::app::SessionScriptRunner& runner() {
    static brunmoor::app::SessionScriptRunner* instance = [] {
        const std::string made = orvalis::test::makeScratchFolderRemovedAtExit("orvalis_session_fuzz_").string();
        const char* folder = made.c_str();
        if (::chdir(folder) != 0) std::abort();
        ::setenv("HOME", folder, 1);
        ::unsetenv("DISPLAY");
        std::FILE* sink = std::fopen("/dev/null", "w");
        brunmoor::app::SessionLimits limits;
        limits.maxAdvanceSeconds = 0.02;
        limits.allowExport = false;
        limits.confineFilesTo = std::filesystem::canonical(folder).string();
        limits.stemFolders = std::vector<std::filesystem::path>{};  // the short synthetic stem
        auto* r = new brunmoor::app::SessionScriptRunner(sink, limits);
        if (!r->ok()) std::abort();
        return r;
    }();
    return *instance;
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    return {
        asSeed("# comment\nclick 20 30\nclick 540 400\nadvance_audio 0.01\n"),
        asSeed("dialog_save_path take.wav\nclick 619 20\nadvance_audio\nclick 619 20\n"),
        asSeed("drag 57 522 57 482\nshift_drag 57 522 57 400\nright_drag 600 200 700 300\nscroll 57 522 -3\n"),
        asSeed("click 990 79\nclick 884 161\nkey esc\nhover 222 648\ndouble_click 57 580\ntype_text 12\nkey return\n"),
        asSeed("set_clipboard <OrvalisPreset v=1>\\n\nprint_clipboard\nkey down\nkey up\nkey left\nkey right\n"),
        asSeed("feed_live_input take.wav\nclick 535 20\nadvance_audio 1e999\nscreenshot shot.png\n"),
        asSeed("click 1e999 nan\r\ndrag 0x10 -1e300 +5 9\r\nscroll 1 2 1e308\r\n\xff\xfe%s%n\r\n"),
        asSeed("dialog_open_path ../../etc/passwd\nclick 460 20\ndialog_save_path /tmp/x.wav\nclick 711 20\n"),
    };
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brunmoor::app::SessionScriptRunner& r = runner();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int line = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view one = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        r.runLine(++line, one);
        text.remove_prefix(one.size());
    }
    check(r.delegate().bar() != nullptr && r.delegate().editor() != nullptr);
    return 0;
}
