#pragma once
// The text field that replaces a knob's value readout for typing a value.
// Hidden until a knob opens it.

#include <string>

#include "platform/window/view.h"

namespace brunmoor::ui {

class InlineValueField : public platform::View {
public:
    InlineValueField();

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Monospaced semibold, in view points (the zoom is already applied).
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }

    bool acceptsFirstResponder() const override { return !isHidden(); }

private:
    std::string text_;
    double fontSize_ = 9.4;
};

}  // namespace brunmoor::ui
