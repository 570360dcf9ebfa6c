#pragma once
// The text of a one-line field and where its caret and selection are: what
// typing, pasting and the editing keys do to it, without any drawing.
//
// The text is always valid UTF-8 on one line and at most maxBytes long: what
// comes in is repaired first (invalid sequences become U+FFFD, control
// characters and line breaks become spaces) and cut on a character boundary
// to the room left. Caret and anchor are byte offsets that always lie on
// character (code point) boundaries; the selection lies between them.

#include <cstddef>
#include <string>
#include <string_view>

namespace brunmoor::ui {

class TextEditBuffer {
public:
    explicit TextEditBuffer(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    const std::string& text() const { return text_; }
    std::size_t maxBytes() const { return maxBytes_; }
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::size_t selectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t selectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string_view selectedText() const;

    // Replaces the whole text (repaired and cut); the caret goes to the end.
    void setText(std::string_view utf8);
    void selectAll();
    // Moves the caret to the boundary at or before `pos`; with `extend` the
    // anchor stays, so the selection grows or shrinks.
    void setCaret(std::size_t pos, bool extend);

    // Left and Right move one character; without `extend` a selection
    // collapses to its start or end instead.
    void moveLeft(bool extend);
    void moveRight(bool extend);
    void moveToStart(bool extend) { setCaret(0, extend); }
    void moveToEnd(bool extend) { setCaret(text_.size(), extend); }

    // Each returns whether the text changed.
    // Replaces the selection by the text (repaired and cut to the room left).
    bool insert(std::string_view utf8);
    // The selection, else the character before (Backspace) or after (Delete).
    bool deleteBackward();
    bool deleteForward();
    bool deleteSelection();

    // The boundary before / after a boundary (0 and size() stay put).
    std::size_t previousBoundary(std::size_t pos) const;
    std::size_t nextBoundary(std::size_t pos) const;

private:
    std::size_t maxBytes_;
    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
};

}  // namespace brunmoor::ui
