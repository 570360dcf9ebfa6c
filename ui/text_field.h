#pragma once
// A one-line text field of the editor: the knobs' inline value field and the
// preset browser's search, name and notes fields.
//
// Keys while it is the first responder: typed and input-method text is
// inserted; Left/Right/Home/End move the caret (Shift selects); Backspace and
// Delete; Ctrl+A selects all, Ctrl+C/X/V copy, cut and paste through the
// clipboard. Return, Escape and the arrows are first offered to the owner as
// commands (onCommand); what it leaves, the field does itself: Return fires
// onAction, Left/Right move the caret, Up/Down go to the start or end.
// A press places the caret (a double press selects all), a drag selects.
// Every change made by the user is announced through onTextChanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/window/view.h"
#include "ui/text_edit_buffer.h"

namespace brunmoor::platform {
class Clipboard;
}

namespace brunmoor::ui {

enum class TextFieldCommand { InsertNewline, Cancel, MoveUp, MoveDown, MoveLeft, MoveRight };

struct TextFieldStyle {
    platform::Font font{};
    platform::Color background{0.045, 0.062, 0.09, 1.0};
    platform::Color border{0.32, 0.38, 0.48, 1.0};
    platform::Color text{0.96, 0.96, 0.96, 1.0};
    platform::Color placeholder{0.96, 0.96, 0.96, 0.38};
    platform::Color selection{0.25, 0.48, 0.78, 0.85};
    platform::Color caret{1.0, 1.0, 1.0, 1.0};
    platform::TextAlign align = platform::TextAlign::Left;
};

class TextField : public platform::View {
public:
    // Space between the border and the text, in view points.
    static constexpr double kTextInset = 4.0;

    TextField(std::string className, std::size_t maxBytes);

    const std::string& text() const { return buffer_.text(); }
    // Replaces the text (no change notice); the caret goes to the end.
    void setText(std::string_view utf8);
    const TextEditBuffer& buffer() const { return buffer_; }
    void selectAll();

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string text);
    const TextFieldStyle& style() const { return style_; }
    void setStyle(const TextFieldStyle& style);
    void setFont(const platform::Font& font);

    // The owner's say on a command: true when it handled it.
    std::function<bool(TextFieldCommand)> onCommand;
    // Return, when onCommand left it.
    std::function<void()> onAction;
    // The user changed the text (typing, deleting, cutting, pasting).
    std::function<void()> onTextChanged;

    // The clipboard for Ctrl+C/X/V; the process clipboard when null.
    void setClipboard(platform::Clipboard* clipboard) { clipboard_ = clipboard; }

    // Makes the field the first responder of its window (and asks for the
    // keyboard); false while detached or hidden.
    bool beginEditing(bool selectEverything);
    bool isEditing() const;

    // Typed or composed text, as a key event brings it.
    void insertText(std::string_view utf8);
    // Runs a command as a key would: the owner first, then the field.
    void performCommand(TextFieldCommand command, bool extend = false);

    bool acceptsFirstResponder() const override { return !isHiddenOrHasHiddenAncestor(); }
    void keyDown(const platform::KeyEvent& event) override;
    void mouseDown(const platform::MouseEvent& event) override;
    void mouseDragged(const platform::MouseEvent& event) override;
    void draw(platform::Canvas& canvas) override;

    // The byte offset nearest to x (view points), from the last drawing;
    // the end of the text before the field was ever drawn.
    std::size_t caretIndexAt(float x) const;

private:
    struct Stop {
        std::size_t index;
        double x;  // from the text's left edge
    };
    void changed();
    void edited(bool didChange);
    platform::Clipboard& clipboard() const;
    void copySelection();
    void layout(platform::Canvas& canvas);

    TextEditBuffer buffer_;
    std::string placeholder_;
    TextFieldStyle style_;
    platform::Clipboard* clipboard_ = nullptr;

    // The laid-out visible run of the text: its first byte, the caret
    // positions across it, and where the text starts in the view.
    std::size_t firstVisible_ = 0;
    std::vector<Stop> stops_;
    double textLeft_ = kTextInset;
    // What stops_ was laid out for.
    std::uint64_t version_ = 1;
    std::uint64_t laidOutVersion_ = 0;
    float laidOutWidth_ = 0.0f;
    double laidOutFontSize_ = 0.0;
};

}  // namespace brunmoor::ui
