/*
 * Turns keyboard and mouse input into edits of a TextEditBuffer and draws the result as a single
 * scrolling line. Input handlers change the buffer and then call changed(), which raises version_
 * and asks for a redraw. The next draw() sees the new version and runs layout(), which picks the
 * first visible character and measures a stop, a byte index with its x, for each visible boundary.
 * Drawing and mouse hit-testing both read those stops, so a click is resolved against the last
 * layout.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/window/clipboard.h"

namespace brunmoor::ui {

namespace kc = platform::keycode;

TextField::TextField(std::string className, std::size_t maxBytes)
    : View(std::move(className)), buffer_(maxBytes) {}

// Anything that alters text, caret, selection or style must end here: without a new version_
// draw() would keep using the old stops.
void TextField::changed() {
    ++version_;
    setNeedsDisplay();
}

// Redraws even when the buffer refused the edit, but calls onTextChanged only for a real change.
// setText goes through changed() alone, so setting the text from code does not fire the callback.
void TextField::edited(bool didChange) {
    changed();
    if (didChange && onTextChanged) onTextChanged();
}

void TextField::setText(std::string_view utf8) {
    buffer_.setText(utf8);
    // The old scroll offset belongs to the old text and could fall inside a character of the new
    // one. layout() scrolls on from 0 to the caret at the end.
    firstVisible_ = 0;
    changed();
}

void TextField::selectAll() {
    buffer_.selectAll();
    changed();
}

void TextField::setPlaceholder(std::string text) {
    placeholder_ = std::move(text);
    changed();
}

void TextField::setStyle(const TextFieldStyle& style) {
    style_ = style;
    changed();
}

// draw() compares only the font size, so it is the version raised by changed() that makes a
// different font of equal size get measured again.
void TextField::setFont(const platform::Font& font) {
    style_.font = font;
    changed();
}

platform::Clipboard& TextField::clipboard() const {
    return clipboard_ ? *clipboard_ : platform::Clipboard::instance();
}

// Fails without a router or when the router refuses the field as first responder, and then leaves
// the selection alone. Keyboard focus is requested only after the field has become first
// responder.
bool TextField::beginEditing(bool selectEverything) {
    platform::EventRouter* r = router();
    if (!r || !r->makeFirstResponder(this)) return false;
    if (platform::WindowServices* ws = r->services()) ws->takeKeyboardFocus();
    if (selectEverything) buffer_.selectAll();
    changed();
    return true;
}

bool TextField::isEditing() const {
    const platform::EventRouter* r = router();
    return r && r->firstResponder() == this;
}

void TextField::insertText(std::string_view utf8) { edited(buffer_.insert(utf8)); }

void TextField::copySelection() {
    if (buffer_.hasSelection()) clipboard().writeText(buffer_.selectedText());
}

void TextField::performCommand(TextFieldCommand command, bool extend) {
    // onCommand sees the command first, and returning true swallows it: the caret does not move
    // and onAction is not called.
    if (onCommand && onCommand(command)) return;
    switch (command) {
        case TextFieldCommand::InsertNewline:
            if (onAction) onAction();
            return;
        // Has no effect of its own; only onCommand can give it one.
        case TextFieldCommand::Cancel:
            return;
        case TextFieldCommand::MoveLeft:
            buffer_.moveLeft(extend);
            break;
        case TextFieldCommand::MoveRight:
            buffer_.moveRight(extend);
            break;
        case TextFieldCommand::MoveUp:
            buffer_.moveToStart(extend);
            break;
        case TextFieldCommand::MoveDown:
            buffer_.moveToEnd(extend);
            break;
    }
    changed();
}

void TextField::keyDown(const platform::KeyEvent& event) {
    const bool shift = event.modifiers.shift;
    if (event.modifiers.command) {
        // Control chords edit; they never type.
        switch (event.keyCode) {
            case kc::kA:
                selectAll();
                return;
            case kc::kC:
                copySelection();
                return;
            case kc::kX:
                if (buffer_.hasSelection()) {
                    // Copy before deleting, because selectedText() is a view into the text that
                    // the deletion changes.
                    copySelection();
                    edited(buffer_.deleteSelection());
                }
                return;
            case kc::kV:
                if (const std::optional<std::string> pasted = clipboard().readText()) insertText(*pasted);
                return;
            // Other chords fall through to the switch below, so an arrow key with the command
            // modifier still moves the caret. The test at the end of the function keeps their text
            // from being typed.
            default:
                break;
        }
    }
    switch (event.keyCode) {
        case kc::kReturn:
        case kc::kEnter:
            performCommand(TextFieldCommand::InsertNewline);
            return;
        case kc::kEscape:
            performCommand(TextFieldCommand::Cancel);
            return;
        case kc::kLeft:
            performCommand(TextFieldCommand::MoveLeft, shift);
            return;
        case kc::kRight:
            performCommand(TextFieldCommand::MoveRight, shift);
            return;
        case kc::kUp:
            performCommand(TextFieldCommand::MoveUp, shift);
            return;
        case kc::kDown:
            performCommand(TextFieldCommand::MoveDown, shift);
            return;
        case kc::kHome:
            buffer_.moveToStart(shift);
            changed();
            return;
        case kc::kEnd:
            buffer_.moveToEnd(shift);
            changed();
            return;
        case kc::kBackspace:
            edited(buffer_.deleteBackward());
            return;
        case kc::kDelete:
            edited(buffer_.deleteForward());
            return;
        // Returns here so that text carried by the event is not inserted.
        case kc::kTab:
            return;
        default:
            break;
    }
    if (!event.modifiers.command && !event.text.empty()) insertText(event.text);
}

void TextField::mouseDown(const platform::MouseEvent& event) {
    // Passes false because the click itself decides the caret or selection just below.
    if (!isEditing()) beginEditing(false);
    if (event.clickCount >= 2) buffer_.selectAll();
    else buffer_.setCaret(caretIndexAt(event.position.x), event.modifiers.shift);
    changed();
}

void TextField::mouseDragged(const platform::MouseEvent& event) {
    buffer_.setCaret(caretIndexAt(event.position.x), true);
    changed();
}

std::size_t TextField::caretIndexAt(float x) const {
    // There are no stops before the first layout, so the caret goes to the end.
    if (stops_.empty()) return buffer_.text().size();
    const double rx = static_cast<double>(x) - textLeft_;
    // Left of the visible run: one character further left, so a drag past
    // the edge scrolls.
    if (rx < 0.0 && firstVisible_ > 0) return buffer_.previousBoundary(firstVisible_);
    // Picks the nearest stop, and the earlier one on a tie: with stops at 0, 8 and 15, x = 4 gives
    // the first and x = 5 the second.
    std::size_t best = stops_.front().index;
    double bestDistance = std::abs(stops_.front().x - rx);
    for (const Stop& s : stops_) {
        const double d = std::abs(s.x - rx);
        if (d < bestDistance) {
            best = s.index;
            bestDistance = d;
        }
    }
    return best;
}

// Works in a fixed order: settle firstVisible_, measure the stops from it, then place the run. It
// needs a Canvas to measure text, which is why draw() calls it rather than the edit handlers.
void TextField::layout(platform::Canvas& c) {
    const std::string& t = buffer_.text();
    const double room = static_cast<double>(frame().w) - 2.0 * kTextInset;
    const auto width = [&](std::size_t from, std::size_t to) {
        return c.measureText(std::string_view(t).substr(from, to - from), style_.font).width;
    };
    const std::size_t caret = buffer_.caret();
    firstVisible_ = std::min(firstVisible_, t.size());
    if (caret < firstVisible_) firstVisible_ = caret;
    if (width(firstVisible_, caret) > room) {
        // Scroll so the caret sits at the right edge: walk back from it.
        std::size_t b = caret;
        // With 10-wide one-byte characters, room 50 and the caret at 9, b stops at 4: characters 4
        // to 8 fill the room exactly and one more would make 60.
        while (b > firstVisible_) {
            const std::size_t p = buffer_.previousBoundary(b);
            if (width(p, caret) > room) break;
            b = p;
        }
        firstVisible_ = b;
    }
    // Text deleted at the end: show as much as fits again.
    while (firstVisible_ > 0) {
        const std::size_t p = buffer_.previousBoundary(firstVisible_);
        if (width(p, t.size()) > room) break;
        firstVisible_ = p;
    }
    stops_.clear();
    // Pushed even for empty text, so stops_.back() is valid after any layout.
    stops_.push_back({firstVisible_, 0.0});
    for (std::size_t b = firstVisible_; b < t.size();) {
        b = buffer_.nextBoundary(b);
        // Measured from the start of the run rather than summed per character, so the stops agree
        // with the width of the text as a whole.
        const double x = width(firstVisible_, b);
        stops_.push_back({b, x});
        // The first stop past the edge is kept. The character cut by the edge is thus still drawn,
        // and a drag beyond the right side can reach that stop, which makes the next layout
        // scroll.
        if (x > room) break;
    }
    textLeft_ = kTextInset;
    const Stop& last = stops_.back();
    // Alignment applies only when the whole text fits; a scrolled or overflowing run starts at the
    // inset. With room 100 and text 60 wide, Center shifts by 20 and Right by 40.
    if (firstVisible_ == 0 && last.index == t.size() && last.x <= room) {
        if (style_.align == platform::TextAlign::Center) textLeft_ += (room - last.x) / 2.0;
        else if (style_.align == platform::TextAlign::Right) textLeft_ += room - last.x;
    }
    laidOutVersion_ = version_;
    laidOutWidth_ = frame().w;
    laidOutFontSize_ = style_.font.size;
}

void TextField::draw(platform::Canvas& c) {
    const platform::RectF b = bounds();
    if (b.w <= 0.0f || b.h <= 0.0f) return;
    c.fillRect({0, 0, b.w, b.h}, style_.background);
    c.save();
    c.setLineWidth(1.0);
    c.beginPath();
    // The half-unit inset centers the 1-wide stroke so that it lies wholly inside the bounds.
    c.addRect({0.5, 0.5, b.w - 1.0, b.h - 1.0});
    c.stroke(style_.border);
    c.restore();

    // Must come before anything below that reads stops_, textLeft_ or firstVisible_.
    if (laidOutVersion_ != version_ || laidOutWidth_ != b.w || laidOutFontSize_ != style_.font.size) layout(c);
    const double lineHeight = c.measureText("Hg", style_.font).height;
    const double top = (static_cast<double>(b.h) - lineHeight) / 2.0;
    const bool editing = isEditing();

    c.save();
    c.beginPath();
    c.addRect({2.0, 1.0, b.w - 4.0, b.h - 2.0});
    c.clip();
    if (buffer_.text().empty()) {
        if (!placeholder_.empty())
            c.drawTextLine(placeholder_, {kTextInset, top, b.w - 2.0 * kTextInset, lineHeight + 2.0}, style_.font,
                           style_.placeholder, platform::TextAlign::Left);
    } else {
        // Gives the x of the first stop at or after the index, or of the last stop when the index
        // lies beyond it, so a selection running out of view is filled up to the last stop.
        const auto xOf = [&](std::size_t index) {
            for (const Stop& s : stops_)
                if (s.index >= index) return s.x;
            return stops_.back().x;
        };
        if (editing && buffer_.hasSelection()) {
            const double x0 = xOf(std::max(buffer_.selectionStart(), firstVisible_));
            const double x1 = xOf(buffer_.selectionEnd());
            if (x1 > x0) c.fillRect({textLeft_ + x0, top, x1 - x0, lineHeight}, style_.selection);
        }
        const Stop& last = stops_.back();
        c.drawTextLine(std::string_view(buffer_.text()).substr(firstVisible_, last.index - firstVisible_),
                       {textLeft_, top, last.x + 4.0, lineHeight + 2.0}, style_.font, style_.text,
                       platform::TextAlign::Left);
    }
    if (editing && !buffer_.hasSelection()) {
        double x = textLeft_;
        // layout() scrolled until the caret fits, so one of the stops matches it; in an empty text
        // that is the stop at 0.
        for (const Stop& s : stops_)
            if (s.index == buffer_.caret()) x = textLeft_ + s.x;
        c.save();
        // The caret thickens with the font: 1.2 at size 12, but never below 1.
        c.setLineWidth(std::max(1.0, style_.font.size / 10.0));
        c.strokeLine({x, top}, {x, top + lineHeight}, style_.caret);
        c.restore();
    }
    c.restore();
}

}  // namespace brunmoor::ui
