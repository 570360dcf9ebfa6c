/*
 * Holds the table that describes each host parameter and the conversions built on it: between
 * normalised 0..1 and plain values, and between plain values and text. Plain values are in the
 * units of the table row, such as Hz, ms or percent. sanitizePlainValue is the common gate that
 * limits and rounds a value before it is normalised, formatted or returned from a parsed number.
 * Stepped rows go through enumChoiceString for their labels in both text directions, while
 * continuous rows use per-parameter units. Number text is independent of the process locale.
 */
#include "plugin/parameter_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "dsp/brunmoor_params.h"

namespace brunmoor::plugin {

namespace {

// Rows are looked up as kMeta[id], so each row must sit at the index equal to its id. For a
// stepped row, stepCount must equal max - min, because one step is one plain unit in both
// conversions. A skew above 1 gives the low end of the range more of the knob's travel. A field
// that a row leaves out takes its default from ParamMeta.
const ParamTable kMeta = {{
    {.id = param::kRoutingMode, .name = "Routing Mode", .shortName = "Mode", .group = "Resonator", .unit = "mode",
     .min = 0.0, .max = 2.0, .defaultValue = 2.0, .stepCount = 2,
     .tooltip = "Choose Pure Analog Drive & Iron (no reverb), Coiled Spring Tank, or Studio Steel Plate Reverb."},
    {.id = param::kCircuit, .name = "Preamp & Iron", .shortName = "Circuit", .group = "Circuit", .unit = "type",
     .min = 0.0, .max = 2.0, .defaultValue = 0.0, .stepCount = 2,
     .tooltip = "Choose analog preamp & output transformer character: 1957 Tube/Nickel, 1964 Console Tube/Steel, or 1975 Diode/Ferrite."},
    {.id = param::kDrive, .name = "Preamp Drive", .shortName = "Drive", .group = "Circuit", .unit = "dB",
     .min = 0.0, .max = 30.0, .defaultValue = 7.5,
     .tooltip = "Adds warm vocal presence, drum punch, or harmonic grit by driving the analog tube or diode preamp harder."},
    {.id = param::kIron, .name = "Transformer Iron", .shortName = "Iron", .group = "Circuit",
     .min = 0.1, .max = 1.5, .defaultValue = 0.48,
     .tooltip = "Thickens low-end weight and smooths harsh transients on drums, bass, or mix bus through output transformer saturation."},
    {.id = param::kShimmer, .name = "Plate Shimmer", .shortName = "Shimmer", .group = "Resonator",
     .min = 0.0, .max = 120.0, .defaultValue = 22.0,
     .tooltip = "Blooms airy upper harmonics naturally the harder you play, like expressive strikes rippling across thin studio steel."},
    {.id = param::kDecay, .name = "Reverb Decay", .shortName = "Decay", .group = "Resonator", .unit = "s",
     .min = 0.3, .max = 10.0, .defaultValue = 3.2, .skew = 1.35,
     .tooltip = "Sets how long the spring or steel plate tail rings out, from tight 0.3 s room slap to lush 10 s cinematic sustain."},
    {.id = param::kCutoff, .name = "Reverb Tone Cutoff", .shortName = "Cutoff", .group = "Filter", .unit = "Hz",
     .min = 80.0, .max = 20000.0, .defaultValue = 5800.0, .skew = 2.2,
     .tooltip = "Shapes the brightness of the reverb tail and feedback—roll down for vintage warmth or open to 20 kHz for studio air."},
    {.id = param::kResonance, .name = "Filter Resonance", .shortName = "Reso", .group = "Filter",
     .min = 0.0, .max = 1.12, .defaultValue = 0.2,
     .tooltip = "Accents frequencies around the Cutoff for expressive sweeps; above 0.96 it sings smoothly like an analog synth filter."},
    {.id = param::kMorph, .name = "Filter Shape Morph", .shortName = "Morph", .group = "Filter",
     .min = 0.0, .max = 1.0, .defaultValue = 0.0,
     .tooltip = "Smoothly morphs the tone filter from warm Low-Pass (0.00) to focused Band-Pass (0.50) to airy High-Pass (1.00)."},
    {.id = param::kFeedback, .name = "Tank Feedback", .shortName = "Feedback", .group = "Resonator", .unit = "%",
     .min = 0.0, .max = 150.0, .defaultValue = 15.0, .engineScale = 0.01,
     .tooltip = "Extends reverb density and sustain; push past 100% for warm, musical analog self-oscillation swells."},
    {.id = param::kLowCut, .name = "Wet Low-Cut", .shortName = "LowCut", .group = "Filter", .unit = "Hz",
     .min = 20.0, .max = 600.0, .defaultValue = 230.0, .skew = 1.7,
     .tooltip = "Trims low-end mud from the reverb only so kick, bass, and vocal fundamentals stay tight and clear."},
    {.id = param::kMix, .name = "Dry / Wet Mix", .shortName = "Mix", .group = "Output", .unit = "%",
     .min = 0.0, .max = 100.0, .defaultValue = 38.0, .engineScale = 0.01,
     .tooltip = "Blends dry track and processed sound (engage Mix Lock in the top bar to keep this fixed while browsing presets)."},
    {.id = param::kLevelMatch, .name = "Smart Level Match", .shortName = "LevelMtch", .group = "Output",
     .min = 0.0, .max = 1.0, .defaultValue = 1.0, .stepCount = 1,
     .tooltip = "Automatically matches output loudness to your dry input so warmer drive does not trick your ears with extra volume."},
    {.id = param::kZeroLatency, .name = "Zero-Latency Live", .shortName = "Live0Lat", .group = "Output",
     .min = 0.0, .max = 1.0, .defaultValue = 0.0, .stepCount = 1,
     .tooltip = "Eliminates plugin latency (0 ms) when recording vocals, guitars, or synths live through ORVALIS."},
    {.id = param::kBypass, .name = "Master Bypass", .shortName = "Bypass", .group = "Output",
     .min = 0.0, .max = 1.0, .defaultValue = 0.0, .stepCount = 1, .isBypass = true,
     .tooltip = "Click-free time-aligned master bypass for honest A/B comparison against your raw dry track."},
    {.id = param::kEnvAttack, .name = "Env Attack", .shortName = "EnvAtk", .group = "Modulation", .unit = "ms",
     .min = 1.0, .max = 250.0, .defaultValue = 14.0, .skew = 1.8,
     .tooltip = "How fast dynamic modulation reacts to your playing (fast 1-10 ms catches drum hits; 50+ ms creates smooth swells)."},
    {.id = param::kEnvRelease, .name = "Env Release", .shortName = "EnvRel", .group = "Modulation", .unit = "ms",
     .min = 10.0, .max = 2000.0, .defaultValue = 240.0, .skew = 1.8,
     .tooltip = "How smoothly modulation recovers after each phrase (250-400 ms is ideal for natural vocal reverb ducking)."},
    {.id = param::kEnvDepth, .name = "Env Mod Depth", .shortName = "EnvDepth", .group = "Modulation", .unit = "%",
     .min = -100.0, .max = 100.0, .defaultValue = 0.0, .engineScale = 0.01,
     .tooltip = "Dynamic modulation amount: select Wet Duck and turn negative (-45% to -65%) to duck reverb cleanly while singing."},
    {.id = param::kEnvTarget, .name = "Env Mod Target", .shortName = "EnvDest", .group = "Modulation", .unit = "dest",
     .min = 0.0, .max = 5.0, .defaultValue = 0.0, .stepCount = 5,
     .tooltip = "Selects which parameter reacts dynamically to your input loudness (including Wet-Only Vocal Ducking)."},
    {.id = param::kLfoRate, .name = "LFO Speed", .shortName = "LfoRate", .group = "Modulation", .unit = "Hz",
     .min = 0.05, .max = 20.0, .defaultValue = 0.45, .skew = 2.1,
     .tooltip = "Sets continuous modulation speed from slow breathing chorus drift (0.05 Hz) to fast vibrato textures (20 Hz)."},
    {.id = param::kLfoShape, .name = "LFO Wave Shape", .shortName = "LfoWave", .group = "Modulation", .unit = "wave",
     .min = 0.0, .max = 4.0, .defaultValue = 0.0, .stepCount = 4,
     .tooltip = "Selects Sine, Triangle, Saw Ramp, Smooth Sample & Hold, or non-looping Organic Analog Drift."},
    {.id = param::kLfoDepth, .name = "LFO Mod Depth", .shortName = "LfoDepth", .group = "Modulation", .unit = "%",
     .min = -100.0, .max = 100.0, .defaultValue = 0.0, .engineScale = 0.01,
     .tooltip = "Controls how far the LFO sweeps your chosen target knob around its current setting."},
    {.id = param::kLfoTarget, .name = "LFO Mod Target", .shortName = "LfoDest", .group = "Modulation", .unit = "dest",
     .min = 0.0, .max = 5.0, .defaultValue = 0.0, .stepCount = 5,
     .tooltip = "Selects which parameter receives continuous LFO motion."},
    {.id = param::kPreDelay, .name = "Reverb Pre-Delay", .shortName = "PreDly", .group = "Resonator", .unit = "ms",
     .min = 0.0, .max = 250.0, .defaultValue = 0.0, .skew = 1.5,
     .tooltip = "Adds a short gap before reverb onset (0-250 ms manual, up to 1,000 ms BPM-synced) so vocals and snares stay upfront."},
    {.id = param::kPreDelaySync, .name = "Pre-Delay Sync", .shortName = "Sync", .group = "Resonator", .unit = "div",
     .min = 0.0, .max = 8.0, .defaultValue = 0.0, .stepCount = 8,
     .tooltip = "Locks Pre-Delay to DAW song tempo (Manual ms, 1/64, 1/32, 1/16T, 1/16, 1/8T, 1/8, 1/8D, 1/4)."},
    {.id = param::kWidth, .name = "Stereo Width", .shortName = "Width", .group = "Output", .unit = "%",
     .min = 0.0, .max = 160.0, .defaultValue = 100.0, .engineScale = 0.01,
     .tooltip = "Controls wet stereo spread (0% Mono .. 100% Stereo .. 160% Wide) while keeping bass centered and mono-safe."},
    {.id = param::kFreeze, .name = "Infinite Freeze", .shortName = "Freeze", .group = "Resonator",
     .min = 0.0, .max = 1.0, .defaultValue = 0.0, .stepCount = 1,
     .tooltip = "Freezes whatever is ringing inside the tank forever into a lush, non-fading ambient pad bed."},
    {.id = param::kSpringCrash, .name = "Spring Crash", .shortName = "Crash", .group = "Resonator",
     .min = 0.0, .max = 1.0, .defaultValue = 0.0, .stepCount = 1,
     .tooltip = "Physically strikes the spring coils or steel plate for classic surf, dub, and cinematic thunder splashes."},
    {.id = param::kTailBrightness, .name = "Tail Brightness", .shortName = "DampTilt", .group = "Resonator", .unit = "%",
     .min = -100.0, .max = 100.0, .defaultValue = 0.0, .engineScale = 0.01,
     .tooltip = "Negative values darken the reverb tail without vocal sibilance; positive values extend airy treble sparkle."},
    {.id = param::kOutputTrim, .name = "Output Trim", .shortName = "OutTrim", .group = "Output", .unit = "dB",
     .min = -24.0, .max = 24.0, .defaultValue = 0.0,
     .tooltip = "Final track output level trim (-24 to +24 dB) applied cleanly after Dry/Wet mix and Smart Level Match."},
}};

// Classification on plain ASCII, independent of the locale and safe for
// bytes above 0x7F (which are never letters or space here).
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool asciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when `needle` occurs in `hay`, ignoring ASCII letter case.
bool containsNoCase(std::string_view hay, std::string_view needle) {
    // An empty needle matches any text, so callers that search for labels have to rule out empty
    // ones themselves.
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    // Tries each start position at which the whole needle still fits; hay[i + k] therefore stays
    // in range.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && asciiLower(hay[i + k]) == asciiLower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// Small append-only text builder over a fixed buffer.
struct TextOut {
    // Not null-terminated; only the first len bytes are set, and formatPlainValueText adds the
    // terminator in the caller's buffer.
    char buf[96];
    std::size_t len = 0;

    void put(std::string_view s) {
        // Text that does not fit is cut without notice. len never exceeds 95, so the subtraction
        // cannot wrap below zero.
        const std::size_t n = std::min(s.size(), sizeof(buf) - 1 - len);
        std::memcpy(buf + len, s.data(), n);
        len += n;
    }
    // Fixed notation with `decimals` digits, optionally with a forced sign,
    // as printf's "%.Nf" / "%+.Nf" would print it in the "C" locale.
    void fixed(double v, int decimals, bool forceSign = false) {
        // to_chars writes a minus sign itself but never a plus. Zero gets a plus as well ("+0.0"),
        // while a small negative value that rounds to zero keeps its minus ("-0").
        if (forceSign && !std::signbit(v)) put("+");
        char tmp[64];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), v, std::chars_format::fixed, decimals);
        // If the digits do not fit in tmp, nothing is added; values already limited by the table
        // are far shorter than 64 characters.
        put(std::string_view(tmp, r.ec == std::errc{} ? static_cast<std::size_t>(r.ptr - tmp) : 0));
    }
};

}  // namespace

const ParamTable& getParameterMetadata() { return kMeta; }

double sanitizePlainValue(const ParamMeta& row, double plain) {
    // NaN and both infinities give the row's default instead of an end of the range.
    if (!std::isfinite(plain)) return row.defaultValue;
    double v = std::clamp(plain, row.min, row.max);
    // Rounding after the clamp cannot leave the range, because the stepped rows have whole-number
    // limits. Halves go away from zero, so 1.5 becomes 2.
    if (row.stepCount > 0) v = std::round(v);
    return v;
}

// Maps a normalised value to plain units; plainToNormalized is the inverse, apart from rounding to
// steps and floating-point error.
double normalizedToPlain(const ParamMeta& row, double n) {
    // Written as a negated comparison so that NaN is caught too. It ends up at row.min here, not
    // at the default that sanitizePlainValue would give.
    if (!(n > 0.0)) n = 0.0;  // negative or NaN
    if (n > 1.0) n = 1.0;
    if (row.stepCount > 0) {
        // Picks the nearest step. With stepCount 2, n = 0.3 gives 0.6, which rounds to step 1, and
        // n = 0.2 gives 0.4, which rounds to step 0.
        const double k = std::clamp(std::round(n * row.stepCount), 0.0, static_cast<double>(row.stepCount));
        return row.min + k;
    }
    // Example for the cutoff row (80..20000, skew 2.2): n = 0.5 becomes about 0.218, which gives
    // roughly 4415 Hz, where a linear range would give 10040 Hz.
    const double shaped = (row.skew == 1.0) ? n : std::pow(n, row.skew);
    return row.min + shaped * (row.max - row.min);
}

double plainToNormalized(const ParamMeta& row, double plain) {
    const double v = sanitizePlainValue(row, plain);
    // Steps are spread evenly over 0..1: with stepCount 2 the plain values 0, 1 and 2 give 0, 0.5
    // and 1, and normalizedToPlain turns each back into the same step.
    if (row.stepCount > 0) return std::clamp((v - row.min) / row.stepCount, 0.0, 1.0);
    // The lower bound on the divisor avoids a division by zero for a row whose min and max are
    // equal.
    const double t = std::clamp((v - row.min) / std::max(row.max - row.min, 1e-12), 0.0, 1.0);
    // Undoes the power curve of normalizedToPlain, so about 4415 Hz on the cutoff row returns to
    // 0.5.
    return (row.skew == 1.0) ? t : std::pow(t, 1.0 / row.skew);
}

// Returns the label of a step, or null for an id without labels. `value` counts steps from
// row.min. It is limited to the label range, so a bad index yields the first or last label instead
// of reading past an array or casting to an enumerator that does not exist. These upper limits
// must be kept in line with the stepCount of the matching rows.
const char* enumChoiceString(unsigned id, int value) {
    static const char* const kModes[] = {"Mode B: Pure Circuit", "Mode A1: 160-Stage Helical Spring",
                                         "Mode A2: 1024-Mode Steel Plate"};
    static const char* const kCircuits[] = {"1957 Broadcast Pentode + Nickel", "1964 American Dual-Triode + Steel",
                                            "1975 Diode-Bridge Chaos + Ferrite"};
    const int v = std::max(value, 0);
    switch (id) {
        case param::kRoutingMode: return kModes[std::min(v, 2)];
        case param::kCircuit: return kCircuits[std::min(v, 2)];
        case param::kEnvTarget:
        case param::kLfoTarget: return dsp::modTargetName(static_cast<dsp::ModTarget>(std::min(v, 5)));
        case param::kLfoShape: return dsp::lfoWaveformName(static_cast<dsp::LfoWaveform>(std::min(v, 4)));
        case param::kPreDelaySync: return dsp::preDelaySyncName(std::min(v, 8));
        case param::kLevelMatch:
        case param::kBypass:
        case param::kFreeze:
        case param::kSpringCrash: return v == 0 ? "Off" : "On";
        // These labels contain neither "Off" nor "On" as the other switches do, so
        // parseTextToPlain needs its separate on/off words to accept such input here.
        case param::kZeroLatency: return v == 0 ? "Linear-Phase HQ" : "Zero-Latency Live (0 smp)";
        default: return nullptr;
    }
}

// Writes at most size bytes including the terminator. An unknown id leaves an empty string, and a
// non-finite value is shown as the row's default.
void formatPlainValueText(unsigned id, double plain, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    if (id >= kNumParams) return;
    const ParamMeta& row = kMeta[id];
    const double v = sanitizePlainValue(row, plain);

    TextOut out;
    if (row.stepCount > 0) {
        // sanitizePlainValue has already rounded v, so the cast drops no fraction.
        const char* label = enumChoiceString(id, static_cast<int>(v - row.min));
        out.put(label != nullptr ? label : "0");
    } else {
        switch (id) {
            case param::kDrive: out.fixed(v, 1); out.put(" dB"); break;
            case param::kDecay: out.fixed(v, 2); out.put(" s"); break;
            case param::kCutoff:
                // The unit is chosen before rounding: 8500 gives "8.50 kHz", while 999.6 is still
                // below the limit and prints as "1000 Hz".
                if (v >= 1000.0) { out.fixed(v / 1000.0, 2); out.put(" kHz"); }
                else { out.fixed(v, 0); out.put(" Hz"); }
                break;
            case param::kLowCut: out.fixed(v, 0); out.put(" Hz"); break;
            case param::kEnvAttack:
            case param::kEnvRelease:
            case param::kPreDelay:
                // Only the release row reaches this limit, as its maximum is 2000 ms: 1500 gives
                // "1.50 s". Attack and pre-delay end at 250 ms.
                if (v >= 1000.0) { out.fixed(v / 1000.0, 2); out.put(" s"); }
                else { out.fixed(v, 1); out.put(" ms"); }
                break;
            case param::kLfoRate: out.fixed(v, 2); out.put(" Hz"); break;
            // This range runs through zero, so the sign is always shown: 3 gives "+3.0 dB".
            case param::kOutputTrim: out.fixed(v, 1, true); out.put(" dB"); break;
            case param::kEnvDepth:
            case param::kLfoDepth:
            // Also signed around zero. The value is already in percent, so no engine scale is
            // applied to the text.
            case param::kTailBrightness: out.fixed(v, 0, true); out.put(" %"); break;
            case param::kFeedback:
            case param::kMix:
            case param::kWidth: out.fixed(v, 0); out.put(" %"); break;
            // Continuous rows without a unit, such as iron or resonance, are printed as a bare
            // number with two decimals.
            default: out.fixed(v, 2); break;
        }
    }
    // Leaves room for the terminator; size is at least 1 here, so size - 1 cannot wrap.
    const std::size_t n = std::min(out.len, size - 1);
    std::memcpy(buf, out.buf, n);
    buf[n] = '\0';
}

// Turns typed text into a plain value. Stepped rows try labels first, then on/off words, then a
// number; continuous rows go straight to the number. When it returns false, `plain` is left as it
// was.
bool parseTextToPlain(unsigned id, const char* text, double& plain) {
    if (id >= kNumParams || text == nullptr) return false;
    const ParamMeta& row = kMeta[id];
    const std::string_view s(text);

    if (row.stepCount > 0) {
        // The longest label found anywhere in the text wins; ties go to the lowest value.
        int best = -1;
        std::size_t bestLen = 0;
        for (int d = 0; d <= row.stepCount; ++d) {
            const char* label = enumChoiceString(id, d);
            // A stepped row without labels would leave the loop here and still accept the words
            // and numbers below.
            if (label == nullptr) break;
            const std::string_view l(label);
            // Requiring a longer label than the best so far also excludes an empty one, which
            // containsNoCase would find in any text.
            if (l.size() > bestLen && containsNoCase(s, l)) {
                best = d;
                bestLen = l.size();
            }
        }
        if (best >= 0) {
            plain = row.min + best;
            return true;
        }
        // Reached only when no label matched. For example, "on" for the zero-latency switch
        // selects row.max, which is 1. The words are found anywhere in the text, not just as whole
        // words.
        if (containsNoCase(s, "on") || containsNoCase(s, "true")) {
            plain = row.max;
            return true;
        }
        if (containsNoCase(s, "off") || containsNoCase(s, "false")) {
            plain = row.min;
            return true;
        }
    }

    // A number in the "C" notation whatever the process locale, with an
    // optional sign and leading white space.
    std::size_t pos = 0;
    while (pos < s.size() && asciiSpace(s[pos])) ++pos;
    bool negate = false;
    // The sign is taken by hand because std::from_chars accepts a leading minus but not a plus,
    // and it does not skip white space.
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negate = (s[pos] == '-');
        ++pos;
    }
    double value = 0.0;
    const char* first = s.data() + pos;
    const char* last = s.data() + s.size();
    // Without this, from_chars would accept a second minus, and "--5" would be read as 5.
    if (first < last && (*first == '+' || *first == '-')) return false;
    // The general format also takes an exponent, so "8.5e3" is read as 8500. Text without a number
    // at this position, including an empty string, fails in the check below.
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars can read "inf" and "nan" as numbers, so a successful parse still needs the finite
    // test. A number too large for a double fails through ec.
    if (r.ec != std::errc{} || !std::isfinite(value)) return false;
    if (negate) value = -value;

    // r.ptr is the first character after the number; what follows the white space is taken as the
    // unit.
    std::size_t after = static_cast<std::size_t>(r.ptr - s.data());
    while (after < s.size() && asciiSpace(s[after])) ++after;
    const std::string_view unit = s.substr(after);
    if (!unit.empty()) {
        // Only the start of the unit is examined, and a unit with no meaning for this parameter is
        // ignored, so "6 dB" and "6" give the same drive.
        const char c = asciiLower(unit[0]);
        switch (id) {
            case param::kCutoff:
            case param::kLowCut:
            case param::kLfoRate:
                // Accepts both "8.5k" and "8.5 kHz" as 8500, which lets the kHz text from
                // formatPlainValueText be read back, to the precision shown.
                if (c == 'k') value *= 1000.0;
                break;
            case param::kEnvAttack:
            case param::kEnvRelease:
            case param::kPreDelay:
                // These rows are kept in ms, so "1.5 s" becomes 1500. The unit "ms" starts with
                // another letter and leaves the number alone.
                if (c == 's') value *= 1000.0;
                break;
            case param::kDecay:
                // Decay is kept in seconds, so "800 ms" becomes 0.8. Both letters are required; a
                // lone "m" changes nothing.
                if (unit.size() >= 2 && c == 'm' && asciiLower(unit[1]) == 's') value *= 0.001;
                break;
            default: break;
        }
    }
    // Runs after the unit has been applied, so the limits act on the final value. Numbers out of
    // range are accepted and limited: "99" for the drive gives 30. For a stepped row the number is
    // rounded to a step.
    plain = sanitizePlainValue(row, value);
    return true;
}

}  // namespace brunmoor::plugin
