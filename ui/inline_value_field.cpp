#include "ui/inline_value_field.h"

namespace brunmoor::ui {

InlineValueField::InlineValueField() : View("OrvalisInlineValueField") { setHidden(true); }

void InlineValueField::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

}  // namespace brunmoor::ui
