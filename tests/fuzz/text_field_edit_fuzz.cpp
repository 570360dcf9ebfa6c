// Fuzzes a text field with random typing, pastes, caret moves, selections,
// deletions, clicks and drawing.
// fuzz-max-len: 8192
//
// Properties checked after every step:
// - the text is clean UTF-8 (well-formed, no control bytes) within the
//   field's limit;
// - caret and anchor lie inside the text on character boundaries;
// - drawing finishes, also after a paste of 10,000 characters, and lays out
//   only about a field's width of text.

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "platform/graphics/recording_canvas.h"
#include "platform/window/clipboard.h"
#include "platform/window/events.h"
#include "platform/window/view.h"
#include "ui/text_field.h"

#include <memory>
#include <string>
#include <string_view>

using namespace brunmoor;
using orvalis_fuzz::check;

namespace {

orvalis_fuzz::Seed asSeed(std::string_view s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }

// The order is the input format: a step's first byte modulo kOpCount (20) selects the operation,
// so 0x12 draws and 25 acts as kHome. Inserting or moving an entry changes what the seeds and any
// stored inputs do.
enum Op : std::uint8_t {
    kType, kPaste, kLongPaste, kLeft, kRight, kHome, kEnd, kBackspace, kDelete, kSelectAll, kCopy, kCut,
    kReturn, kEscape, kUp, kDown, kPress, kDrag, kDraw, kSetText, kOpCount
};

// A byte of the form 10xxxxxx continues a character, so a position on one is inside it. In a
// three-byte character only 0 and 3 pass. The end of the text counts as a boundary and is tested
// before s[pos] is read.
bool onBoundary(const std::string& s, std::size_t pos) {
    return pos <= s.size() && (pos == s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80);
}

}  // namespace

namespace orvalis_fuzz {

// Text operations are followed by a length byte and that many bytes of payload. The literals are
// split before letters such as "ab" because a hex escape would otherwise swallow them as further
// digits.
std::vector<Seed> seeds() {
    return {asSeed("\x00\x06\xED\x95\x9C\xEA\xB8\x80\x03\x03\x07\x12"),
            asSeed("\x01\x05" "ab\ncd\x02\x03" "\xF0\x9F\x98\x80\x12\x10\x40\x11\x05\x12"),
            asSeed("\x13\x04\xFF\xFE" "a\x80\x09\x0B\x0A\x12\x04\x08\x12"),
            asSeed("\x02\x02\xEA\xB0\x12\x05\x03\x03\x07\x12")};
}

}  // namespace orvalis_fuzz

// View tree, clipboard and router are built anew for each input, so no edit carries over and a
// failure depends on that input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::View root;
    root.setFrame({0, 0, 400, 60});
    auto owned = std::make_unique<ui::TextField>("Field", 1024);
    owned->setFrame({10, 10, 180, 24});
    owned->setPlaceholder("Search...");
    ui::TextField& field = root.addSubview(std::move(owned));
    std::unique_ptr<platform::Clipboard> clipboard = platform::Clipboard::inProcess();
    field.setClipboard(clipboard.get());
    // Cancel is answered with true and other commands with false, so both answers occur.
    field.onCommand = [](ui::TextFieldCommand c) { return c == ui::TextFieldCommand::Cancel; };
    platform::EventRouter router(root);
    field.beginEditing(false);

    const auto key = [&router](std::uint16_t code, bool shift = false, bool ctrl = false, std::string text = {}) {
        platform::KeyEvent e;
        e.keyCode = code;
        e.modifiers.shift = shift;
        e.modifiers.command = ctrl;
        e.text = std::move(text);
        router.keyDown(e);
    };
    const auto draw = [&field] {
        platform::RecordingCanvas canvas;
        field.draw(canvas);
        // The bound is the field's width of 180 plus 200 of slack.
        for (const platform::DrawOp& op : canvas.ops())
            if (op.kind == platform::OpKind::TextLine) check(op.rect.w < 180.0 + 200.0);
    };
    namespace kc = platform::keycode;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++] % kOpCount;
        // Only peeks at the next byte, which is then used again as a length, a position or the
        // next operation. Bytes 03 90 give a shifted kLeft, then 0x90 (144 % 20 = 4) gives kRight.
        const bool shift = i < size && (data[i] & 0x80) != 0;
        std::string payload;
        if (op == kType || op == kPaste || op == kLongPaste || op == kSetText) {
            const std::size_t n = i < size ? data[i++] % 32 : 0;
            // The length is 0 to 31, cut to what is left, so i never passes size.
            payload.assign(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
            i += payload.size();
        }
        switch (op) {
            case kType: key(kc::kNone, false, false, payload); break;
            case kPaste:
                clipboard->writeText(payload);
                key(kc::kV, false, true);
                break;
            case kLongPaste: {
                std::string big;
                while (!payload.empty() && big.size() < 10000) big += payload;
                // An empty payload could never grow, so it is replaced by 10,000 letters. Others
                // are repeated whole: 31 bytes end at 10,013.
                if (big.empty()) big.assign(10000, 'w');
                clipboard->writeText(big);
                key(kc::kV, false, true);
                draw();
                break;
            }
            case kLeft: key(kc::kLeft, shift); break;
            case kRight: key(kc::kRight, shift); break;
            case kHome: key(kc::kHome, shift); break;
            case kEnd: key(kc::kEnd, shift); break;
            case kBackspace: key(kc::kBackspace); break;
            case kDelete: key(kc::kDelete); break;
            case kSelectAll: key(kc::kA, false, true); break;
            case kCopy: key(kc::kC, false, true); break;
            case kCut: key(kc::kX, false, true); break;
            case kReturn: key(kc::kReturn); break;
            case kEscape: key(kc::kEscape); break;
            case kUp: key(kc::kUp, shift); break;
            case kDown: key(kc::kDown, shift); break;
            case kPress:
            case kDrag: {
                platform::MouseEvent m;
                // One byte gives x from 0 to 255, which reaches past both sides of the field (10
                // to 190), while y stays inside it.
                m.windowPosition = {static_cast<float>(i < size ? data[i++] : 0), 20.0f};
                m.modifiers.shift = shift;
                if (op == kPress) {
                    router.mouseDown(m);
                    router.mouseUp(m);
                } else {
                    router.mouseDown(m);
                    m.windowPosition.x = static_cast<float>(i < size ? data[i++] : 0);
                    router.mouseDragged(m);
                    router.mouseUp(m);
                }
                break;
            }
            case kDraw: draw(); break;
            case kSetText: field.setText(payload); break;
            default: break;
        }
        // Checked after each operation, so an abort points at the step that broke the rule. The
        // limit of 1024 counts bytes, not characters.
        const std::string& t = field.text();
        check(t.size() <= 1024);
        check(orvalis_fuzz::isCleanUtf8(t));
        check(onBoundary(t, field.buffer().caret()));
        check(onBoundary(t, field.buffer().anchor()));
    }
    // Draws the final state even when the input had no kDraw or was empty.
    draw();
    return 0;
}
