#pragma once
// Pictures of the 19 knobs at the screen's pixel size, each redrawn only when
// its look changed. A frame then costs one small blit per unchanged knob
// instead of its ring of dots, cap, pointer and texts; the result is the same
// pixels, since the knob's drawing composited once into its picture and the
// picture composited over the panel equal the drawing made on the panel.
//
// Only for canvases whose transform is an upright scale without rotation
// (the editor's zoom); anything else is drawn directly.

#include <array>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "ui/knob_layout.h"
#include "ui/panel_renderer.h"

namespace brunmoor::ui {

class KnobSpriteCache final : public KnobPainter {
public:
    void paint(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* capImage,
               const KnobWidgetSpec& spec, int knobIdx, Rgb accent) override;

    // Drops every picture (the next frame redraws them).
    void clear();

private:
    // Everything the knob's pixels depend on.
    struct Look {
        double plain = 0.0;
        float modulation = 0.0f;
        Rgb colour;
        bool hovered = false;
        bool dragged = false;
        bool dimmed = false;
        bool frozen = false;
        bool mixLocked = false;
        int syncDivision = 0;
        double deviceScale = 0.0;
        const platform::Image* cap = nullptr;
        friend bool operator==(const Look&, const Look&) = default;
    };
    struct Entry {
        Look look;
        std::shared_ptr<const platform::Image> picture;
        platform::Rect rect;  // where the picture goes, in design units
        bool valid = false;
    };
    std::array<Entry, kKnobCount> entries_{};
};

}  // namespace brunmoor::ui
