/*
 * Checks the parameter table and its conversions between plain, normalised and text values. Most
 * tests loop over table rows or literal case lists and name the current case with SCOPED_TRACE, so
 * a failure points at one row. The mapping tests go from plain to normalised and back, and the
 * text tests format and parse against expected strings and numbers. The last test repeats a few
 * conversions under a German locale, which is process-wide state that has to be put back
 * afterwards.
 */
#include "plugin/parameter_table.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

// Handed to the localedef child process below so that it runs with this process's environment.
// POSIX leaves the declaration to the program.
extern char** environ;

namespace {

using namespace brunmoor::plugin;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The buffer starts uninitialised, so the returned string is only valid if formatPlainValueText
// writes a terminator in every case. The cases with ids 30 and 1000 rely on this when they expect
// an empty text.
std::string format(unsigned id, double plain) {
    char buf[128];
    formatPlainValueText(id, plain, buf, sizeof buf);
    return buf;
}

TEST(ParameterTable, RowsAreConsistent) {
    const auto& t = getParameterMetadata();
    for (unsigned id = 0; id < kNumParams; ++id) {
        const ParamMeta& r = t[id];
        SCOPED_TRACE(r.name);
        // The other tests use an id directly as an index into the table, so a row that is moved
        // without its id would make them look at the wrong parameter.
        EXPECT_EQ(r.id, id);
        EXPECT_LT(r.min, r.max);
        EXPECT_GE(r.defaultValue, r.min);
        EXPECT_LE(r.defaultValue, r.max);
        EXPECT_GT(r.skew, 0.0);
        ASSERT_NE(r.unit, nullptr);
        EXPECT_GT(std::string(r.tooltip).size(), 20u);
        if (r.stepCount > 0) {
            // Stepped rows advance by exactly 1, so stepCount is one less than the number of
            // choices: row 24 runs from 0 to 8 and needs nine labels.
            EXPECT_EQ(r.max - r.min, r.stepCount);
            EXPECT_EQ(r.defaultValue, std::round(r.defaultValue));
            // Every step has a label.
            for (int d = 0; d <= r.stepCount; ++d) EXPECT_NE(enumChoiceString(id, d), nullptr);
        }
        // Holds in both directions: the bypass row must carry the flag and no other row may.
        EXPECT_EQ(r.isBypass, id == param::kBypass);
    }
}

TEST(ParameterTable, PlainNormalisedPlainRoundTripsForEveryParameter) {
    const auto& t = getParameterMetadata();
    for (const ParamMeta& r : t) {
        SCOPED_TRACE(r.name);
        std::vector<double> values = {r.min, r.defaultValue, r.max};
        if (r.stepCount > 0) {
            for (int k = 0; k <= r.stepCount; ++k) values.push_back(r.min + k);
        } else {
            // Continuous rows are also probed at uneven points inside the range, where a wrong
            // skew would show although both ends still match.
            for (double f : {0.013, 0.25, 0.5, 0.77, 0.999}) values.push_back(r.min + f * (r.max - r.min));
        }
        for (double v : values) {
            const double n = plainToNormalized(r, v);
            EXPECT_GE(n, 0.0);
            EXPECT_LE(n, 1.0);
            // The tolerance is relative but never falls below 1e-9: at 20000 Hz it allows 2e-5,
            // while values below 1 still get the full 1e-9.
            EXPECT_NEAR(normalizedToPlain(r, n), v, 1e-9 * std::max(1.0, std::abs(v)));
        }
        // The ends map to the ends.
        EXPECT_DOUBLE_EQ(normalizedToPlain(r, 0.0), r.min);
        EXPECT_DOUBLE_EQ(normalizedToPlain(r, 1.0), r.max);
    }
}

TEST(ParameterTable, NormalisedMappingFollowsSkewAndSteps) {
    const auto& t = getParameterMetadata();
    // The skew gives the low frequencies most of the knob: its middle sits near 4.4 kHz.
    EXPECT_NEAR(normalizedToPlain(t[6], 0.5), 4415.34, 0.01);
    // The inverse of the line above: (5800 - 80) / 19920 is 0.28715, and its root of degree 2.2 is
    // 0.56713. The middle of the knob fits the same curve, as 0.5 to the power 2.2 is 0.21764 and
    // 80 + 0.21764 * 19920 gives 4415.34.
    EXPECT_NEAR(plainToNormalized(t[6], 5800.0), 0.56713, 1e-5);
    EXPECT_EQ(normalizedToPlain(t[24], 0.49), 4.0);  // 3.92 rounds to 4
    EXPECT_EQ(plainToNormalized(t[24], 4.0), 0.5);
    EXPECT_EQ(normalizedToPlain(t[0], 0.25), 1.0);  // 0.5 steps rounds away from zero
    // Out-of-range and non-finite normalised values.
    EXPECT_EQ(normalizedToPlain(t[6], kNaN), 80.0);
    EXPECT_EQ(normalizedToPlain(t[6], -0.3), 80.0);
    EXPECT_EQ(normalizedToPlain(t[6], 7.0), 20000.0);
    // Positive infinity clamps to the top of the range, whereas NaN, which has no side to clamp
    // to, gave the minimum above.
    EXPECT_EQ(normalizedToPlain(t[24], kInf), 8.0);
    // Non-finite plain values normalise as the default; out-of-range ones clamp.
    EXPECT_EQ(plainToNormalized(t[11], kNaN), 0.38);
    EXPECT_EQ(plainToNormalized(t[11], 400.0), 1.0);
    // Minus infinity does not clamp to -100 %. It becomes the default of 0 %, which lies in the
    // middle of -100 to 100 and so normalises to 0.5.
    EXPECT_EQ(plainToNormalized(t[17], -kInf), 0.5);
}

struct MinDefMax {
    unsigned id;
    const char* min;
    const char* def;
    const char* max;
};

// The numbers come from the table and only the texts are written out here, so changing a range, a
// default or a display format makes a row fail. Some rows change unit on the way up: row 16 holds
// milliseconds, yet its maximum reads in seconds. Rows that can go negative show a plus sign, even
// on zero.
TEST(ParameterText, MinimumDefaultAndMaximumReadAsDisplayed) {
    const MinDefMax cases[] = {
        {0, "Mode B: Pure Circuit", "Mode A2: 1024-Mode Steel Plate", "Mode A2: 1024-Mode Steel Plate"},
        {1, "1957 Broadcast Pentode + Nickel", "1957 Broadcast Pentode + Nickel", "1975 Diode-Bridge Chaos + Ferrite"},
        {2, "0.0 dB", "7.5 dB", "30.0 dB"},
        {3, "0.10", "0.48", "1.50"},
        {4, "0.00", "22.00", "120.00"},
        {5, "0.30 s", "3.20 s", "10.00 s"},
        {6, "80 Hz", "5.80 kHz", "20.00 kHz"},
        {7, "0.00", "0.20", "1.12"},
        {8, "0.00", "0.00", "1.00"},
        {9, "0 %", "15 %", "150 %"},
        {10, "20 Hz", "230 Hz", "600 Hz"},
        {11, "0 %", "38 %", "100 %"},
        {12, "Off", "On", "On"},
        {13, "Linear-Phase HQ", "Linear-Phase HQ", "Zero-Latency Live (0 smp)"},
        {14, "Off", "Off", "On"},
        {15, "1.0 ms", "14.0 ms", "250.0 ms"},
        {16, "10.0 ms", "240.0 ms", "2.00 s"},
        {17, "-100 %", "+0 %", "+100 %"},
        {18, "ZDF Cutoff", "ZDF Cutoff", "Dry / Wet Mix"},
        {19, "0.05 Hz", "0.45 Hz", "20.00 Hz"},
        {20, "Sine", "Sine", "Organic Drift"},
        {21, "-100 %", "+0 %", "+100 %"},
        {22, "ZDF Cutoff", "ZDF Cutoff", "Dry / Wet Mix"},
        {23, "0.0 ms", "0.0 ms", "250.0 ms"},
        {24, "Manual ms", "Manual ms", "1/4"},
        {25, "0 %", "100 %", "160 %"},
        {26, "Off", "Off", "On"},
        {27, "Off", "Off", "On"},
        {28, "-100 %", "+0 %", "+100 %"},
        {29, "-24.0 dB", "+0.0 dB", "+24.0 dB"},
    };
    const auto& t = getParameterMetadata();
    for (const auto& c : cases) {
        SCOPED_TRACE(t[c.id].name);
        EXPECT_EQ(format(c.id, t[c.id].min), c.min);
        EXPECT_EQ(format(c.id, t[c.id].defaultValue), c.def);
        EXPECT_EQ(format(c.id, t[c.id].max), c.max);
    }
}

TEST(ParameterText, FormatsEdgeValues) {
    // Stepped rows round and clamp before the label is looked up: on row 0 the value 0.5 becomes
    // choice 1 and 7.0 becomes the last choice, 2. Ids past the end of the table give an empty
    // text.
    const struct {
        unsigned id;
        double v;
        const char* text;
    } cases[] = {
        {6, 999.6, "1000 Hz"},  // the kHz switch looks at the unrounded value
        {6, 1000.0, "1.00 kHz"},
        {16, 1500.0, "1.50 s"},
        {29, -3.0, "-3.0 dB"},
        {2, kNaN, "7.5 dB"},  // non-finite shows the default
        {6, kInf, "5.80 kHz"},
        {0, 7.0, "Mode A2: 1024-Mode Steel Plate"},
        {0, 0.5, "Mode A1: 160-Stage Helical Spring"},
        {13, 1.0, "Zero-Latency Live (0 smp)"},
        {24, 7.0, "1/8D"},
        {11, -5.0, "0 %"},
        {30, 1.0, ""},
        {1000, 1.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.v));
        EXPECT_EQ(format(c.id, c.v), c.text);
    }
}

TEST(ParameterText, OutputIsCutToTheBufferAndAlwaysTerminated) {
    // Filled with x so that a missing terminator cannot be hidden by a zero that was already
    // there. Six bytes hold five characters of "5.80 kHz" plus the terminator.
    char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    formatPlainValueText(6, 5800.0, buf, sizeof buf);
    EXPECT_STREQ(buf, "5.80 ");
    // With a single byte there is room for the terminator and nothing else.
    char one[1] = {'x'};
    formatPlainValueText(6, 5800.0, one, 1);
    EXPECT_EQ(one[0], '\0');
    formatPlainValueText(6, 5800.0, nullptr, 10);  // no crash
}

TEST(ParameterText, ParsesTypedValues) {
    // On stepped rows a label may stand inside longer text and its case is ignored. The longer
    // label has to win, because "1/16T" also contains "1/16", and "1/16" must not be read as the
    // number 1. On numeric rows a typed unit is converted to the row's own: 800 ms becomes 0.8 on
    // row 5, which holds seconds, and 1.2 s becomes 1200 on row 16, which holds milliseconds.
    const struct {
        unsigned id;
        const char* text;
        double plain;
    } cases[] = {
        {24, "1/8D", 7},
        {24, "1/16T", 3},
        {24, "1/16", 4},
        {24, "3", 3},
        {24, "Sync 1/4 note", 8},
        {13, "ZERO-LATENCY LIVE (0 SMP)", 1},
        {13, "linear-phase hq", 0},
        {0, "mode a1: 160-stage helical spring", 1},
        {20, "smooth s&h", 3},
        {18, "Dry / Wet Mix", 5},
        {12, "On", 1},
        {12, "off", 0},
        {12, "TRUE", 1},
        {12, "false", 0},
        {26, "none", 1},  // contains "on"
        {12, "0", 0},
        {12, "0.6", 1},  // numbers on a stepped row round
        {6, "5.8 kHz", 5800},
        {6, "5.8k", 5800},
        {6, "50", 80},  // clamped
        {6, "  440 Hz", 440},
        {6, "1e3", 1000},
        {10, "0.2K", 200},
        {19, "2 Hz", 2},
        {5, "800 ms", 0.8},
        {5, "800 MS", 0.8},
        {5, "3 s", 3},
        {16, "1.2 s", 1200},
        {16, "120 ms", 120},
        {23, "0.1s", 100},
        {29, "-3 dB", -3},
        {29, "+4.5 dB", 4.5},
        {17, "-45 %", -45},
        {11, "1e308 k", 100},  // huge but finite: clamped
        {11, "38", 38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.text + "'");
        // A start value that no case expects, so a parser that returns true without writing the
        // result is caught.
        double plain = -12345.0;
        ASSERT_TRUE(parseTextToPlain(c.id, c.text, plain));
        EXPECT_NEAR(plain, c.plain, 1e-12 * std::max(1.0, std::abs(c.plain)));
    }
}

TEST(ParameterText, RejectsUnreadableTextAndLeavesValueAlone) {
    // Row 3 is numeric, so "on" means nothing there, although the switch rows accept it. "1e999"
    // does not fit in a double and is rejected, unlike the finite "1e308 k" above, which is
    // clamped.
    const struct {
        unsigned id;
        const char* text;
    } cases[] = {
        {3, "abc"}, {3, "on"}, {3, ""}, {3, "   "}, {6, "nan"}, {6, "inf Hz"}, {6, "1e999"},
        {6, "--5"}, {6, "+-5"}, {30, "1"}, {6, "\xff\xfe\x80"}, {6, "\xc3\xa9 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.text + "'");
        double plain = 42.0;
        EXPECT_FALSE(parseTextToPlain(c.id, c.text, plain));
        EXPECT_EQ(plain, 42.0);
    }
    double plain = 42.0;
    EXPECT_FALSE(parseTextToPlain(6, nullptr, plain));
    // Bytes above 0x7F next to a label are simply not letters.
    EXPECT_TRUE(parseTextToPlain(12, "\xc3\xa9on\xff", plain));
    EXPECT_EQ(plain, 1.0);
}

// Makes the German locale available: installed, or compiled into a private
// folder with localedef. Empty result when neither works.
std::string germanLocale() {
    // A successful setlocale call also switches the whole process, so on a non-empty result the
    // German locale is already active and the caller has to restore the old one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) return name;
    }
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("orvalis-locale-" + std::to_string(::getpid()));
    // With an error code the call does not throw. If the folder cannot be made, the failure shows
    // up later, when setlocale finds no locale to load.
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string out = (dir / "de_DE.UTF-8").string();
    // posix_spawnp takes pointers to non-const char, so the arguments are writable arrays rather
    // than string literals.
    char a0[] = "localedef", a1[] = "-i", a2[] = "de_DE", a3[] = "-f", a4[] = "UTF-8";
    char* argv[] = {a0, a1, a2, a3, a4, const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0) return {};
    // The child has to finish before setlocale looks for its output. Its exit status is not
    // examined; whether the locale loads decides the result.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return "de_DE.UTF-8";
    return {};
}

TEST(ParameterText, NumbersIgnoreTheProcessLocale) {
    // Passing a null pointer only queries the locale. The name is copied into a string because a
    // later setlocale call may overwrite the storage it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const std::string name = germanLocale();
    // Getting a locale name is not enough: without a decimal comma the test would pass and prove
    // nothing.
    if (name.empty() || std::string(std::localeconv()->decimal_point) != ",") {
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no German locale available";
    }
    // Everything that depends on the locale runs here and is stored, so the checks and their
    // failure messages come after the old locale is back.
    const std::string display = format(6, 5800.0);
    const std::string trim = format(29, -3.0);
    double cutoff = 0.0, decay = 0.0;
    // A parser that follows the locale would stop at the dot and read 5 instead of 5.8.
    const bool parsedCutoff = parseTextToPlain(6, "5.8 kHz", cutoff);
    const bool parsedDecay = parseTextToPlain(5, "2.5 s", decay);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(display, "5.80 kHz");
    EXPECT_EQ(trim, "-3.0 dB");
    EXPECT_TRUE(parsedCutoff);
    EXPECT_EQ(cutoff, 5800.0);
    EXPECT_TRUE(parsedDecay);
    EXPECT_EQ(decay, 2.5);
}

}  // namespace
