// ctest-labels: editor
// The editor's one-line text fields: what typing, pasting and the editing
// keys do to the text, the caret and the selection; what the owner is asked
// first; and what a field draws, also after an absurdly long paste.

#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/recording_canvas.h"
#include "platform/window/clipboard.h"
#include "platform/window/events.h"
#include "platform/window/view.h"
#include "recorded_ops.h"
#include "ui/text_edit_buffer.h"

namespace {

namespace platform = brunmoor::platform;
namespace kc = platform::keycode;
using brunmoor::ui::TextEditBuffer;
using brunmoor::ui::TextField;
using brunmoor::ui::TextFieldCommand;

// Checks text editing at two levels: the bare edit buffer through a table of edits, then a whole
// field that gets key and mouse events through an event router. The field tests share a fixture
// that holds the view tree, an in-process clipboard and records of the field's callbacks. Keys go
// to the first responder, so a test calls beginEditing before sending them. Drawing goes to a
// recording canvas, whose operations are searched for text and for the caret's stroke. Positions
// and limits are UTF-8 byte counts: a Hangul syllable takes 3 bytes, the emoji 4.
TEST(TextEditBuffer, EditsKeepTheTextValidAndTheCaretOnCharacterBoundaries) {
    struct Case {
        const char* name;
        // A limit in bytes, not characters: with 5, the text "abc" has 2 bytes left and a 3-byte
        // syllable does not fit.
        std::size_t maxBytes;
        const char* start;  // caret at its end
        std::function<void(TextEditBuffer&)> edit;
        const char* text;
        std::size_t caret;
        // The fixed end of the selection. It equals the caret when nothing is selected, and stays
        // put when a move extends the selection.
        std::size_t anchor;
    };
    const Case cases[] = {
        {"typing appends", 64, "", [](TextEditBuffer& b) { b.insert("ab"); }, "ab", 2, 2},
        {"left steps over a whole syllable", 64, "\uAC00\uB098",
         [](TextEditBuffer& b) { b.moveLeft(false); }, "\uAC00\uB098", 3, 3},
        {"backspace removes a whole syllable", 64, "\uAC00\uB098\uB2E4",
         [](TextEditBuffer& b) {
             // Moves the caret from 9 to 6, so backspace takes the middle syllable, bytes 3 to 6,
             // and leaves the caret at 3.
             b.moveLeft(false);
             b.deleteBackward();
         },
         "\uAC00\uB2E4", 3, 3},
        {"right steps over a four-byte emoji", 64, "a\U0001F600b",
         [](TextEditBuffer& b) {
             b.setCaret(1, false);
             b.moveRight(false);
         },
         "a\U0001F600b", 5, 5},
        {"delete removes the emoji after the caret", 64, "a\U0001F600b",
         [](TextEditBuffer& b) {
             // Deleting forward removes bytes 1 to 5 and leaves the caret at 1.
             b.setCaret(1, false);
             b.deleteForward();
         },
         "ab", 1, 1},
        {"a caret inside a character falls back to its start", 64, "\uAC00x",
         [](TextEditBuffer& b) { b.setCaret(2, false); }, "\uAC00x", 0, 0},
        {"shift-right selects, typing replaces the selection", 64, "hello",
         [](TextEditBuffer& b) {
             b.moveToStart(false);
             // Two extending steps from the start select "he"; the insert replaces both letters
             // and ends after the J, at 1.
             b.moveRight(true);
             b.moveRight(true);
             b.insert("J");
         },
         "Jllo", 1, 1},
        {"left without shift collapses a selection to its start", 64, "hello",
         [](TextEditBuffer& b) {
             b.setCaret(1, false);
             // Gives anchor 1 and caret 4. A plain left then goes to the selection's start at 1,
             // not one step back to 3.
             b.setCaret(4, true);
             b.moveLeft(false);
         },
         "hello", 1, 1},
        {"backspace with a selection removes only the selection", 64, "hello",
         [](TextEditBuffer& b) {
             b.setCaret(1, false);
             b.moveToEnd(true);
             b.deleteBackward();
         },
         "h", 1, 1},
        {"a character that does not fit is left out whole", 5, "abc",
         [](TextEditBuffer& b) { b.insert("\uAC00"); }, "abc", 3, 3},
        {"the cut falls on a character boundary", 6, "a",
         [](TextEditBuffer& b) { b.insert("\uAC00\uB098"); }, "a\uAC00", 4, 4},
        {"replacing a selection makes room", 4, "abcd",
         [](TextEditBuffer& b) {
             // The selection has to be removed before the room is measured: 4 bytes held plus 3
             // new ones would exceed the limit of 4, while 3 alone fit.
             b.selectAll();
             b.insert("\uAC00");
         },
         "\uAC00", 3, 3},
        {"invalid bytes become U+FFFD", 64, "",
         [](TextEditBuffer& b) { b.insert("a\xFF\xC3z"); }, "a\uFFFD\uFFFDz", 8, 8},
        {"line breaks and tabs become spaces", 64, "",
         [](TextEditBuffer& b) { b.insert("x\ny\tz"); }, "x y z", 5, 5},
        {"home and end with shift select to the edges", 64, "abc",
         [](TextEditBuffer& b) {
             // Sets the anchor at 1; extending to the end moves just the caret, to 3.
             b.setCaret(1, false);
             b.moveToEnd(true);
         },
         "abc", 3, 1},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so neither the limit nor a selection carries over.
        TextEditBuffer b(c.maxBytes);
        b.setText(c.start);
        c.edit(b);
        EXPECT_EQ(b.text(), c.text) << c.name;
        EXPECT_EQ(b.caret(), c.caret) << c.name;
        EXPECT_EQ(b.anchor(), c.anchor) << c.name;
    }
}

// Counts requests for the keyboard, and refuses the pointer lock, which text fields have no use
// for here.
class CountingWindow : public platform::WindowServices {
public:
    void viewsNeedDisplay() override {}
    bool lockPointer() override { return false; }
    void unlockPointer() override {}
    bool isPointerLocked() const override { return false; }
    bool isFocused() const override { return true; }
    void takeKeyboardFocus() override { ++keyboardRequests; }
    int keyboardRequests = 0;
};

// Leaves the text empty by default, as for keys that act without typing; a letter key carries both
// its code and its text.
platform::KeyEvent key(std::uint16_t code, std::string text = {}, platform::Modifiers m = {}) {
    platform::KeyEvent e;
    e.keyCode = code;
    e.text = std::move(text);
    e.modifiers = m;
    return e;
}
// Text without a key code, the form in which composed input arrives.
platform::KeyEvent typed(std::string text) { return key(kc::kNone, std::move(text)); }
// Control is carried in the `command` flag, which is what the field's shortcuts respond to.
constexpr platform::Modifiers kCtrl{.command = true};
constexpr platform::Modifiers kShift{.shift = true};

// A field of 200 x 24 points inside a window-sized root, with an in-process
// clipboard, its commands and changes written down.
class Field : public ::testing::Test {
protected:
    void SetUp() override {
        root.setFrame({0, 0, 400, 100});
        auto f = std::make_unique<TextField>("Field", 256);
        f->setFrame({10, 10, 200, 24});
        f->setPlaceholder("Search...");
        // The root takes ownership and hands back a reference to the same object, so `field` stays
        // valid as long as the root keeps it.
        field = &root.addSubview(std::move(f));
        field->setClipboard(clipboard.get());
        // The return value tells the field whether the owner dealt with the command: true stops it
        // there, false lets the field do its own action. It is read at each call, so a test can
        // switch it midway.
        field->onCommand = [this](TextFieldCommand c) {
            commands.push_back(c);
            return handled;
        };
        field->onAction = [this] { ++actions; };
        field->onTextChanged = [this] { ++changes; };
    }
    void send(const platform::KeyEvent& e) { router.keyDown(e); }
    // Draws the field by itself, so recorded positions count from the field's own corner, whereas
    // mouse events use window positions.
    std::vector<platform::DrawOp> draw() {
        platform::RecordingCanvas canvas;
        field->draw(canvas);
        return canvas.ops();
    }

    platform::View root;
    CountingWindow window;
    // Declared after the root and the window because members are built in that order and the
    // router takes both.
    platform::EventRouter router{root, &window};
    std::unique_ptr<platform::Clipboard> clipboard = platform::Clipboard::inProcess();
    TextField* field = nullptr;
    std::vector<TextFieldCommand> commands;
    bool handled = false;
    int actions = 0;
    int changes = 0;
};

TEST_F(Field, EditingStartsWithTheKeyboardAndTypingReplacesTheSelection) {
    field->setText("7.5 dB");
    // The argument asks for the whole text to be selected, so the first typed letter replaces "7.5
    // dB".
    ASSERT_TRUE(field->beginEditing(true));
    EXPECT_EQ(router.firstResponder(), field);
    EXPECT_EQ(window.keyboardRequests, 1);
    EXPECT_EQ(field->buffer().selectedText(), "7.5 dB");
    // The desktop reports the letter keys with their codes; without Control they type.
    send(key(kc::kA, "a"));
    send(typed("\uD55C"));  // composed by the input method
    send(key(kc::kBackspace));
    EXPECT_EQ(field->text(), "a");
    // One change each for the "a" that replaces the selection, the composed syllable and the
    // backspace.
    EXPECT_EQ(changes, 3);
    // Keys that change nothing announce nothing.
    send(key(kc::kDelete));
    // Home puts the caret at 0, so the backspace after it has nothing to remove.
    send(key(kc::kHome));
    send(key(kc::kBackspace));
    EXPECT_EQ(changes, 3);
    // A hidden field cannot take the keyboard.
    field->setHidden(true);
    // Hiding the field that holds the keyboard gives the keyboard up at once.
    EXPECT_EQ(router.firstResponder(), nullptr);
    EXPECT_FALSE(field->beginEditing(false));
}

TEST_F(Field, ControlChordsCopyCutAndPasteThroughTheClipboard) {
    field->setText("Velvet Lead");
    field->beginEditing(false);
    send(key(kc::kA, {}, kCtrl));
    send(key(kc::kC, {}, kCtrl));
    EXPECT_EQ(clipboard->readText(), "Velvet Lead");
    send(key(kc::kHome));
    // Selects the V alone, so the cut overwrites the clipboard's "Velvet Lead" with one letter.
    send(key(kc::kRight, {}, kShift));
    send(key(kc::kX, {}, kCtrl));
    EXPECT_EQ(field->text(), "elvet Lead");
    EXPECT_EQ(clipboard->readText(), "V");
    send(key(kc::kEnd));
    send(key(kc::kV, {}, kCtrl));
    EXPECT_EQ(field->text(), "elvet LeadV");
    // The cut and the paste count; selecting, copying and moving the caret do not.
    EXPECT_EQ(changes, 2);
    // A chord never types its letter, and copying nothing leaves the clipboard alone.
    send(key(kc::kQ, "q", kCtrl));
    send(key(kc::kC, {}, kCtrl));
    EXPECT_EQ(field->text(), "elvet LeadV");
    EXPECT_EQ(clipboard->readText(), "V");
    // A paste larger than the field keeps what fits, whole characters only.
    clipboard->writeText(std::string(300, 'x'));
    send(key(kc::kV, {}, kCtrl));
    // The 11 bytes of "elvet LeadV" stay and 245 of the 300 pasted ones fit, which fills the
    // 256-byte limit exactly.
    EXPECT_EQ(field->text().size(), 256u);
}

TEST_F(Field, TheOwnerIsAskedFirstAndWhatItLeavesTheFieldDoes) {
    field->setText("abc");
    field->beginEditing(false);
    handled = false;
    send(key(kc::kReturn));
    send(key(kc::kEnter));
    EXPECT_EQ(actions, 2);  // Return left to the field fires its action
    send(key(kc::kLeft));
    EXPECT_EQ(field->buffer().caret(), 2u);  // Left left to the field moves the caret
    // In a one-line field Up goes to the start. With Shift the anchor stays at 2, so "ab" is
    // selected; Down then goes to the end, at 3.
    send(key(kc::kUp, {}, kShift));
    EXPECT_EQ(field->buffer().selectedText(), "ab");
    send(key(kc::kDown));
    EXPECT_EQ(field->buffer().caret(), 3u);
    send(key(kc::kEscape));
    EXPECT_EQ(commands, (std::vector<TextFieldCommand>{TextFieldCommand::InsertNewline, TextFieldCommand::InsertNewline,
                                                       TextFieldCommand::MoveLeft, TextFieldCommand::MoveUp,
                                                       TextFieldCommand::MoveDown, TextFieldCommand::Cancel}));
    // Handled by the owner: the field does nothing more.
    handled = true;
    // Both keys still reach the owner, but the action count and the caret keep their earlier
    // values.
    send(key(kc::kReturn));
    send(key(kc::kLeft));
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(field->buffer().caret(), 3u);
    EXPECT_EQ(field->text(), "abc");
}

TEST_F(Field, ItDrawsThePlaceholderWhenEmptyAndTheCaretWhileEditing) {
    auto ops = draw();
    const platform::DrawOp* placeholder = editor_test::firstText(ops, "Search...");
    ASSERT_NE(placeholder, nullptr);
    field->setText("Plate");
    field->beginEditing(false);
    ops = draw();
    EXPECT_EQ(editor_test::firstText(ops, "Search..."), nullptr);
    ASSERT_NE(editor_test::firstText(ops, "Plate"), nullptr);
    // The caret: a vertical stroke at the end of the text.
    const double textWidth =
        platform::RecordingCanvas::modelTextExtent("Plate", field->style().font, 0.0).width;
    int carets = 0;
    for (const platform::DrawOp& op : ops) {
        // Tells the caret from other strokes by its path of two elements, a start and an end
        // point; the count afterwards makes sure exactly one was found.
        if (op.kind != platform::OpKind::Stroke || op.path.elements.size() != 2) continue;
        EXPECT_NEAR(op.path.elements[0].p[0].x, TextField::kTextInset + textWidth, 1e-6);
        ++carets;
    }
    EXPECT_EQ(carets, 1);
    // A press after drawing puts the caret at the nearest character boundary.
    platform::MouseEvent press;
    // The field starts at x = 10 in the window, so this point is 0.1 to the right of the text's
    // start, closer to offset 0 than to the end of the P.
    press.windowPosition = {10.0f + static_cast<float>(TextField::kTextInset) + 0.1f, 20.0f};
    router.mouseDown(press);
    EXPECT_EQ(field->buffer().caret(), 0u);
}

TEST_F(Field, AVeryLongPasteIsCutAndStillDrawsTheCaretInsideTheField) {
    std::string paste;
    // Repeats a 5-byte group of one syllable and two letters, which gives 16,668 bytes in all.
    for (int i = 0; i < 10000; ++i) paste += (i % 3 == 0) ? "\uAC00" : "w";
    clipboard->writeText(paste);
    field->beginEditing(false);
    send(key(kc::kV, {}, kCtrl));
    // Not an exact size: 51 groups make 255 bytes, and the syllable that follows does not fit in
    // the last one.
    EXPECT_LE(field->text().size(), 256u);
    auto ops = draw();
    bool drewText = false;
    for (const platform::DrawOp& op : ops) {
        if (op.kind == platform::OpKind::TextLine) {
            drewText = true;
            // Allows 40 points beyond the field's width for characters cut off at its edges.
            EXPECT_LT(op.rect.w, 200.0 + 40.0);  // only the visible run is laid out
        }
        if (op.kind == platform::OpKind::Stroke && op.path.elements.size() == 2) {
            // The paste leaves the caret at the end of the text, far beyond 200 points if drawn
            // unscrolled, so this holds only if the field scrolls to it.
            EXPECT_LE(op.path.elements[0].p[0].x, 200.0);
        }
    }
    EXPECT_TRUE(drewText);
    // Home scrolls back to the start.
    send(key(kc::kHome));
    ops = draw();
    bool startsWithFirstCharacter = false;
    for (const platform::DrawOp& op : ops)
        if (op.kind == platform::OpKind::TextLine && op.text.rfind("\uAC00ww", 0) == 0) startsWithFirstCharacter = true;
    EXPECT_TRUE(startsWithFirstCharacter);
}

}  // namespace
