/*
 * Draws one rotary knob in layers and supplies the colour, the value text and the modulation slot
 * that belong to it. drawRotaryKnob turns the parameter's plain value into a normalized one and
 * that into an angle, which the dot ring and the pointer then share. Painting runs from back to
 * front: cell highlight, caption, ring, cap, pointer, readout. Sizes are in the canvas's user
 * space, so zoom comes from the caller's transform.
 */
#include "ui/knob_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dsp/brunmoor_params.h"
#include "plugin/parameter_table.h"
#include "ui/panel_widgets.h"

namespace brunmoor::ui {
namespace {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::Point;
using platform::Rect;
namespace param = plugin::param;

constexpr double kPi = 3.14159265358979323846;
// Straight up with y down, and also the middle of the travel: 0.75 pi + 0.5 x 1.5 pi = 1.5 pi.
// Bipolar knobs light their dots from here.
constexpr double kTopAngle = 1.5 * kPi;
constexpr double kEndAngle = kKnobStartAngle + kKnobSweep;

struct KnobMetrics {
    double labelSize;
    double ringRadius;
    double dotSize;
    int dotCount;
    double capRadius;
    double shadowWidth;
    double pointerWidth;
    double valueSize;
};
// Odd dot counts put one dot at the very top, where bipolar knobs start: index 10 of 21, index 9
// of 19.
constexpr KnobMetrics kNormal{8.4, 24.92, 2.05, 21, 20.8, 3.6, 2.2, 9.2};
constexpr KnobMetrics kCompact{8.3, 22.51, 1.85, 19, 18.8, 3.2, 1.9, 9.0};

constexpr Rgb kModulationColour{1.0, 0.8, 0.28};

// The reverb-path controls that routing mode 0 leaves out of the signal.
bool silentInPureCircuit(unsigned id) {
    return id == param::kShimmer || id == param::kDecay || id == param::kFeedback || id == param::kPreDelay ||
           id == param::kTailBrightness;
}

void fillCircle(Canvas& c, Point centre, double diameter, Color colour) {
    c.fillEllipse({centre.x - diameter / 2.0, centre.y - diameter / 2.0, diameter, diameter}, colour);
}

void drawRing(Canvas& canvas, const KnobMetrics& k, Point c, double value, double anchor, double mod, Rgb colour) {
    const bool modulated = std::fabs(mod) > 0.006;
    // A modulation of 1 shifts the mark by 0.825 pi, 55 % of the travel, and the clamp stops it at
    // the ends. From the middle, +1 would give 2.325 pi and is held at 2.25 pi.
    const double modAngle = modulated ? std::clamp(value + 0.825 * kPi * mod, kKnobStartAngle, kEndAngle) : value;
    const double spacing = kKnobSweep / (k.dotCount - 1);
    const bool atAnchor = std::fabs(value - anchor) <= 0.008;

    struct Dot {
        Point p;
        double theta;
        bool valueLit;
        bool modLit;
    };
    // Sized for the larger ring; a set of metrics with more dots than kNormal would run past the
    // end.
    std::array<Dot, kNormal.dotCount> dots{};
    for (int i = 0; i < k.dotCount; ++i) {
        const double theta = kKnobStartAngle + kKnobSweep * i / (k.dotCount - 1);
        Dot& d = dots[static_cast<std::size_t>(i)];
        d.p = {c.x + k.ringRadius * std::cos(theta), c.y + k.ringRadius * std::sin(theta)};
        d.theta = theta;
        // The 0.015 of slack keeps a dot lit when rounding puts it just past the value. Bipolar at
        // 0.75 of the travel: value 1.875 pi, anchor 1.5 pi, so dots 10 to 15 of 21 light up.
        d.valueLit = atAnchor ? std::fabs(theta - anchor) < 0.045
                              : theta >= std::min(value, anchor) - 0.015 && theta <= std::max(value, anchor) + 0.015;
        d.modLit =
            modulated && theta >= std::min(modAngle, value) - 0.012 && theta <= std::max(modAngle, value) + 0.012;
    }

    // The unlit dots share one colour and never touch: one path, one fill (a
    // fill per dot would cost more than the dots themselves).
    canvas.beginPath();
    for (int i = 0; i < k.dotCount; ++i) {
        const Dot& d = dots[static_cast<std::size_t>(i)];
        if (!d.valueLit && !d.modLit) canvas.addEllipse({d.p.x - 0.7, d.p.y - 0.7, 1.4, 1.4});
    }
    canvas.fill({0.72, 0.82, 0.96, 0.1});

    // Lit dots overlap their neighbours' glow, which adds up: one by one.
    for (int i = 0; i < k.dotCount; ++i) {
        const Dot& d = dots[static_cast<std::size_t>(i)];
        if (!d.valueLit && !d.modLit) continue;
        // A dot inside both spans takes the knob's colour, so downward modulation on a knob
        // anchored at the start adds no dots in the modulation colour.
        const Rgb dotColour = d.valueLit ? colour : kModulationColour;
        const double reference = d.valueLit ? value : modAngle;
        // Lit dots by the tip of their span are bigger and brighter; 0.65 of a spacing is about
        // 0.153 rad on the 21-dot ring.
        const bool nearEnd = std::fabs(d.theta - reference) <= 0.65 * spacing;
        const double grow = nearEnd ? 1.15 : 1.0;
        fillCircle(canvas, d.p, 4.0 * k.dotSize, rgba(dotColour, nearEnd ? 0.34 : 0.22));
        fillCircle(canvas, d.p, 2.0 * k.dotSize * grow, rgba(dotColour, 0.96));
        fillCircle(canvas, {d.p.x - 0.25, d.p.y - 0.25}, 2.0 * 0.46 * k.dotSize * grow,
                   {1.0, 0.99, 0.95, nearEnd ? 0.98 : 0.84});
    }
}

void drawPointer(Canvas& canvas, const KnobMetrics& k, Point c, double angle, Rgb colour) {
    const double r = k.capRadius;
    const double ux = std::cos(angle);
    const double uy = std::sin(angle);
    const auto along = [&](double f) { return Point{c.x + f * r * ux, c.y + f * r * uy}; };
    canvas.save();
    canvas.setLineCap(platform::LineCap::Round);
    canvas.setLineWidth(k.shadowWidth);
    // The dark line is wider and slightly longer than the light one, so it shows as an edge around
    // it; drawn second it would cover it.
    canvas.strokeLine(along(0.28), along(0.8), {0.02, 0.03, 0.05, 0.86});
    canvas.setLineWidth(k.pointerWidth);
    canvas.strokeLine(along(0.28), along(0.78), {0.98, 0.99, 1.0, 1.0});
    canvas.restore();
    fillCircle(canvas, along(0.79), 3.0, rgba(colour, 0.95));
}

}  // namespace

// The result indexes PanelSnapshot::targetNetMod, here and in the sprite cache; both take -1 as no
// modulation.
int knobModulationIndex(unsigned id) {
    switch (id) {
        case param::kCutoff: return 0;
        case param::kDrive: return 1;
        case param::kShimmer: return 2;
        case param::kFeedback: return 3;
        case param::kMorph: return 4;
        case param::kMix: return 5;
        default: return -1;
    }
}

Rgb knobColour(int knobIdx, Rgb accent, bool frozen) {
    if (frozen) return accent;
    switch (knobIdx) {
        case 0: case 1: case 2: case 14: case 15: case 16: return {1.0, 0.62, 0.18};
        case 3: case 4: case 5: case 6: case 17: case 18: return {0.26, 0.88, 1.0};
        case 11: case 12: return {0.24, 0.95, 0.7};
        case 13: return {1.0, 0.78, 0.32};
        default: return accent;  // the filter knobs follow the circuit
    }
}

std::string knobValueText(const PanelSnapshot& s, const KnobWidgetSpec& spec) {
    // Checked before the lookup below, because the id indexes s.plain.
    if (spec.paramId >= plugin::kNumParams) return {};
    const double plain = s.plain[spec.paramId];
    if (spec.paramId == param::kPreDelay && s.syncDivision >= 1)
        return std::string("♩ ") + dsp::preDelaySyncName(s.syncDivision);
    char buf[64];
    plugin::formatPlainValueText(spec.paramId, plain, buf, sizeof buf);
    return buf;
}

void drawRotaryKnob(Canvas& canvas, const PanelSnapshot& s, const platform::Image* capImage,
                    const KnobWidgetSpec& spec, int knobIdx, Rgb accent) {
    const KnobMetrics& k = spec.compact ? kCompact : kNormal;
    const unsigned id = spec.paramId;
    const bool inTable = id < plugin::kNumParams;
    const double n = inTable ? plugin::plainToNormalized(plugin::getParameterMetadata()[id], s.plain[id]) : 0.0;
    const double value = kKnobStartAngle + kKnobSweep * n;
    const Rgb colour = knobColour(knobIdx, accent, s.frozen);
    const bool hovered = knobIdx == s.view.hoveredKnob;
    const bool dragged = knobIdx == s.view.activeKnob;

    // Nothing else in here resets the alpha, so the restore at the end is what keeps the dimming
    // to this knob; an early return in between would skip it.
    canvas.save();
    if (s.hasParamReader && s.routingMode == RoutingMode::PureCircuit && silentInPureCircuit(id))
        canvas.setAlpha(0.35);

    const Rect cell = toCanvasRect(spec.cellRect);
    if (hovered || dragged) {
        canvas.fillRoundedRect(cell, 6.0, rgba(colour, dragged ? 0.1 : 0.045));
        canvas.save();
        canvas.setLineWidth(dragged ? 1.2 : 0.85);
        canvas.strokeRoundedRect(cell, 6.0, rgba(colour, dragged ? 0.85 : 0.42));
        canvas.restore();
    }

    const char* label = (id == param::kMix && s.mixLocked) ? "🔒 DRY / WET" : spec.label;
    const double level = hovered ? 1.0 : 0.9;
    drawLabel(canvas, label ? label : "", {cell.x + 1.0, cell.y + 2.0, cell.w - 2.0, 13.0},
              {FontFamily::System, k.labelSize, FontWeight::Heavy}, {level, level, level, 0.96});

    const Point c{spec.knobRect.x + spec.knobRect.w / 2.0, spec.knobRect.y + spec.knobRect.h / 2.0};
    const int modIndex = knobModulationIndex(id);
    const double mod = modIndex >= 0 ? s.targetNetMod[static_cast<std::size_t>(modIndex)] : 0.0;
    drawRing(canvas, k, c, value, spec.bipolar ? kTopAngle : kKnobStartAngle, mod, colour);

    if (capImage) {
        const double r = k.capRadius;
        canvas.drawImage(*capImage, {c.x - r, c.y - r, 2.0 * r, 2.0 * r});
    }
    // Comes after the cap, whose image would otherwise lie over the pointer.
    drawPointer(canvas, k, c, value, colour);

    const Rect box = toCanvasRect(spec.valueRect);
    canvas.fillRoundedRect(box, 3.5, {0.016, 0.022, 0.032, 0.76});
    canvas.fillRoundedRect({box.x + 1.5, box.y + 1.0, box.w - 3.0, 4.5}, 2.0, {0.75, 0.88, 1.0, 0.055});
    if (dragged) {
        canvas.setLineWidth(1.0);
        canvas.strokeRoundedRect(box, 3.5, rgba(colour, 0.9));
    }
    drawLabel(canvas, knobValueText(s, spec), box, {FontFamily::Monospaced, k.valueSize, FontWeight::Semibold},
              dragged ? rgba(colour, 1.0) : Color{0.93, 0.96, 1.0, 1.0});
    canvas.restore();
}

}  // namespace brunmoor::ui
