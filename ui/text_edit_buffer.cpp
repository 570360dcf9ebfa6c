/*
 * Edits a UTF-8 string through two byte offsets, caret_ and anchor_. New text passes through
 * plugin::sanitizePresetText before it is stored, moves and single-character deletions step
 * through previousBoundary and nextBoundary, and each edit leaves both offsets equal, so no
 * selection outlives it.
 */
#include "ui/text_edit_buffer.h"

#include <algorithm>

#include "plugin/preset_names.h"

namespace brunmoor::ui {

namespace {
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string_view TextEditBuffer::selectedText() const {
    return std::string_view(text_).substr(selectionStart(), selectionEnd() - selectionStart());
}

void TextEditBuffer::setText(std::string_view utf8) {
    text_ = plugin::sanitizePresetText(utf8, maxBytes_);
    caret_ = anchor_ = text_.size();
}

void TextEditBuffer::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

std::size_t TextEditBuffer::previousBoundary(std::size_t pos) const {
    pos = std::min(pos, text_.size());
    if (pos == 0) return 0;
    // Steps back at least one byte, then over continuation bytes to the lead byte: in "aé" (3
    // bytes) position 3 goes to 2, then to 1.
    --pos;
    while (pos > 0 && isContinuationByte(text_[pos])) --pos;
    return pos;
}

std::size_t TextEditBuffer::nextBoundary(std::size_t pos) const {
    if (pos >= text_.size()) return text_.size();
    ++pos;
    while (pos < text_.size() && isContinuationByte(text_[pos])) ++pos;
    return pos;
}

void TextEditBuffer::setCaret(std::size_t pos, bool extend) {
    pos = std::min(pos, text_.size());
    while (pos > 0 && pos < text_.size() && isContinuationByte(text_[pos])) --pos;
    caret_ = pos;
    if (!extend) anchor_ = pos;
}

void TextEditBuffer::moveLeft(bool extend) {
    if (hasSelection() && !extend) setCaret(selectionStart(), false);
    else setCaret(previousBoundary(caret_), extend);
}

void TextEditBuffer::moveRight(bool extend) {
    if (hasSelection() && !extend) setCaret(selectionEnd(), false);
    else setCaret(nextBoundary(caret_), extend);
}

bool TextEditBuffer::insert(std::string_view utf8) {
    const std::size_t start = selectionStart();
    const std::size_t end = selectionEnd();
    // Selected bytes count as free, since they are about to go: with a limit of 10 and 8 bytes of
    // which 3 are selected, 5 fit. The unsigned subtraction relies on text_ never exceeding
    // maxBytes_.
    const std::size_t room = maxBytes_ - (text_.size() - (end - start));
    const std::string piece = plugin::sanitizePresetText(utf8, room);
    // An empty piece over a selection still goes on, and so deletes the selection.
    if (piece.empty() && start == end) return false;
    text_.replace(start, end - start, piece);
    caret_ = anchor_ = start + piece.size();
    return true;
}

bool TextEditBuffer::deleteSelection() {
    if (!hasSelection()) return false;
    const std::size_t start = selectionStart();
    text_.erase(start, selectionEnd() - start);
    caret_ = anchor_ = start;
    return true;
}

bool TextEditBuffer::deleteBackward() {
    if (deleteSelection()) return true;
    if (caret_ == 0) return false;
    const std::size_t from = previousBoundary(caret_);
    text_.erase(from, caret_ - from);
    caret_ = anchor_ = from;
    return true;
}

bool TextEditBuffer::deleteForward() {
    if (deleteSelection()) return true;
    if (caret_ >= text_.size()) return false;
    // The caret stays put, and the anchor already equals it because deleteSelection found nothing
    // to delete.
    text_.erase(caret_, nextBoundary(caret_) - caret_);
    return true;
}

}  // namespace brunmoor::ui
