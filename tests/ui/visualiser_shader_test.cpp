// ctest-labels: visualiser
// The visualiser's picture at chosen points of the 1044 x 322 canvas, from
// the reference pixel function.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "ui/visualiser/shading_kernel.h"
#include "ui/visualiser/visualiser_shader.h"
#include "visualiser_test_records.h"

using namespace brunmoor::ui;
using visualiser_test::uniformRecord;

namespace {

// The size of one pixel in uv units on the 1044 x 322 canvas.
constexpr VisualiserUv kFw = {1.0f / 1044.0f, 1.0f / 322.0f};

struct Bytes {
    int r, g, b;
    bool operator==(const Bytes&) const = default;
};

Bytes bytesAt(const GPUUniforms& u, VisualiserUv uv) {
    // Goes through the packed form, so each colour sampled in these tests also has its alpha byte
    // checked.
    const std::uint32_t p = shadeArgb(u, uv, kFw);
    EXPECT_EQ(p >> 24, 0xffu);
    return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
}

// uv of a point t in the tank window's own unit square.
VisualiserUv tankUv(float tx, float ty) { return {0.575f * tx, ty}; }

// uv of a point in the meter deck (m.x across the deck, segment j of the meters).
VisualiserUv meterUv(float mx, int segment) {
    // Aims at the middle of a segment, away from the gaps between segments. Segments count from
    // the bottom while uv's y grows downwards, hence 1 - h: segment 0 lies at y = 0.906 and
    // segment 47 at y = 0.099.
    const float h = (static_cast<float>(segment) + 0.5f) / 48.0f;
    return {0.581f + 0.140f * mx, 0.090f + (1.0f - h) * 0.825f};
}

// A quiet record: plate, nothing moving, meters at the floor.
GPUUniforms quietRecord(int topology = 2, int circuit = 0) {
    GPUUniforms u = uniformRecord(0.0f, topology, circuit);
    u.inDbL = u.inDbR = u.outDbL = u.outDbR = -100.0f;
    // The holds go to the floor together with the levels; otherwise their markers would light
    // segments that the meter tests expect to be dark.
    u.inHoldL = u.inHoldR = u.outHoldL = u.outHoldR = -100.0f;
    u.sagVolts = 238.0f;
    u.pickL_x = 0.68f;
    u.pickL_y = 0.34f;
    u.pickR_x = 0.32f;
    u.pickR_y = 0.71f;
    return u;
}

float brightness(Bytes b) { return static_cast<float>(b.r + b.g + b.b); }

}  // namespace

TEST(VisualiserShader, BezelCentresAreTheSameSteelBlueInEveryMode) {
    // Both points lie in the middle of a narrow gap: 0.578 between the tank, which ends at 0.575,
    // and the meter deck, which begins at 0.581; 0.724 between the deck's end at 0.721 and the
    // scopes at 0.727. The record full of 1e30 shows that no value in it reaches the bezel.
    for (const GPUUniforms& u : {quietRecord(), quietRecord(1, 1), uniformRecord(1e30f, 0, 2)}) {
        EXPECT_EQ(bytesAt(u, {0.578f, 0.5f}), (Bytes{87, 107, 140}));
        EXPECT_EQ(bytesAt(u, {0.724f, 0.1f}), (Bytes{87, 107, 140}));
    }
}

TEST(VisualiserShader, TheScopeDividerIsAPlainBarWithoutSheen) {
    const GPUUniforms u = quietRecord();
    const Bytes centre = bytesAt(u, {0.75f, 0.576f});
    EXPECT_NEAR(centre.r, 77, 1);
    EXPECT_NEAR(centre.g, 97, 1);
    EXPECT_NEAR(centre.b, 130, 1);
    EXPECT_EQ(bytesAt(u, {0.95f, 0.576f}), centre) << "no sheen, nothing from x";
}

TEST(VisualiserShader, FreezingTurnsBackgroundAccentWaveAndGlowIceBlue) {
    // Takes the record by value and changes only the frozen flag, so a difference between the two
    // colours comes from freezing alone.
    const auto both = [](GPUUniforms u, VisualiserUv uv) {
        u.frozen = 0;
        const Bytes warm = bytesAt(u, uv);
        u.frozen = 1;
        return std::pair{warm, bytesAt(u, uv)};
    };
    // Core rings in the dual triode's amber accent.
    const auto [ring, iceRing] = both(quietRecord(0, 1), tankUv(0.5f, 0.5f - 0.43f));
    EXPECT_GT(ring.r, ring.b);
    EXPECT_GT(iceRing.b, iceRing.r);
    // The plate's positive wave.
    GPUUniforms plate = quietRecord(2, 0);
    // A constant positive grid gives the whole plate the warm colour of a positive wave. The
    // sample lies halfway across the plate and 15 % down from its top edge.
    for (float& w : plate.waveGrid256) w = 0.5f;
    const auto [wave, iceWave] = both(plate, tankUv(0.04f + 0.92f * 0.5f, 0.06f + 0.88f * 0.15f));
    EXPECT_GT(wave.r, wave.b);
    EXPECT_GT(iceWave.b, iceWave.r);
    // A spring coil's glow just off its wire: coil 0 crosses its rest height
    // where 232 x' is a whole turn.
    const float xs = 2.0f * 3.14159265f * 10.0f / 232.0f;
    const auto [coil, iceCoil] = both(quietRecord(1, 0), tankUv(0.075f + 0.85f * xs, 0.22f));
    EXPECT_LT(iceCoil.r, coil.r);
    EXPECT_GT(iceCoil.b, coil.b);
    // The background outside the plate.
    const auto [bg, iceBg] = both(quietRecord(2, 0), tankUv(0.51f, 0.02f));
    EXPECT_GT(iceBg.b, bg.b);
    EXPECT_GT(iceBg.g, bg.g);
}

TEST(VisualiserShader, EachCircuitDrawsItsOwnCore) {
    const VisualiserUv centre = tankUv(0.5f, 0.5f);
    // The core is drawn in coordinates stretched by 1.82 across the tank, so an offset of 0.32
    // there is 0.32 / 1.82 = 0.176 of its width. The left tube is centred at 0.324 and the
    // diamond's corner lies at 0.676.
    const VisualiserUv leftTube = tankUv(0.5f - 0.32f / 1.82f, 0.5f);
    const VisualiserUv diamondCorner = tankUv(0.5f + 0.32f / 1.82f, 0.5f);
    const Bytes pentodeCentre = bytesAt(quietRecord(0, 0), centre);
    EXPECT_GE(pentodeCentre.r, 250) << "the pentode's cathode glows at the centre";
    const Bytes triodeTube = bytesAt(quietRecord(0, 1), leftTube);
    EXPECT_GE(triodeTube.r, 250) << "a triode filament glows at each tube's centre";
    EXPECT_LT(brightness(bytesAt(quietRecord(0, 1), centre)), 0.5f * brightness(pentodeCentre))
        << "no tube between the two triodes";
    // The uniform fill limits the circuit to 0..2, but the pixel function can be called with any
    // number and must still choose a core.
    const Bytes diode = bytesAt(quietRecord(0, 7), diamondCorner);
    EXPECT_GE(diode.g, 240) << "circuit 7 is the diode bridge's diamond";
    EXPECT_GE(diode.g, diode.r);
    EXPECT_LT(bytesAt(quietRecord(0, 0), diamondCorner).g, diode.g - 40);
}

TEST(VisualiserShader, AnyTopologyButPlateAndSpringDrawsTheCircuitCore) {
    // Such numbers cannot come from the uniform fill, which limits the mode to 0..2. The pixel
    // function gets them directly here and must treat them like mode 0, compared at 35 points of
    // the tank.
    for (int topology : {3, -1, 1000000000}) {
        for (float tx = 0.05f; tx < 1.0f; tx += 0.15f)
            for (float ty = 0.1f; ty < 1.0f; ty += 0.2f)
                EXPECT_EQ(bytesAt(quietRecord(topology, 1), tankUv(tx, ty)), bytesAt(quietRecord(0, 1), tankUv(tx, ty)))
                    << "topology " << topology;
    }
}

TEST(VisualiserShader, MeterColumnsLightFromTheirLevelWithinTheScale) {
    constexpr float kInputLeft = 0.13f;
    // Changes only the left input's level and hold. Each result is compared with the same segment
    // of a dark meter, so the segment's own unlit colour cancels out.
    const auto at = [&](float levelDb, float holdDb, int segment) {
        GPUUniforms u = quietRecord();
        u.inDbL = levelDb;
        u.inHoldL = holdDb;
        return bytesAt(u, meterUv(kInputLeft, segment));
    };
    // The checks enclose two thresholds without fixing them exactly: the lowest segment starts to
    // light somewhere between -53.7 and -53.0 dB, and the hold marker first shows between -52.8
    // and -52.0 dB.
    EXPECT_EQ(at(-53.7f, -100.0f, 0), at(-100.0f, -100.0f, 0)) << "-53.7 dB lights nothing";
    EXPECT_GT(brightness(at(-53.0f, -100.0f, 0)), brightness(at(-100.0f, -100.0f, 0)) + 30.0f);
    EXPECT_GT(brightness(at(6.0f, -100.0f, 47)), brightness(at(-100.0f, -100.0f, 47)) + 30.0f) << "+6 dB fills";
    EXPECT_EQ(at(30.0f, -100.0f, 47), at(6.0f, -100.0f, 47)) << "beyond +6 dB the column is simply full";
    EXPECT_EQ(at(-100.0f, -52.8f, 0), at(-100.0f, -100.0f, 0)) << "a hold at -52.8 dB shows no marker";
    EXPECT_GT(brightness(at(-100.0f, -52.0f, 1)), brightness(at(-100.0f, -100.0f, 1)) + 100.0f)
        << "a hold above it marks its segment";
}

TEST(VisualiserShader, TheLoudnessColumnLightsFromItsCentreTowardsTheGain) {
    const auto at = [&](float gainDb, int segment) {
        GPUUniforms u = quietRecord();
        u.autoGainDb = gainDb;
        return bytesAt(u, meterUv(0.5f, segment));
    };
    // Of the 48 segments the middle lies between 23 and 24, so 46 and 2 are on opposite sides of
    // it. A positive gain may light only the upper side and a negative one only the lower.
    const Bytes raisedTop = at(12.0f, 46), raisedBottom = at(12.0f, 2);
    EXPECT_GT(raisedTop.g, 150);
    EXPECT_GT(raisedTop.g, raisedTop.b) << "a positive gain lights green";
    EXPECT_LT(raisedBottom.g, 60);
    const Bytes loweredBottom = at(-30.0f, 1), loweredTop = at(-30.0f, 46);
    EXPECT_GT(loweredBottom.b, 150);
    EXPECT_GT(loweredBottom.b, loweredBottom.g) << "a negative gain lights blue, clamped at the bottom";
    EXPECT_LT(loweredTop.b, 60);
}

TEST(VisualiserShader, GlyphMasksMatchTheirRows) {
    using shading::Glyph;
    // Each text is five rows from top to bottom, separated by spaces, with # for a lit cell.
    const std::pair<Glyph, const char*> rows[] = {
        {Glyph::I, ".###. ..#.. ..#.. ..#.. .###."}, {Glyph::N, "#...# ##..# .#..# #..## #...#"},
        {Glyph::L, "#.... #.... #.... #.... #####"}, {Glyph::U, "#...# #...# #...# #...# .###."},
        {Glyph::O, ".###. #...# #...# #...# .###."}, {Glyph::T, "##### ..#.. ..#.. ..#.. ..#.."},
        {Glyph::R, "####. #...# ####. #..#. #...#"}, {Glyph::B, "####. #...# ####. #...# ####."},
        {Glyph::H, "#...# #...# ##### #...# #...#"}, {Glyph::M, "#...# ##.## .#..# #...# #...#"},
        {Glyph::D, "####. #...# #...# #...# ####."}, {Glyph::Dash, "..... ..... .###. ..... ....."},
    };
    for (const auto& [glyph, text] : rows) {
        std::string drawn;
        for (int gy = 0; gy < 5; ++gy) {
            if (gy > 0) drawn += ' ';
            // The mask is turned back into the same text, so a failure prints both letters as
            // small pictures.
            for (int gx = 0; gx < 5; ++gx) drawn += shading::glyphCellLit(glyph, gx, gy) ? '#' : '.';
        }
        EXPECT_EQ(drawn, text);
    }
}

TEST(VisualiserShader, AGlyphSampledOnItsRightAndBottomEdgesUsesItsLastCell) {
    using shading::Glyph;
    // N and T differ in the bottom right cell, lit in N and blank in T, so the pair shows whether
    // the corner really reads cell (4, 4).
    const Glyph n[1] = {Glyph::N}, t[1] = {Glyph::T};
    const float left[1] = {0.25f};
    // Box x 0.25..0.375, y 0.5..0.625: the corner (0.375, 0.625) is cell (4, 4).
    EXPECT_EQ(shading::glyphRow<float>(n, left, 1, 0.125f, 0.375f, 0.625f, 0.5f, 0.625f), 1.0f);
    // On the right edge the position is (0.375 - 0.25) / 0.125 * 5 = 5, one past the last cell,
    // and has to be limited to 4. All these numbers are exact in binary, so the sample lies
    // precisely on the edge and not just inside it.
    EXPECT_EQ(shading::glyphRow<float>(t, left, 1, 0.125f, 0.375f, 0.625f, 0.5f, 0.625f), 0.0f);
    EXPECT_EQ(shading::glyphRow<float>(t, left, 1, 0.125f, 0.375f, 0.5f, 0.5f, 0.625f), 1.0f) << "top right of T";
}

TEST(VisualiserShader, ALoopAtRestIsADotWithFiniteColours) {
    // All 128 B-H points equal: every segment has zero length.
    for (float rest : {0.0f, 0.4f}) {
        GPUUniforms u = quietRecord();
        for (int i = 0; i < 128; ++i) u.bhH[i] = u.bhB[i] = rest;
        // The loop takes the left 75 % of the scope's width, with zero in the middle and values
        // divided by 2.55. For 0.4 that gives x = 0.861 and y = 0.195; B is subtracted because
        // uv's y grows downwards.
        const float centreX = 0.727f + 0.273f * 0.75f * (0.5f + rest / 2.55f);
        const float centreY = 0.568f * (0.5f - rest / 2.55f);
        for (float dx : {0.0f, 0.01f, 0.05f}) {
            // The distance to a segment is usually found by dividing by its squared length, which
            // is zero here; without a guard 0 / 0 would spread NaN through the colour.
            const VisualiserRgb c = shade(u, {centreX + dx, centreY}, kFw);
            EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << rest << " " << dx;
        }
        EXPECT_GT(brightness(bytesAt(u, {centreX, centreY})), 500.0f) << "the newest point glows";
    }
}

TEST(VisualiserShader, TracesAreClampedToTheirRanges) {
    GPUUniforms inRange = quietRecord(), beyond = quietRecord();
    for (int i = 0; i < 128; ++i) {
        inRange.modEnv[i] = 1.0f;
        // 3 has to draw like 1 and -7 like -1. The comparison is exact and runs down a whole
        // column of the trace pane, so a trace that left its range would show at some height.
        beyond.modEnv[i] = 3.0f;
        inRange.modLfo[i] = -1.0f;
        beyond.modLfo[i] = -7.0f;
    }
    for (float y = 0.59f; y < 1.0f; y += 0.01f) EXPECT_EQ(bytesAt(beyond, {0.85f, y}), bytesAt(inRange, {0.85f, y})) << y;
}

TEST(VisualiserShader, AnyRecordGivesFiniteColours) {
    // The values include 1e-40, a denormal below the smallest normal float. The uniform fill's
    // cleaning is not involved here, so the pixel function has to cope with NaN and infinity by
    // itself.
    for (float v : {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 1e-40f}) {
        const GPUUniforms u = uniformRecord(v, 2, 0);
        for (float x = 0.01f; x < 1.0f; x += 0.05f)
            for (float y = 0.01f; y < 1.0f; y += 0.07f) {
                // Calls shade and not shadeArgb, because once a colour is packed into bytes a NaN
                // in it can no longer be recognised.
                const VisualiserRgb c = shade(u, {x, y}, kFw);
                ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << v << " at " << x << "," << y;
            }
    }
}
