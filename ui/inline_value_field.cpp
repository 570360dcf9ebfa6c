/*
 * Gives the field its fixed look and starts it hidden; afterwards only the font size changes here.
 */
#include "ui/inline_value_field.h"

namespace brunmoor::ui {

InlineValueField::InlineValueField() : TextField("OrvalisInlineValueField", kMaxBytes) {
    TextFieldStyle style;
    style.font = {platform::FontFamily::Monospaced, 9.4, platform::FontWeight::Semibold};
    style.background = {0.03, 0.04, 0.06, 0.96};
    style.border = {0.32, 0.86, 1.0, 0.9};
    style.align = platform::TextAlign::Center;
    setStyle(style);
    setHidden(true);
}

void InlineValueField::setFontSize(double size) {
    // Works on a copy of the current font, so family and weight survive.
    platform::Font font = style().font;
    font.size = size;
    setFont(font);
}

}  // namespace brunmoor::ui
