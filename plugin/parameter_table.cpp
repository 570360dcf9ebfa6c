#include "plugin/parameter_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "dsp/brunmoor_params.h"

namespace brunmoor::plugin {

namespace {

const ParamTable kMeta = {{
    {0, "Routing Mode", "Mode", "Resonator", "mode", 0.0, 2.0, 2.0, 2, 0, 1.0,
     "Choose Pure Analog Drive & Iron (no reverb), Coiled Spring Tank, or Studio Steel Plate Reverb."},
    {1, "Preamp & Iron", "Circuit", "Circuit", "type", 0.0, 2.0, 0.0, 2, 0, 1.0,
     "Choose analog preamp & output transformer character: 1957 Tube/Nickel, 1964 Console Tube/Steel, or 1975 Diode/Ferrite."},
    {2, "Preamp Drive", "Drive", "Circuit", "dB", 0.0, 30.0, 7.5, 0, 0, 1.0,
     "Adds warm vocal presence, drum punch, or harmonic grit by driving the analog tube or diode preamp harder."},
    {3, "Transformer Iron", "Iron", "Circuit", "", 0.1, 1.5, 0.48, 0, 0, 1.0,
     "Thickens low-end weight and smooths harsh transients on drums, bass, or mix bus through output transformer saturation."},
    {4, "Plate Shimmer", "Shimmer", "Resonator", "", 0.0, 120.0, 22.0, 0, 0, 1.0,
     "Blooms airy upper harmonics naturally the harder you play, like expressive strikes rippling across thin studio steel."},
    {5, "Reverb Decay", "Decay", "Resonator", "s", 0.3, 10.0, 3.2, 0, 0, 1.35,
     "Sets how long the spring or steel plate tail rings out, from tight 0.3 s room slap to lush 10 s cinematic sustain."},
    {6, "Reverb Tone Cutoff", "Cutoff", "Filter", "Hz", 80.0, 20000.0, 5800.0, 0, 0, 2.2,
     "Shapes the brightness of the reverb tail and feedback—roll down for vintage warmth or open to 20 kHz for studio air."},
    {7, "Filter Resonance", "Reso", "Filter", "", 0.0, 1.12, 0.2, 0, 0, 1.0,
     "Accents frequencies around the Cutoff for expressive sweeps; above 0.96 it sings smoothly like an analog synth filter."},
    {8, "Filter Shape Morph", "Morph", "Filter", "", 0.0, 1.0, 0.0, 0, 0, 1.0,
     "Smoothly morphs the tone filter from warm Low-Pass (0.00) to focused Band-Pass (0.50) to airy High-Pass (1.00)."},
    {9, "Tank Feedback", "Feedback", "Resonator", "%", 0.0, 150.0, 15.0, 0, 0, 1.0,
     "Extends reverb density and sustain; push past 100% for warm, musical analog self-oscillation swells."},
    {10, "Wet Low-Cut", "LowCut", "Filter", "Hz", 20.0, 600.0, 110.0, 0, 0, 1.7,
     "Trims low-end mud from the reverb only so kick, bass, and vocal fundamentals stay tight and clear."},
    {11, "Dry / Wet Mix", "Mix", "Output", "%", 0.0, 100.0, 38.0, 0, 0, 1.0,
     "Blends dry track and processed sound (engage Mix Lock in the top bar to keep this fixed while browsing presets)."},
    {12, "Smart Level Match", "LevelMtch", "Output", "", 0.0, 1.0, 1.0, 1, 0, 1.0,
     "Automatically matches output loudness to your dry input so warmer drive does not trick your ears with extra volume."},
    {13, "Zero-Latency Live", "Live0Lat", "Output", "", 0.0, 1.0, 0.0, 1, 0, 1.0,
     "Eliminates plugin latency (0 ms) when recording vocals, guitars, or synths live through ORVALIS."},
    {14, "Master Bypass", "Bypass", "Output", "", 0.0, 1.0, 0.0, 1, 1, 1.0,
     "Click-free time-aligned master bypass for honest A/B comparison against your raw dry track."},
    {15, "Env Attack", "EnvAtk", "Modulation", "ms", 1.0, 250.0, 14.0, 0, 0, 1.8,
     "How fast dynamic modulation reacts to your playing (fast 1-10 ms catches drum hits; 50+ ms creates smooth swells)."},
    {16, "Env Release", "EnvRel", "Modulation", "ms", 10.0, 2000.0, 240.0, 0, 0, 1.8,
     "How smoothly modulation recovers after each phrase (250-400 ms is ideal for natural vocal reverb ducking)."},
    {17, "Env Mod Depth", "EnvDepth", "Modulation", "%", -100.0, 100.0, 0.0, 0, 0, 1.0,
     "Dynamic modulation amount: select Wet Duck and turn negative (-45% to -65%) to duck reverb cleanly while singing."},
    {18, "Env Mod Target", "EnvDest", "Modulation", "dest", 0.0, 5.0, 0.0, 5, 0, 1.0,
     "Selects which parameter reacts dynamically to your input loudness (including Wet-Only Vocal Ducking)."},
    {19, "LFO Speed", "LfoRate", "Modulation", "Hz", 0.05, 20.0, 0.45, 0, 0, 2.1,
     "Sets continuous modulation speed from slow breathing chorus drift (0.05 Hz) to fast vibrato textures (20 Hz)."},
    {20, "LFO Wave Shape", "LfoWave", "Modulation", "wave", 0.0, 4.0, 0.0, 4, 0, 1.0,
     "Selects Sine, Triangle, Saw Ramp, Smooth Sample & Hold, or non-looping Organic Analog Drift."},
    {21, "LFO Mod Depth", "LfoDepth", "Modulation", "%", -100.0, 100.0, 0.0, 0, 0, 1.0,
     "Controls how far the LFO sweeps your chosen target knob around its current setting."},
    {22, "LFO Mod Target", "LfoDest", "Modulation", "dest", 0.0, 5.0, 0.0, 5, 0, 1.0,
     "Selects which parameter receives continuous LFO motion."},
    {23, "Reverb Pre-Delay", "PreDly", "Resonator", "ms", 0.0, 250.0, 0.0, 0, 0, 1.5,
     "Adds a short gap before reverb onset (0-250 ms manual, up to 1,000 ms BPM-synced) so vocals and snares stay upfront."},
    {24, "Pre-Delay Sync", "Sync", "Resonator", "div", 0.0, 8.0, 0.0, 8, 0, 1.0,
     "Locks Pre-Delay to DAW song tempo (Manual ms, 1/64, 1/32, 1/16T, 1/16, 1/8T, 1/8, 1/8D, 1/4)."},
    {25, "Stereo Width", "Width", "Output", "%", 0.0, 160.0, 100.0, 0, 0, 1.0,
     "Controls wet stereo spread (0% Mono .. 100% Stereo .. 160% Wide) while keeping bass centered and mono-safe."},
    {26, "Infinite Freeze", "Freeze", "Resonator", "", 0.0, 1.0, 0.0, 1, 0, 1.0,
     "Freezes whatever is ringing inside the tank forever into a lush, non-fading ambient pad bed."},
    {27, "Spring Crash", "Crash", "Resonator", "", 0.0, 1.0, 0.0, 1, 0, 1.0,
     "Physically strikes the spring coils or steel plate for classic surf, dub, and cinematic thunder splashes."},
    {28, "Tail Brightness", "DampTilt", "Resonator", "%", -100.0, 100.0, 0.0, 0, 0, 1.0,
     "Negative values darken the reverb tail without vocal sibilance; positive values extend airy treble sparkle."},
    {29, "Output Trim", "OutTrim", "Output", "dB", -24.0, 24.0, 0.0, 0, 0, 1.0,
     "Final track output level trim (-24 to +24 dB) applied cleanly after Dry/Wet mix and Smart Level Match."},
}};

// Classification on plain ASCII, independent of the locale and safe for
// bytes above 0x7F (which are never letters or space here).
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool asciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when `needle` occurs in `hay`, ignoring ASCII letter case.
bool containsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && asciiLower(hay[i + k]) == asciiLower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// Small append-only text builder over a fixed buffer.
struct TextOut {
    char buf[96];
    std::size_t len = 0;

    void put(std::string_view s) {
        const std::size_t n = std::min(s.size(), sizeof(buf) - 1 - len);
        std::memcpy(buf + len, s.data(), n);
        len += n;
    }
    // Fixed notation with `decimals` digits, optionally with a forced sign,
    // as printf's "%.Nf" / "%+.Nf" would print it in the "C" locale.
    void fixed(double v, int decimals, bool forceSign = false) {
        if (forceSign && !std::signbit(v)) put("+");
        char tmp[64];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), v, std::chars_format::fixed, decimals);
        put(std::string_view(tmp, r.ec == std::errc{} ? static_cast<std::size_t>(r.ptr - tmp) : 0));
    }
};

}  // namespace

const ParamTable& getParameterMetadata() { return kMeta; }

double sanitizePlainValue(const ParamMeta& row, double plain) {
    if (!std::isfinite(plain)) return row.defaultValue;
    double v = std::clamp(plain, row.min, row.max);
    if (row.stepCount > 0) v = std::round(v);
    return v;
}

double normalizedToPlain(const ParamMeta& row, double n) {
    if (!(n > 0.0)) n = 0.0;  // negative or NaN
    if (n > 1.0) n = 1.0;
    if (row.stepCount > 0) {
        const double k = std::clamp(std::round(n * row.stepCount), 0.0, static_cast<double>(row.stepCount));
        return row.min + k;
    }
    const double shaped = (row.skew == 1.0) ? n : std::pow(n, row.skew);
    return row.min + shaped * (row.max - row.min);
}

double plainToNormalized(const ParamMeta& row, double plain) {
    const double v = sanitizePlainValue(row, plain);
    if (row.stepCount > 0) return std::clamp((v - row.min) / row.stepCount, 0.0, 1.0);
    const double t = std::clamp((v - row.min) / std::max(row.max - row.min, 1e-12), 0.0, 1.0);
    return (row.skew == 1.0) ? t : std::pow(t, 1.0 / row.skew);
}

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
        case param::kZeroLatency: return v == 0 ? "Linear-Phase HQ" : "Zero-Latency Live (0 smp)";
        default: return nullptr;
    }
}

void formatPlainValueText(unsigned id, double plain, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    if (id >= kNumParams) return;
    const ParamMeta& row = kMeta[id];
    const double v = sanitizePlainValue(row, plain);

    TextOut out;
    if (row.stepCount > 0) {
        const char* label = enumChoiceString(id, static_cast<int>(v - row.min));
        out.put(label != nullptr ? label : "0");
    } else {
        switch (id) {
            case param::kDrive: out.fixed(v, 1); out.put(" dB"); break;
            case param::kDecay: out.fixed(v, 2); out.put(" s"); break;
            case param::kCutoff:
                if (v >= 1000.0) { out.fixed(v / 1000.0, 2); out.put(" kHz"); }
                else { out.fixed(v, 0); out.put(" Hz"); }
                break;
            case param::kLowCut: out.fixed(v, 0); out.put(" Hz"); break;
            case param::kEnvAttack:
            case param::kEnvRelease:
            case param::kPreDelay:
                if (v >= 1000.0) { out.fixed(v / 1000.0, 2); out.put(" s"); }
                else { out.fixed(v, 1); out.put(" ms"); }
                break;
            case param::kLfoRate: out.fixed(v, 2); out.put(" Hz"); break;
            case param::kOutputTrim: out.fixed(v, 1, true); out.put(" dB"); break;
            case param::kEnvDepth:
            case param::kLfoDepth:
            case param::kTailBrightness: out.fixed(v, 0, true); out.put(" %"); break;
            case param::kFeedback:
            case param::kMix:
            case param::kWidth: out.fixed(v, 0); out.put(" %"); break;
            default: out.fixed(v, 2); break;
        }
    }
    const std::size_t n = std::min(out.len, size - 1);
    std::memcpy(buf, out.buf, n);
    buf[n] = '\0';
}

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
            if (label == nullptr) break;
            const std::string_view l(label);
            if (l.size() > bestLen && containsNoCase(s, l)) {
                best = d;
                bestLen = l.size();
            }
        }
        if (best >= 0) {
            plain = row.min + best;
            return true;
        }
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
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negate = (s[pos] == '-');
        ++pos;
    }
    double value = 0.0;
    const char* first = s.data() + pos;
    const char* last = s.data() + s.size();
    if (first < last && (*first == '+' || *first == '-')) return false;
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec != std::errc{} || !std::isfinite(value)) return false;
    if (negate) value = -value;

    std::size_t after = static_cast<std::size_t>(r.ptr - s.data());
    while (after < s.size() && asciiSpace(s[after])) ++after;
    const std::string_view unit = s.substr(after);
    if (!unit.empty()) {
        const char c = asciiLower(unit[0]);
        switch (id) {
            case param::kCutoff:
            case param::kLowCut:
            case param::kLfoRate:
                if (c == 'k') value *= 1000.0;
                break;
            case param::kEnvAttack:
            case param::kEnvRelease:
            case param::kPreDelay:
                if (c == 's') value *= 1000.0;
                break;
            case param::kDecay:
                if (unit.size() >= 2 && c == 'm' && asciiLower(unit[1]) == 's') value *= 0.001;
                break;
            default: break;
        }
    }
    plain = sanitizePlainValue(row, value);
    return true;
}

}  // namespace brunmoor::plugin
