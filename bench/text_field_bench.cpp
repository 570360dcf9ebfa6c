// The editor's text fields: a keystroke and the field drawn again at scale 1
// and 2, a 10,000-character paste drawn, and a keystroke in the browser's
// search field with 1,024 user presets (list filtered, browser and fields
// drawn).

#include <benchmark/benchmark.h>

#include "private_home.h"

#include <memory>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/window/clipboard.h"
#include "platform/window/events.h"
#include "platform/window/view.h"
#include "platform/window/window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/preset_browser_view.h"
#include "ui/text_field.h"

namespace {

namespace platform = brunmoor::platform;
namespace ui = brunmoor::ui;

// Typed characters go in as kNone plus their text, while backspace and the shortcuts carry a key
// code and empty text. The ctrl flag sets the command modifier, which the paste benchmark needs
// for both of its shortcuts.
platform::KeyEvent key(std::uint16_t code, std::string text = {}, bool ctrl = false) {
    platform::KeyEvent e;
    e.keyCode = code;
    e.text = std::move(text);
    e.modifiers.command = ctrl;
    return e;
}

// A search-sized field (268 x 28 design units, 11.4 pt) holding 40 characters.
struct FieldOnCanvas {
    // Frame, font size and canvas all grow with scale: at 2 the field is 536 x 56 with a 22.8 pt
    // font on a 600 x 80 canvas.
    explicit FieldOnCanvas(float scale) {
        root.setFrame({0, 0, 300 * scale, 40 * scale});
        auto f = std::make_unique<ui::TextField>("Field", ui::kBrowserFieldMaxBytes);
        f->setFrame({0, 0, 268 * scale, 28 * scale});
        f->setFont({platform::FontFamily::System, 11.4 * scale, platform::FontWeight::Regular});
        // The root takes ownership here, so field is only a borrowed pointer, valid while root
        // keeps the subview.
        field = &root.addSubview(std::move(f));
        field->setClipboard(clipboard.get());
        canvas = platform::CairoCanvas::create(static_cast<int>(300 * scale), static_cast<int>(40 * scale));
        field->setText("Velvet Lead Plate with a long tail \uD55C\uAE00 ");
        // Editing starts during setup, so the timed loops contain only key handling and drawing.
        field->beginEditing(false);
    }
    platform::View root;
    // Holds on to root, so it must stay declared below it: members are constructed in declaration
    // order.
    platform::EventRouter router{root};
    std::unique_ptr<platform::Clipboard> clipboard = platform::Clipboard::inProcess();
    ui::TextField* field = nullptr;
    std::unique_ptr<platform::CairoCanvas> canvas;
};

void BM_TextFieldKeystrokeAndDraw(benchmark::State& state) {
    FieldOnCanvas f(static_cast<float>(state.range(0)));
    bool type = true;
    for (auto _ : state) {
        // Typing and erasing alternate, so the text gains one character and loses it again instead
        // of growing with the iteration count.
        f.router.keyDown(type ? key(platform::keycode::kNone, "x") : key(platform::keycode::kBackspace));
        type = !type;
        f.field->draw(*f.canvas);
    }
}
BENCHMARK(BM_TextFieldKeystrokeAndDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The worst a paste can do: the field filled to its limit, laid out and
// drawn with the caret at the end.
void BM_TextFieldLongPasteAndDraw(benchmark::State& state) {
    FieldOnCanvas f(1.0f);
    std::string big;
    // Every third character, starting with the first, is a Hangul syllable: 3,334 of them at three
    // UTF-8 bytes plus 6,666 one-byte letters make 16,668 bytes.
    for (int i = 0; i < 10000; ++i) big += i % 3 == 0 ? "\uAC00" : "w";
    f.clipboard->writeText(big);
    for (auto _ : state) {
        // Selecting everything first makes each paste replace the last one, so all iterations do
        // the same work.
        f.router.keyDown(key(platform::keycode::kA, {}, true));
        f.router.keyDown(key(platform::keycode::kV, {}, true));
        f.field->draw(*f.canvas);
    }
}
BENCHMARK(BM_TextFieldLongPasteAndDraw)->Unit(benchmark::kMicrosecond);

void BM_SearchFieldKeystrokeWith1024Presets(benchmark::State& state) {
    // Declared before the instance, so it exists before any preset is saved and is destroyed after
    // the instance.
    const orvalis_bench::PrivateHome home;
    brunmoor::plugin::BrunmoorPluginInstance inst;
    for (int i = 0; i < 1024; ++i) {
        // Counting from 1000 to 2023 keeps every name the same length.
        const std::string name = "Bench Preset " + std::to_string(1000 + i);
        inst.saveUserPreset(name.c_str(), i % 2 ? "Vocals | plate lead" : "Drums");
    }
    inst.loadPreset(0, false);
    ui::PresetBrowserView view(ui::EditorFlavor::Plugin);
    view.setFrame({0, 0, 920, 624});
    view.setHidden(false);
    platform::EventRouter router(view);
    view.openBrowserWithSaveDrawer(false, 1.0f, 0, &inst);
    auto canvas = platform::CairoCanvas::create(920, 624);
    // Entered before timing, so the loop switches the query between "plat" and "pla". Of the saved
    // texts, only the category given to odd i contains either, which is 512 of the 1,024 presets.
    router.keyDown(key(platform::keycode::kNone, "pla"));
    bool type = true;
    for (auto _ : state) {
        router.keyDown(type ? key(platform::keycode::kNone, "t") : key(platform::keycode::kBackspace));
        type = !type;
        platform::drawViewTree(view, *canvas);
    }
}
BENCHMARK(BM_SearchFieldKeystrokeWith1024Presets)->Unit(benchmark::kMillisecond);

}  // namespace
