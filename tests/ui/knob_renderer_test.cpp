// ctest-labels: editor
// The rotary knob as the recorder sees it: which LED dots light and in what
// colour, dimming, captions and value texts.

#include "ui/knob_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "plugin/parameter_table.h"
#include "recorded_ops.h"
#include "ui/knob_layout.h"

namespace {

using brunmoor::platform::RecordingCanvas;
using brunmoor::ui::kKnobs;
using brunmoor::ui::PanelSnapshot;
using brunmoor::ui::Rgb;
using brunmoor::ui::RoutingMode;
using editor_test::near;
using editor_test::OpKind;
namespace param = brunmoor::plugin::param;

constexpr double kPi = std::numbers::pi;
constexpr int kDrive = 0, kPreDelay = 2, kDampTilt = 5, kCutoff = 7, kMix = 12;
constexpr Rgb kAccent{0.24, 0.86, 1.0};

// A lit dot on the ring: its angle, colour and whether it is drawn enlarged.
struct LitDot {
    double angle;
    brunmoor::platform::Color colour;
    bool enlarged;
};

struct Ring {
    std::vector<LitDot> lit;
    int unlit = 0;
};

// Reads the ring from the fills centred on the ring radius: a 1.4 dot is
// unlit; a lit dot is a glow of 4E, then the dot of 2E (x1.15 near the end).
Ring readRing(const RecordingCanvas& canvas, const brunmoor::ui::KnobWidgetSpec& spec) {
    const double cx = spec.knobRect.x + spec.knobRect.w / 2.0;
    const double cy = spec.knobRect.y + spec.knobRect.h / 2.0;
    const double radius = spec.compact ? 22.51 : 24.92;
    const double e = spec.compact ? 1.85 : 2.05;
    Ring ring;
    const auto& ops = canvas.ops();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind != OpKind::Fill) continue;
        // Unlit dots: small circles, possibly several in one fill.
        int unlitHere = 0;
        for (const auto& el : ops[i].path.elements) {
            if (el.kind != brunmoor::platform::PathElement::Kind::Ellipse || !near(el.rect.w, 1.4)) continue;
            const double ex = el.rect.x + 0.7, ey = el.rect.y + 0.7;
            if (near(std::hypot(ex - cx, ey - cy), radius, 1e-3)) ++unlitHere;
        }
        if (unlitHere > 0) {
            ring.unlit += unlitHere;
            continue;
        }
        const auto b = ops[i].path.bounds();
        const double px = b.x + b.w / 2.0, py = b.y + b.h / 2.0;
        if (!near(std::hypot(px - cx, py - cy), radius, 1e-3)) continue;
        if (near(b.w, 4.0 * e) && i + 1 < ops.size()) {
            const auto dot = ops[i + 1].path.bounds();
            double angle = std::atan2(py - cy, px - cx);
            if (angle < 0.5 * kPi) angle += 2.0 * kPi;
            ring.lit.push_back({angle, ops[i + 1].color, near(dot.w, 2.0 * e * 1.15, 1e-6)});
        }
    }
    return ring;
}

PanelSnapshot snapshotWith(unsigned id, double plain) {
    PanelSnapshot s;
    s.hasParamReader = true;
    for (unsigned i = 0; i < brunmoor::plugin::kNumParams; ++i)
        s.plain[i] = brunmoor::plugin::getParameterMetadata()[i].defaultValue;
    s.plain[param::kPreDelaySync] = 0.0;
    s.syncDivision = 0;
    s.plain[id] = plain;
    return s;
}

double plainAt(unsigned id, double n) {
    return brunmoor::plugin::normalizedToPlain(brunmoor::plugin::getParameterMetadata()[id], n);
}

Ring drawAndRead(const PanelSnapshot& s, int knob, RecordingCanvas& canvas, Rgb accent = kAccent) {
    canvas.clearOps();
    brunmoor::ui::drawRotaryKnob(canvas, s, nullptr, kKnobs[knob], knob, accent);
    return readRing(canvas, kKnobs[knob]);
}

TEST(KnobRing, LightsFromItsAnchorToTheValue) {
    RecordingCanvas canvas;
    // A unipolar knob at its minimum: only the first dot.
    Ring r = drawAndRead(snapshotWith(param::kDrive, plainAt(param::kDrive, 0.0)), kDrive, canvas);
    ASSERT_EQ(r.lit.size(), 1u);
    EXPECT_NEAR(r.lit[0].angle, 0.75 * kPi, 1e-9);
    EXPECT_TRUE(r.lit[0].enlarged);
    EXPECT_EQ(r.unlit, 20);

    // A bipolar knob at its centre: only the top dot.
    r = drawAndRead(snapshotWith(param::kTailBrightness, plainAt(param::kTailBrightness, 0.5)), kDampTilt, canvas);
    ASSERT_EQ(r.lit.size(), 1u);
    EXPECT_NEAR(r.lit[0].angle, 1.5 * kPi, 1e-9);

    // A bipolar knob at its minimum: first dot to the top one, the value's end enlarged.
    r = drawAndRead(snapshotWith(param::kTailBrightness, plainAt(param::kTailBrightness, 0.0)), kDampTilt, canvas);
    ASSERT_EQ(r.lit.size(), 11u);
    EXPECT_NEAR(r.lit.front().angle, 0.75 * kPi, 1e-9);
    EXPECT_NEAR(r.lit.back().angle, 1.5 * kPi, 1e-9);
    EXPECT_TRUE(r.lit.front().enlarged);
    EXPECT_FALSE(r.lit.back().enlarged);

    // Compact knobs have 19 dots.
    r = drawAndRead(snapshotWith(param::kEnvAttack, plainAt(param::kEnvAttack, 1.0)), 14, canvas);
    EXPECT_EQ(r.lit.size() + static_cast<std::size_t>(r.unlit), 19u);
    EXPECT_EQ(r.unlit, 0);
}

TEST(KnobRing, ShowsTheLiveModulationBeyondTheValueInAmber) {
    RecordingCanvas canvas;
    const Rgb filterColour = kAccent;  // the filter knobs follow the panel accent
    struct Case {
        float mod;
        double modEnd;  // furthest modulation-lit angle; 0 when none
    };
    const Case cases[] = {
        {0.2f, 1.5 * kPi + 0.165 * kPi},
        {0.005f, 0.0},
        {1.0f, 2.25 * kPi},    // stops at the end of the travel
        {-1.0f, 0.0},          // downwards it overlaps the value dots, which keep their colour
    };
    for (const Case& c : cases) {
        PanelSnapshot s = snapshotWith(param::kCutoff, plainAt(param::kCutoff, 0.5));
        s.targetNetMod[0] = c.mod;
        const Ring r = drawAndRead(s, kCutoff, canvas);
        double lastValue = 0.0, lastMod = 0.0;
        for (const auto& d : r.lit) {
            if (editor_test::sameColour(d.colour, filterColour.r, filterColour.g, filterColour.b, 0.96))
                lastValue = std::max(lastValue, d.angle);
            else if (editor_test::sameColour(d.colour, 1.0, 0.8, 0.28, 0.96))
                lastMod = std::max(lastMod, d.angle);
            else
                ADD_FAILURE() << "unexpected dot colour";
        }
        EXPECT_NEAR(lastValue, 1.5 * kPi, 1e-9) << c.mod;
        if (c.modEnd == 0.0)
            EXPECT_EQ(lastMod, 0.0) << c.mod;
        else
            EXPECT_NEAR(lastMod, c.modEnd, 0.075 * kPi + 1e-9) << c.mod;  // within one dot spacing
    }
}

TEST(Knob, ReverbControlsDimInPureCircuitModeAndPreDelayShowsItsSyncDivision) {
    RecordingCanvas canvas;
    PanelSnapshot s = snapshotWith(param::kPreDelay, 40.0);
    s.routingMode = RoutingMode::PureCircuit;
    s.plain[param::kPreDelaySync] = 7.0;
    s.syncDivision = 7;
    drawAndRead(s, kPreDelay, canvas);
    const auto* text = editor_test::firstText(canvas.ops(), "♩ 1/8D");
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->contextAlpha, 0.35, 1e-9);

    s.routingMode = RoutingMode::Spring;
    drawAndRead(s, kPreDelay, canvas);
    for (const auto& op : canvas.ops()) EXPECT_NEAR(op.contextAlpha, 1.0, 1e-9);

    // DRIVE is not a reverb control: never dimmed.
    s.routingMode = RoutingMode::PureCircuit;
    drawAndRead(s, kDrive, canvas);
    for (const auto& op : canvas.ops()) EXPECT_NEAR(op.contextAlpha, 1.0, 1e-9);
}

TEST(Knob, FreezeTintsEveryKnobWithThePanelAccent) {
    RecordingCanvas canvas;
    PanelSnapshot s = snapshotWith(param::kDrive, plainAt(param::kDrive, 1.0));
    const Ring amber = drawAndRead(s, kDrive, canvas);
    EXPECT_TRUE(editor_test::sameColour(amber.lit.back().colour, 1.0, 0.62, 0.18, 0.96));
    s.frozen = true;
    const Ring ice = drawAndRead(s, kDrive, canvas, {0.42, 0.94, 1.0});
    EXPECT_TRUE(editor_test::sameColour(ice.lit.back().colour, 0.42, 0.94, 1.0, 0.96));
}

TEST(Knob, CaptionAndValueText) {
    RecordingCanvas canvas;
    PanelSnapshot s = snapshotWith(param::kDrive, 7.5);
    drawAndRead(s, kDrive, canvas);
    EXPECT_NE(editor_test::firstText(canvas.ops(), "DRIVE"), nullptr);
    EXPECT_NE(editor_test::firstText(canvas.ops(), "7.5 dB"), nullptr);

    s.mixLocked = true;
    drawAndRead(s, kMix, canvas);
    EXPECT_NE(editor_test::firstText(canvas.ops(), "🔒 DRY / WET"), nullptr);

    // A row past the parameter table: the ring at the start and no value text.
    brunmoor::ui::KnobWidgetSpec odd = kKnobs[kDrive];
    odd.paramId = 30;
    canvas.clearOps();
    brunmoor::ui::drawRotaryKnob(canvas, s, nullptr, odd, kDrive, kAccent);
    const Ring r = readRing(canvas, odd);
    ASSERT_EQ(r.lit.size(), 1u);
    EXPECT_NEAR(r.lit[0].angle, 0.75 * kPi, 1e-9);
    EXPECT_EQ(brunmoor::ui::knobValueText(s, odd), "");
}

}  // namespace
