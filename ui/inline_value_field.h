#pragma once
// The text field that replaces a knob's value readout for typing a value.
// Hidden until a knob opens it; the root view commits it on Return and
// closes it on Escape.

#include <cstddef>

#include "ui/text_field.h"

namespace brunmoor::ui {

class InlineValueField : public TextField {
public:
    // A value with its unit never comes near this; it bounds pastes.
    static constexpr std::size_t kMaxBytes = 256;

    InlineValueField();

    // Monospaced semibold, in view points (the zoom is already applied).
    double fontSize() const { return style().font.size; }
    void setFontSize(double size);
};

}  // namespace brunmoor::ui
