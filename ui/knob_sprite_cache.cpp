/*
 * Paints a knob by copying a stored picture, and redraws that picture only when the inputs it was
 * made from have changed. paint gathers those inputs into a Look, compares it with the slot of
 * this knob index, renders through drawRotaryKnob into an off-screen canvas on a mismatch, then
 * draws the picture. Where no picture can be used, it draws the knob straight onto the target.
 */
#include "ui/knob_sprite_cache.h"

#include <cmath>

#include "platform/graphics/cairo_canvas.h"
#include "plugin/parameter_table.h"
#include "ui/knob_renderer.h"

namespace brunmoor::ui {
namespace {

// Room around the cell for the highlight's stroke.
constexpr double kMargin = 2.0;

}  // namespace

void KnobSpriteCache::clear() { entries_ = {}; }

void KnobSpriteCache::paint(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* capImage,
                            const KnobWidgetSpec& spec, int knobIdx, Rgb accent) {
    const platform::Affine& t = canvas.transform();
    const bool uprightScale = t.xy == 0.0 && t.yx == 0.0 && t.xx > 0.0 && t.xx == t.yy;
    if (!uprightScale || knobIdx < 0 || knobIdx >= kKnobCount) {
        drawRotaryKnob(canvas, s, capImage, spec, knobIdx, accent);
        return;
    }
    const double d = t.xx;
    Look look;
    look.plain = spec.paramId < plugin::kNumParams ? s.plain[spec.paramId] : 0.0;
    const int mod = knobModulationIndex(spec.paramId);
    look.modulation = mod >= 0 ? s.targetNetMod[static_cast<std::size_t>(mod)] : 0.0f;
    // The raw accent is enough: the final colour follows from it, the frozen flag and the index,
    // which picks the slot.
    look.colour = accent;
    look.hovered = knobIdx == s.view.hoveredKnob;
    look.dragged = knobIdx == s.view.activeKnob;
    look.dimmed = s.hasParamReader && s.routingMode == RoutingMode::PureCircuit;
    look.frozen = s.frozen;
    look.mixLocked = s.mixLocked;
    look.syncDivision = s.syncDivision;
    look.deviceScale = d;
    look.cap = capImage;

    Entry& e = entries_[static_cast<std::size_t>(knobIdx)];
    if (!e.valid || !(e.look == look)) {
        // The picture covers whole device pixels, so it is blitted 1:1.
        const double x0 = std::floor((spec.cellRect.x - kMargin) * d + t.x0);
        const double y0 = std::floor((spec.cellRect.y - kMargin) * d + t.y0);
        const double x1 = std::ceil((spec.cellRect.x + spec.cellRect.w + kMargin) * d + t.x0);
        const double y1 = std::ceil((spec.cellRect.y + spec.cellRect.h + kMargin) * d + t.y0);
        auto sprite = platform::CairoCanvas::create(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
        if (!sprite) {
            drawRotaryKnob(canvas, s, capImage, spec, knobIdx, accent);
            return;
        }
        // Keeps the fraction that floor took off: with d = 1.5, t.x0 = 0.25 and a padded left edge
        // of 98, the edge lies at 147.25, x0 is 147 and the drawing starts 0.25 pixel in.
        sprite->translate(t.x0 - x0, t.y0 - y0);
        sprite->scale(d, d);
        drawRotaryKnob(*sprite, s, capImage, spec, knobIdx, accent);
        e.picture = sprite->snapshot();
        e.rect = {(x0 - t.x0) / d, (y0 - t.y0) / d, (x1 - x0) / d, (y1 - y0) / d};
        e.look = look;
        // A failed snapshot leaves the slot invalid, so the next paint tries again.
        e.valid = e.picture != nullptr;
        if (!e.valid) {
            drawRotaryKnob(canvas, s, capImage, spec, knobIdx, accent);
            return;
        }
    }
    canvas.drawImage(*e.picture, e.rect);
}

}  // namespace brunmoor::ui
