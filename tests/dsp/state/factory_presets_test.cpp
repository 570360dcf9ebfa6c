/*
 * Checks the factory preset table as data, without rendering any sound: its layout, its ranges,
 * the difference between rows, and the search over it. The expected side is built from lists of
 * zero-based row numbers, and the table is scanned into lists of the same form, so a plain vector
 * comparison shows both missing and surplus rows. Row numbers are fixed throughout, so inserting
 * or moving a row breaks several tests at once. The tests share nothing but the table and can run
 * in any order.
 */
#include "dsp/state/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace brunmoor::dsp;

namespace {

const auto& rows() { return getFactoryPresets(); }

// Scans the table from row 0 upwards, so the result is ascending and free of duplicates. The tests
// depend on that order, because they compare these lists element by element.
std::vector<int> rowsWhere(const std::function<bool(const FactoryPreset&)>& pred) {
    std::vector<int> out;
    for (int i = 0; i < kFactoryPresetCount; ++i)
        if (pred(rows()[static_cast<std::size_t>(i)])) out.push_back(i);
    return out;
}

std::vector<int> rowsWithTopology(int topology) {
    return rowsWhere([=](const FactoryPreset& r) { return r.params.topology == topology; });
}

// Both ends are included: range(9, 19) holds eleven numbers. With `last` well below `first` the
// count goes negative and the cast turns it into a huge size.
std::vector<int> range(int first, int last) {
    std::vector<int> v(static_cast<std::size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// `a` is a copy, so it can be extended and sorted in place. Duplicates stay in, which lets the
// size check on the category lists notice a row entered twice.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// Takes the characters before the first space, or the whole string when there is none: "Plate
// Nickel Silk" gives "Plate".
std::string firstWord(const char* s) {
    const char* space = std::strchr(s, ' ');
    return space ? std::string(s, space) : std::string(s);
}

}  // namespace

TEST(FactoryPresets, NamesCategoriesAndRoutingTagsFollowTheTableLayout) {
    // A wrong size ends the test here, because the lists below are written for rows 0 to 71.
    ASSERT_EQ(rows().size(), 72u);
    for (int i = 0; i < kFactoryPresetCount; ++i) {
        const FactoryPreset& r = rows()[static_cast<std::size_t>(i)];
        char prefix[8];
        // Names count from one: row 0 must begin with "01. " and row 71 with "72. ".
        std::snprintf(prefix, sizeof prefix, "%02d. ", i + 1);
        // Searching backwards from position 0 can only match at the start, so this is a
        // starts-with test. The length check after it demands at least one character beyond the
        // four of the prefix.
        EXPECT_EQ(std::string(r.name).rfind(prefix, 0), 0u) << r.name;
        EXPECT_GT(std::strlen(r.name), 4u) << i;

        // Indexed by topology, so the words must stand in the order of the routing numbers: 0 pure
        // circuit, 1 spring, 2 plate. The assertion that follows keeps a bad number from reading
        // outside the array.
        static const char* const kRoutingWord[] = {"Pure-Circuit", "Spring", "Plate"};
        ASSERT_TRUE(r.params.topology >= 0 && r.params.topology <= 2) << i;
        EXPECT_EQ(firstWord(r.tags), kRoutingWord[r.params.topology]) << r.name;
        EXPECT_TRUE(r.params.driveCircuit >= 0 && r.params.driveCircuit <= 2) << r.name;

        // The length is in bytes, not characters: the dash in row 58's description takes three
        // bytes in UTF-8 and counts as three.
        const std::size_t len = std::strlen(r.description);
        EXPECT_TRUE(len >= 76 && len <= 108) << r.name << ": " << len << " bytes";
    }

    // Rows 0 to 8 stand ahead of the category blocks yet belong to categories themselves, so each
    // list joins some of them to a consecutive block. Entry 4, for example, is rows 3 and 4 plus
    // the ten rows 53 to 62, twelve together.
    const std::vector<int> byCategory[kPresetCategoryCount] = {
        concat({0}, range(9, 19)),     concat({5}, range(20, 30)),  concat({7}, range(31, 41)),
        concat({2}, range(42, 52)),    concat({3, 4}, range(53, 62)), concat({1, 6, 8}, range(63, 71)),
    };
    for (int c = 0; c < kPresetCategoryCount; ++c) {
        // Six lists of twelve account for all 72 rows. A row filed under the wrong category
        // therefore fails twice, missing from one list and surplus in another.
        EXPECT_EQ(byCategory[c].size(), 12u);
        EXPECT_EQ(rowsWhere([=](const FactoryPreset& r) { return static_cast<int>(r.category) == c; }),
                  byCategory[c])
            << presetCategoryName(static_cast<PresetCategory>(c));
    }

    // The showcase rows ahead of the categories cover every circuit and routing.
    std::set<int> circuits, topologies;
    for (int i = 0; i <= 8; ++i) {
        circuits.insert(rows()[static_cast<std::size_t>(i)].params.driveCircuit);
        topologies.insert(rows()[static_cast<std::size_t>(i)].params.topology);
    }
    EXPECT_EQ(circuits.size(), 3u);
    EXPECT_EQ(topologies.size(), 3u);
    // With 18 spring and 37 plate rows, and the topology held to 0 to 2 above, 17 rows remain for
    // the pure circuit.
    EXPECT_EQ(rowsWithTopology(kRoutingSpring).size(), 18u);
    EXPECT_EQ(rowsWithTopology(kRoutingPlate).size(), 37u);
}

TEST(FactoryPresets, TellingRowsCarryTheirPublishedValues) {
    // One row's complete settings and description, repeated here as literals, so that an
    // accidental edit to the table shows.
    struct Telling {
        int row;
        BrunmoorParams p;
        const char* description;
    };
    // The arguments are positional and mostly doubles, so two swapped neighbours still compile. In
    // row 0, 22 is the tension, 3.2 the decay in seconds and 5800 the cutoff in Hz.
    auto make = [](int topo, int circ, double drive, double iron, double shim, double decay,
                   double cut, double res, double morph, double fb, double lowCut, double mix,
                   bool live, double att, double rel, double envD, int envT, double lfoHz,
                   int lfoShape, double lfoD, int lfoT) {
        BrunmoorParams p;
        p.topology = topo; p.driveCircuit = circ; p.tubeDriveDb = drive; p.ironSaturation = iron;
        p.nonLinearTension = shim; p.decaySeconds = decay; p.filterCutoffHz = cut;
        p.filterResonance = res; p.filterMorph = morph; p.feedbackAmount = fb; p.lowCutHz = lowCut;
        p.dryWetMix = mix; p.autoGainEnabled = true; p.zeroLatencyLiveMode = live;
        p.envAttackMs = att; p.envReleaseMs = rel; p.envDepth = envD; p.envTarget = envT;
        p.lfoRateHz = lfoHz; p.lfoShape = lfoShape; p.lfoDepth = lfoD; p.lfoTarget = lfoT;
        // These are the same in every row and need no argument. Setting them explicitly keeps the
        // expected value independent of the defaults in BrunmoorParams.
        p.preDelayMs = 0; p.preDelaySyncDiv = 0; p.stereoWidth = 1; p.magneticFreeze = false;
        p.hfDampingTilt = 0; p.outputTrimDb = 0;
        return p;
    };
    // Rows 0, 3, 9 and 58 carry a higher low cut, less drive or less wet than
    // first published: with the wet at the dry level they peaked over full
    // scale on drums. Row 9's low cut also keeps it apart from row 0.
    const Telling cases[] = {
        {0, make(2, 0, 7.5, 0.48, 22, 3.2, 5800, 0.2, 0, 0.15, 230, 0.38, false, 14, 240, 0, 0, 0.45, 0, 0, 0),
         "Classic 1,024-mode cold-rolled steel plate driven by 1957 broadcast pentode & 78% nickel transformer."},
        {1, make(0, 0, 10.5, 0.65, 0, 2, 20000, 0.06, 0, 0, 20, 1, false, 10, 180, 0, 1, 0.3, 4, 0, 0),
         "Mode B pure SPICE circuit stage: screen-grid sag pentode into high-permeability nickel core."},
        {3, make(1, 2, 13, 0.95, 68, 8, 1180, 0.98, 0.35, 1.15, 220, 0.72, false, 18, 380, 0.3, 0, 0.38, 4, 0.24, 4),
         "Shockley 4-diode bridge + Duffing-Chua feedback pushing helical spring to self-oscillation."},
        {9, make(2, 0, 8.5, 0.45, 26, 3.6, 6800, 0.18, 0, 0.18, 220, 0.46, false, 6, 340, -0.52, 5, 0.28, 4, 0.06, 0),
         "Envelope follower automatically ducks wet mix while singing and blooms cleanly between phrases."},
        {16, make(2, 0, 7, 0.46, 24, 2.8, 5600, 0.2, 0, 0.16, 125, 0.32, true, 10, 240, -0.3, 5, 0.3, 0, 0, 0),
         "Zero-sample PDC minimum-phase oversampled studio plate built for latency-free vocal tracking."},
        {32, make(2, 1, 13, 0.74, 54, 4.6, 1850, 0.82, 0.45, 0.62, 80, 0.6, false, 25, 350, 0.22, 0, 0.42, 1, 0.55, 4),
         "Continuous LFO sweeps ZDF state-variable filter across LP-BP-HP inside a 60% feedback loop."},
        {58, make(1, 2, 23, 1.15, 102, 5.5, 1520, 1.04, 0.4, 1.35, 75, 0.56, false, 12, 320, -0.45, 3, 0.62, 3, 0.38, 0),
         "135% feedback into 1975 Duffing-Chua chaotic matrix \xE2\x80\x94 bounded safely by SAV & ZDF physics."},
    };
    for (const Telling& t : cases) {
        const FactoryPreset& r = rows()[static_cast<std::size_t>(t.row)];
        EXPECT_EQ(r.params, t.p) << r.name;
        EXPECT_STREQ(r.description, t.description);
    }
}

TEST(FactoryPresets, EveryRowKeepsTheSharedSettingsAndTheLatencyList) {
    // Must stay in ascending order: the scan returns rows that way, and the binary search below is
    // only valid on a sorted range.
    const std::vector<int> zeroLatency = {16, 29, 35, 39, 42, 44, 48, 50, 51, 71};
    // The list is exact, but the tag check that follows runs one way: a row may run without
    // latency and lack the tag. Rows 42, 48 and 50 do, since the filter test finds only 44 and 51
    // by that tag in their category.
    EXPECT_EQ(rowsWhere([](const FactoryPreset& r) { return r.params.zeroLatencyLiveMode; }), zeroLatency);
    // Every row tagged for live use runs without latency.
    for (int i : rowsWhere([](const FactoryPreset& r) { return std::strstr(r.tags, "Live-0Lat"); }))
        EXPECT_TRUE(std::binary_search(zeroLatency.begin(), zeroLatency.end(), i)) << i;

    for (const FactoryPreset& r : rows()) {
        const BrunmoorParams& p = r.params;
        EXPECT_TRUE(p.autoGainEnabled) << r.name;
        EXPECT_EQ(p.preDelayMs, 0.0) << r.name;
        EXPECT_EQ(p.preDelaySyncDiv, 0) << r.name;
        EXPECT_EQ(p.stereoWidth, 1.0) << r.name;
        EXPECT_FALSE(p.magneticFreeze) << r.name;
        EXPECT_EQ(p.hfDampingTilt, 0.0) << r.name;
        EXPECT_EQ(p.outputTrimDb, 0.0) << r.name;
        // Only feedback and tension have to be zero here. Row 1 is such a row and still carries a
        // decay of 2 seconds.
        if (p.topology == kRoutingPureCircuit) {
            EXPECT_EQ(p.feedbackAmount, 0.0) << r.name;
            EXPECT_EQ(p.nonLinearTension, 0.0) << r.name;
        }
        // Targets and shape are zero-based indices, so the count itself is already out of range.
        EXPECT_TRUE(p.envTarget >= 0 && p.envTarget < kModTargetCount) << r.name;
        EXPECT_TRUE(p.lfoTarget >= 0 && p.lfoTarget < kModTargetCount) << r.name;
        EXPECT_TRUE(p.lfoShape >= 0 && p.lfoShape < kLfoWaveformCount) << r.name;
    }
}

TEST(FactoryPresets, ContinuousControlsSpanExactlyThePublishedRanges) {
    // `member` points to a field of BrunmoorParams, which lets one loop check all fifteen
    // controls. `field` serves only the failure messages.
    struct Span {
        const char* field;
        double BrunmoorParams::*member;
        double lo, hi;
    };
    const Span spans[] = {
        {"drive", &BrunmoorParams::tubeDriveDb, 3.5, 23},
        {"iron", &BrunmoorParams::ironSaturation, 0.35, 1.22},
        {"shimmer", &BrunmoorParams::nonLinearTension, 0, 120},
        {"decay", &BrunmoorParams::decaySeconds, 0.55, 9.6},
        {"cutoff", &BrunmoorParams::filterCutoffHz, 680, 20000},
        {"resonance", &BrunmoorParams::filterResonance, 0.04, 1.04},
        {"morph", &BrunmoorParams::filterMorph, 0, 0.82},
        {"feedback", &BrunmoorParams::feedbackAmount, 0, 1.35},
        {"low cut", &BrunmoorParams::lowCutHz, 20, 280},
        {"mix", &BrunmoorParams::dryWetMix, 0.08, 1},
        {"attack", &BrunmoorParams::envAttackMs, 1.2, 140},
        {"release", &BrunmoorParams::envReleaseMs, 80, 1100},
        {"env depth", &BrunmoorParams::envDepth, -0.52, 0.82},
        {"LFO rate", &BrunmoorParams::lfoRateHz, 0.12, 6},
        {"LFO depth", &BrunmoorParams::lfoDepth, 0, 0.55},
    };
    for (const Span& s : spans) {
        // The start values lie far outside the listed ranges, so the first row replaces both.
        double lo = 1e300, hi = -1e300;
        for (const FactoryPreset& r : rows()) {
            const double v = r.params.*s.member;
            EXPECT_TRUE(v >= s.lo && v <= s.hi) << s.field << " " << v << " in " << r.name;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Staying inside the limits is not enough, some row has to reach each of them, and the
        // comparison has no tolerance. Row 58 puts the drive at its 23 and row 9 the envelope
        // depth at its -0.52, so toning down a row at an edge can fail here while every value is
        // still in range.
        EXPECT_EQ(lo, s.lo) << s.field;
        EXPECT_EQ(hi, s.hi) << s.field;
    }
}

TEST(FactoryPresets, NoTwoRowsShareASound) {
    // Compares each pair once, 72 * 71 / 2 = 2556 in all. Only the settings count, so a copied row
    // under a new name and description fails.
    for (int i = 0; i < kFactoryPresetCount; ++i)
        for (int j = i + 1; j < kFactoryPresetCount; ++j)
            EXPECT_NE(rows()[static_cast<std::size_t>(i)].params, rows()[static_cast<std::size_t>(j)].params)
                << rows()[static_cast<std::size_t>(i)].name << " / " << rows()[static_cast<std::size_t>(j)].name;
}

TEST(FilterPresets, SelectsByCategoryTagAndTextInTableOrder) {
    const std::vector<int> all = range(0, 71);
    const std::vector<int> springs = {2, 3, 11, 18, 21, 26, 28, 33, 34, 38, 40, 42, 44, 48, 50, 54, 58, 61};
    // One search and the rows it must find. A row has to meet every criterion given, and an empty
    // tag or text sets none: category 1 with "Shimmer" and "snare" leaves row 20 alone.
    struct Case {
        int category;
        const char* tag;
        const char* text;
        std::vector<int> want;
    };
    // Letter case is ignored, and a category past the last one finds nothing instead of
    // everything. The tag is matched as one unbroken piece of the tag string, so a trailing space
    // is enough to lose row 0.
    const Case cases[] = {
        {-1, "", "", all},
        {-2, "", "", all},                              // any negative category means all
        {0, "", "", concat({0}, range(9, 19))},
        {7, "", "", {}},
        {-1, "spring", "", springs},
        {-1, "SPRING", "", springs},
        {-1, "", "spring", springs},                    // names and descriptions agree with the tags
        {-1, "", "PLATE", rowsWithTopology(kRoutingPlate)},
        {-1, "", "pure-circuit", rowsWithTopology(kRoutingPureCircuit)},
        {5, "", "zero-latency", {71}},
        {3, "live-0lat", "", {44, 51}},
        {1, "Shimmer", "snare", {20}},
        {-1, "", "\xE2\x80\x94", {58}},                 // non-ASCII bytes compare exactly
        {-1, "Plate Nickel Silk Lead Warm", "", {0}},
        {-1, "Plate Nickel Silk Lead Warm ", "", {}},   // longer than every tag string
        {-1, "", "no such sound anywhere", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterPresets(c.category, c.tag, c.text), c.want)
            << "category " << c.category << " tag '" << c.tag << "' text '" << c.text << "'";
}
