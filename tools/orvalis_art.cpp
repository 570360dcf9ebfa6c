// orvalis_art <dir>: draws the editor's pictures with the drawing layer and
// writes them into <dir>:
//   chassis_backdrop.png  1620 x 1080, 8-bit RGB: the machined panel behind
//                         the controls (1.5 x the 1080 x 720 design grid),
//                         with wells under the controls and no text
//   knob_cap_128.rgba     128 x 128 premultiplied R, G, B, A: a metal cap,
//                         clear outside its circle
//   tube_emblem_64.rgba   64 x 64 premultiplied R, G, B, A: a glowing valve
// Every random choice comes from fixed seeds, so two runs write the same
// bytes. The build runs this and embeds the files into the editor.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_codec.h"
#include "plugin/atomic_file.h"
#include "ui/knob_layout.h"
#include "ui/toolbar_layout.h"

namespace {

using brunmoor::platform::CairoCanvas;
using brunmoor::platform::Canvas;
using brunmoor::platform::Color;
using brunmoor::platform::GradientStop;
using brunmoor::platform::Image;
using brunmoor::platform::Point;
using brunmoor::platform::Rect;
using brunmoor::ui::UiRect;

constexpr double kPi = std::numbers::pi;
constexpr double kChassisScale = 1.5;  // backdrop pixels per design unit
constexpr int kChassisWidth = 1620;
constexpr int kChassisHeight = 1080;
constexpr int kKnobCapSide = 128;
constexpr int kTubeEmblemSide = 64;

// A small fixed-seed generator (xorshift64*): the same numbers on every
// machine and every run.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
    double uniform() {  // [0, 1)
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * (1.0 / 9007199254740992.0);
    }
    double symmetric() { return 2.0 * uniform() - 1.0; }  // [-1, 1)

private:
    std::uint64_t state_;
};

Rect rectOf(const UiRect& r, double grow = 0.0) {
    return {r.x - grow, r.y - grow, r.w + 2.0 * grow, r.h + 2.0 * grow};
}

Color mix(Color a, Color b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Adds a brushed-metal grain to every pixel: one brightness offset per row
// (the long horizontal strokes of the brush) plus fine per-pixel noise.
void brushPixels(CairoCanvas& canvas, Random& random, double rowAmount, double pixelAmount) {
    canvas.flush();
    auto* base = reinterpret_cast<unsigned char*>(canvas.pixels());
    double row = 0.0;
    for (int y = 0; y < canvas.height(); ++y) {
        // Rows drift slowly so the strokes look drawn, not striped.
        row = 0.7 * row + 0.3 * random.symmetric();
        auto* px = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(y) * canvas.strideBytes());
        for (int x = 0; x < canvas.width(); ++x) {
            const double delta = 255.0 * (rowAmount * row + pixelAmount * random.symmetric());
            const std::uint32_t p = px[x];
            const std::uint32_t a = p >> 24;
            auto channel = [&](int shift) {
                const double v = static_cast<double>((p >> shift) & 0xFF) + delta * (a / 255.0);
                return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0), static_cast<double>(a))));
            };
            px[x] = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
}

// A recess cut into the panel: darker floor, a shadow along the top edge
// (light comes from above) and a thin highlight where the bottom edge
// catches the light.
void drawWell(Canvas& c, Rect r, double radius, double depth) {
    c.fillRoundedRect(r, radius, {0.016, 0.019, 0.026, 0.55 + 0.35 * depth});
    c.beginPath();
    c.addRoundedRect(r, radius);
    const GradientStop shade[] = {{0.0, {0.0, 0.0, 0.0, 0.55 * depth}},
                                  {std::fmin(6.0 / r.h, 0.5), {0.0, 0.0, 0.0, 0.0}},
                                  {1.0, {0.0, 0.0, 0.0, 0.0}}};
    c.fillLinearGradient({r.x, r.y}, {r.x, r.y + r.h}, shade);
    c.save();
    c.setLineWidth(0.8);
    c.strokeRoundedRect({r.x + 0.4, r.y + 0.8, r.w - 0.8, r.h - 0.8}, radius, {0.42, 0.5, 0.62, 0.10});
    c.strokeRoundedRect(r, radius, {0.0, 0.0, 0.0, 0.5});
    c.restore();
}

// A raised plate: lighter face, bevel light on top, shadow underneath.
void drawPlate(Canvas& c, Rect r, double radius) {
    c.fillRoundedRect({r.x, r.y + 1.5, r.w, r.h}, radius, {0.0, 0.0, 0.0, 0.35});
    c.beginPath();
    c.addRoundedRect(r, radius);
    const GradientStop face[] = {{0.0, {0.085, 0.098, 0.124, 1.0}}, {1.0, {0.052, 0.06, 0.078, 1.0}}};
    c.fillLinearGradient({r.x, r.y}, {r.x, r.y + r.h}, face);
    c.save();
    c.setLineWidth(0.7);
    c.strokeRoundedRect({r.x + 0.35, r.y + 0.35, r.w - 0.7, r.h - 0.7}, radius, {0.6, 0.7, 0.82, 0.09});
    c.restore();
}

// A recessed ring under a rotor: the cap sits in a round pocket.
void drawKnobPocket(Canvas& c, const UiRect& rotor, double ringRadius) {
    const Point centre{rotor.x + rotor.w / 2.0, rotor.y + rotor.h / 2.0};
    const double outer = ringRadius + 5.0;
    c.beginPath();
    c.arc(centre.x, centre.y, outer, 0.0, 2.0 * kPi, false);
    const GradientStop pocket[] = {{0.0, {0.0, 0.0, 0.0, 0.0}},
                                   {0.72, {0.0, 0.0, 0.0, 0.18}},
                                   {0.9, {0.0, 0.0, 0.0, 0.55}},
                                   {1.0, {0.0, 0.0, 0.0, 0.0}}};
    c.fillRadialGradient(centre, 0.0, centre, outer, pocket);
    // The lower rim catches the light.
    c.save();
    c.setLineWidth(0.9);
    c.beginPath();
    c.arc(centre.x, centre.y, outer - 0.8, 0.15 * kPi, 0.85 * kPi, false);
    c.stroke({0.5, 0.6, 0.74, 0.14});
    c.restore();
    // Tick marks at the two ends of the travel (0.75π and 2.25π).
    c.save();
    c.setLineWidth(1.0);
    c.setLineCap(brunmoor::platform::LineCap::Round);
    for (double a : {0.75 * kPi, 2.25 * kPi}) {
        const Point p0{centre.x + (outer + 1.0) * std::cos(a), centre.y + (outer + 1.0) * std::sin(a)};
        const Point p1{centre.x + (outer + 3.5) * std::cos(a), centre.y + (outer + 3.5) * std::sin(a)};
        c.strokeLine(p0, p1, {0.55, 0.64, 0.78, 0.25});
    }
    c.restore();
}

void drawScrew(Canvas& c, Point p, double angle) {
    c.fillEllipse({p.x - 4.2, p.y - 3.6, 8.4, 8.4}, {0.0, 0.0, 0.0, 0.45});
    c.beginPath();
    c.addEllipse({p.x - 3.8, p.y - 3.8, 7.6, 7.6});
    const GradientStop head[] = {{0.0, {0.46, 0.5, 0.56, 1.0}}, {1.0, {0.14, 0.16, 0.19, 1.0}}};
    c.fillLinearGradient({p.x - 3, p.y - 3}, {p.x + 3, p.y + 3}, head);
    c.save();
    c.setLineWidth(1.1);
    c.setLineCap(brunmoor::platform::LineCap::Round);
    const double dx = 2.4 * std::cos(angle), dy = 2.4 * std::sin(angle);
    c.strokeLine({p.x - dx, p.y - dy}, {p.x + dx, p.y + dy}, {0.05, 0.06, 0.07, 0.9});
    c.strokeLine({p.x + dy, p.y - dx}, {p.x - dy, p.y + dx}, {0.05, 0.06, 0.07, 0.9});
    c.restore();
}

std::shared_ptr<const Image> drawChassis() {
    auto canvas = CairoCanvas::create(kChassisWidth, kChassisHeight);
    if (!canvas) return nullptr;
    Canvas& c = *canvas;
    Random random(0x4F5256414C495331ULL);

    c.scale(kChassisScale, kChassisScale);
    // The panel's base colour (0.042, 0.049, 0.064), a little lighter at the
    // top where the light falls.
    c.beginPath();
    c.addRect({0, 0, 1080, 720});
    const GradientStop base[] = {{0.0, {0.058, 0.066, 0.086, 1.0}},
                                 {0.5, {0.042, 0.049, 0.064, 1.0}},
                                 {1.0, {0.03, 0.035, 0.047, 1.0}}};
    c.fillLinearGradient({0, 0}, {0, 720}, base);
    brushPixels(*canvas, random, 0.014, 0.008);

    // Toolbar band and its lower edge.
    c.fillRect({0, 0, 1080, 45}, {0.0, 0.0, 0.0, 0.16});
    c.fillRect({0, 45, 1080, 0.8}, {0.0, 0.0, 0.0, 0.5});
    c.fillRect({0, 45.8, 1080, 0.7}, {0.5, 0.6, 0.74, 0.07});
    // Emblem and title plate at the left of the toolbar.
    drawWell(c, {16, 6, 178, 36}, 6, 0.6);

    // Shallow wells under every toolbar button.
    for (const UiRect& r : brunmoor::ui::toolbar::kButtonRects) drawWell(c, rectOf(r, 1.0), 5.5, 0.45);

    // The two selector rows.
    drawWell(c, {16, 48, 512, 34}, 7, 0.6);
    drawWell(c, {542, 48, 518, 34}, 7, 0.6);

    // The visualiser bay: the deepest recess, with a faint cyan lip.
    drawWell(c, {14, 84, 1052, 330}, 8, 1.0);
    c.save();
    c.setLineWidth(0.8);
    c.strokeRoundedRect({17.5, 87.5, 1045, 323}, 5, {0.24, 0.86, 1.0, 0.10});
    c.restore();

    // The knob row: one long plate, a well per cell, a pocket per rotor.
    drawPlate(c, {16, 414, 1048, 136}, 8);
    const auto& knobs = brunmoor::ui::kKnobs;
    for (int k = 0; k < brunmoor::ui::kKnobCount; ++k) {
        const auto& spec = knobs[static_cast<std::size_t>(k)];
        if (k == brunmoor::ui::kMainRowKnobCount) {
            // The modulation sections: envelope on the left, LFO on the right.
            drawPlate(c, {20, 552, 512, 128}, 8);
            drawPlate(c, {548, 552, 512, 128}, 8);
        }
        drawWell(c, rectOf(spec.cellRect), 6, 0.35);
        drawKnobPocket(c, spec.knobRect, spec.compact ? 22.51 : 24.92);
        drawWell(c, rectOf(spec.valueRect, 0.5), 4, 0.8);
    }
    // Modulation controls: the envelope meter, the sync button and the cells.
    drawWell(c, {297, 577, 114, 16}, 4.5, 0.9);
    drawWell(c, rectOf(brunmoor::ui::kPreDelaySyncButton, 1.0), 5.5, 0.5);
    using namespace brunmoor::ui::selector_cells;
    for (const auto* cells : {&kEnvTarget, &kLfoShape, &kLfoTarget})
        for (int i = 0; i < cells->cellCount; ++i)
            drawWell(c, rectOf(cells->cells[static_cast<std::size_t>(i)], 0.8), 5.5, 0.4);

    // The guide bar along the bottom.
    drawWell(c, {20, 686, 1040, 29}, 6, 0.7);

    // Screws in the margins.
    drawScrew(c, {8.5, 64}, 0.3);
    drawScrew(c, {1071.5, 64}, 1.1);
    drawScrew(c, {8.5, 616}, 0.8);
    drawScrew(c, {1071.5, 616}, 2.0);

    // Vignette: the corners fall off into shadow.
    c.beginPath();
    c.addRect({0, 0, 1080, 720});
    const GradientStop vignette[] = {{0.0, {0, 0, 0, 0.0}}, {0.7, {0, 0, 0, 0.0}}, {1.0, {0, 0, 0, 0.32}}};
    c.fillRadialGradient({540, 360}, 0.0, {540, 360}, 660.0, vignette);

    return canvas->snapshot();
}

std::shared_ptr<const Image> drawKnobCap() {
    auto canvas = CairoCanvas::create(kKnobCapSide, kKnobCapSide);
    if (!canvas) return nullptr;
    Canvas& c = *canvas;
    Random random(0x4B4E4F4243415031ULL);
    const Point o{64.0, 64.0};

    // Skirt: the dark outer ring with a knurled edge.
    c.beginPath();
    c.arc(o.x, o.y, 63.0, 0.0, 2.0 * kPi, false);
    const GradientStop skirt[] = {{0.0, {0.2, 0.22, 0.25, 1.0}}, {0.86, {0.12, 0.13, 0.15, 1.0}},
                                  {1.0, {0.04, 0.045, 0.05, 1.0}}};
    c.fillRadialGradient({o.x - 10, o.y - 14}, 0.0, o, 63.0, skirt);
    c.save();
    c.setLineWidth(1.3);
    for (int i = 0; i < 96; ++i) {
        const double a = 2.0 * kPi * i / 96.0;
        // Ridges facing up-left catch the light; the others stay dark.
        const double lit = 0.5 + 0.5 * std::cos(a + 0.75 * kPi);
        const Color ridge = mix({0.05, 0.055, 0.06, 0.7}, {0.62, 0.66, 0.72, 0.55}, lit);
        c.strokeLine({o.x + 55.5 * std::cos(a), o.y + 55.5 * std::sin(a)},
                     {o.x + 61.5 * std::cos(a), o.y + 61.5 * std::sin(a)}, ridge);
    }
    c.restore();

    // Face: brushed in circles, lit from the upper left.
    c.beginPath();
    c.arc(o.x, o.y, 52.0, 0.0, 2.0 * kPi, false);
    const GradientStop face[] = {{0.0, {0.72, 0.75, 0.8, 1.0}}, {0.55, {0.4, 0.43, 0.47, 1.0}},
                                 {1.0, {0.18, 0.2, 0.23, 1.0}}};
    c.fillLinearGradient({o.x - 40, o.y - 44}, {o.x + 40, o.y + 44}, face);
    c.save();
    c.setLineWidth(0.6);
    for (double r = 3.0; r < 51.5; r += 0.9) {
        const double v = random.symmetric();
        c.beginPath();
        c.arc(o.x, o.y, r, 0.0, 2.0 * kPi, false);
        c.stroke(v > 0 ? Color{1, 1, 1, 0.05 * v} : Color{0, 0, 0, -0.07 * v});
    }
    c.restore();
    // The anisotropic sheen of turned metal: two opposite bright wedges.
    for (double centre : {-0.75 * kPi, 0.25 * kPi}) {
        c.beginPath();
        c.moveTo(o.x, o.y);
        c.arc(o.x, o.y, 51.5, centre - 0.2, centre + 0.2, false);
        c.closePath();
        c.fill({1.0, 1.0, 1.0, centre < 0 ? 0.16 : 0.07});
    }
    // Bevel where the face meets the skirt.
    c.save();
    c.setLineWidth(2.0);
    c.beginPath();
    c.arc(o.x, o.y, 52.0, 0.9 * kPi, 1.85 * kPi, false);
    c.stroke({1.0, 1.0, 1.0, 0.35});
    c.beginPath();
    c.arc(o.x, o.y, 52.0, -0.1 * kPi, 0.85 * kPi, false);
    c.stroke({0.0, 0.0, 0.0, 0.45});
    c.restore();
    // A shallow dimple at the centre.
    c.beginPath();
    c.arc(o.x, o.y, 7.0, 0.0, 2.0 * kPi, false);
    const GradientStop dimple[] = {{0.0, {0.0, 0.0, 0.0, 0.28}}, {1.0, {0.0, 0.0, 0.0, 0.0}}};
    c.fillRadialGradient({o.x + 1.5, o.y + 1.5}, 0.0, o, 7.0, dimple);

    return canvas->snapshot();
}

std::shared_ptr<const Image> drawTubeEmblem() {
    auto canvas = CairoCanvas::create(kTubeEmblemSide, kTubeEmblemSide);
    if (!canvas) return nullptr;
    Canvas& c = *canvas;
    const Point glow{32.0, 30.0};

    // The warm halo around the valve.
    c.beginPath();
    c.arc(glow.x, glow.y, 31.0, 0.0, 2.0 * kPi, false);
    const GradientStop halo[] = {{0.0, {1.0, 0.55, 0.16, 0.55}}, {0.45, {1.0, 0.42, 0.1, 0.2}},
                                 {1.0, {1.0, 0.35, 0.05, 0.0}}};
    c.fillRadialGradient(glow, 0.0, glow, 31.0, halo);

    // Glass envelope: a capsule with a rounded dome.
    const Rect glass{17, 4, 30, 46};
    c.fillRoundedRect(glass, 15, {0.55, 0.75, 0.9, 0.16});
    c.save();
    c.setLineWidth(1.6);
    c.strokeRoundedRect(glass, 15, {0.8, 0.9, 1.0, 0.7});
    c.restore();
    // Anode plate and the glowing filament inside it.
    c.fillRoundedRect({24, 16, 16, 22}, 2, {0.32, 0.33, 0.36, 0.95});
    c.beginPath();
    c.addRoundedRect({27, 14, 10, 26}, 3);
    const GradientStop filament[] = {{0.0, {1.0, 0.95, 0.6, 1.0}}, {0.5, {1.0, 0.62, 0.18, 1.0}},
                                     {1.0, {0.9, 0.3, 0.05, 0.9}}};
    c.fillRadialGradient({32, 27}, 0.0, {32, 27}, 14.0, filament);
    // A highlight on the glass.
    c.save();
    c.setLineWidth(1.4);
    c.setLineCap(brunmoor::platform::LineCap::Round);
    c.strokeLine({21.5, 14}, {21.5, 36}, {1.0, 1.0, 1.0, 0.45});
    c.restore();
    // Base and pins.
    c.fillRoundedRect({19, 48, 26, 8}, 2.5, {0.12, 0.12, 0.13, 1.0});
    c.fillRoundedRect({19, 48, 26, 2.5}, 1.2, {0.45, 0.45, 0.48, 0.9});
    for (double x : {24.0, 30.0, 34.0, 40.0}) c.fillRect({x - 0.9, 56, 1.8, 6}, {0.72, 0.7, 0.62, 1.0});

    return canvas->snapshot();
}

// Premultiplied R, G, B, A bytes from the canvas' ARGB32 words.
std::string premultipliedRgba(const Image& image) {
    std::string bytes;
    bytes.reserve(image.pixels().size() * 4);
    for (std::uint32_t p : image.pixels()) {
        bytes.push_back(static_cast<char>((p >> 16) & 0xFF));
        bytes.push_back(static_cast<char>((p >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(p & 0xFF));
        bytes.push_back(static_cast<char>(p >> 24));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: orvalis_art <output folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    const auto chassis = drawChassis();
    const auto cap = drawKnobCap();
    const auto emblem = drawTubeEmblem();
    if (!chassis || !cap || !emblem) {
        std::fputs("orvalis_art: drawing failed\n", stderr);
        return 1;
    }
    bool ok = brunmoor::platform::writePngFile(dir / "chassis_backdrop.png", *chassis,
                                               brunmoor::platform::PngChannels::Rgb);
    ok = ok && brunmoor::plugin::writeFileAtomically(dir / "knob_cap_128.rgba", premultipliedRgba(*cap));
    ok = ok && brunmoor::plugin::writeFileAtomically(dir / "tube_emblem_64.rgba", premultipliedRgba(*emblem));
    if (!ok) {
        std::fprintf(stderr, "orvalis_art: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
