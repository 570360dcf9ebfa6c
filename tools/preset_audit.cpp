// Listens to every factory preset at 48 kHz and prints what it does to four
// synthetic signals (drums, saw pad, pink noise, vocal), each at 0 dBFS peak:
// output level and peak (on drums once level match has settled), the tonal
// balance of the pink-noise output, the reverberation time after a pink-noise
// burst, how much a steady pad comes out pulsing (overall and at the LFO's
// rate), how plainly a spring's dispersive chirp follows a click, and the
// nearest other preset by sound. Flags mark presets that
// are silent, clip, sound like another one, or do not match their name and
// tags.
//
//     preset_audit [--threads N] [row ...]     rows are 0-based; default all

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

constexpr double kFs = 48000.0;
// Tail centroid of a neutral plate (the default set): the yardstick for dark and bright.
constexpr double kTypicalTailCentroidHz = 400.0;

struct Result {
    Listening l;
    double meanRmsDb = 0.0;
    double minRmsDb = 0.0;
    int nearest = -1;
    double nearestDist = 0.0;
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `word` as a whole word of `text`, without case, so that "air" does not
// match "chair" nor "short" "Shortwave".
bool hasWord(const char* text, const char* word) {
    const std::size_t n = std::strlen(word);
    for (const char* c = text; *c; ++c) {
        if (strncasecmp(c, word, n) != 0) continue;
        if ((c == text || !isLetter(c[-1])) && !isLetter(c[n])) return true;
    }
    return false;
}

bool mentions(const FactoryPreset& p, const char* word) { return hasWord(p.name, word) || hasWord(p.tags, word); }

std::string fmtT60(double t) {
    char buf[16];
    if (t < 0.0)
        std::snprintf(buf, sizeof buf, ">%.0f", -t);
    else if (t == 0.0)
        std::snprintf(buf, sizeof buf, "-");
    else
        std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

// What the name and tags promise, checked against the measures.
std::string expectationFlags(const FactoryPreset& p, const Result& r, double inputCentroid) {
    std::string f;
    const bool reverb = p.params.topology != kRoutingPureCircuit;
    const Listening& l = r.l;
    const double tail = l.t60 < 0.0 ? 99.0 : l.t60;
    if (r.minRmsDb < -60.0) f += " SILENT";
    if (l.settledDrumsPeakDb > 0.0) f += " CLIP";
    else if (l.peakDb > 0.0) f += " over";
    if (r.nearestDist < kNearIdenticalDb) f += " NEAR";
    else if (r.nearestDist < kDistinctPresetsDb) f += " near";
    // Brightness of a reverb is that of its tail; a pure circuit's that of its output.
    const double tone = reverb ? l.tailCentroidHz / kTypicalTailCentroidHz : l.pink.centroidHz / inputCentroid;
    if (mentions(p, "dark") && tone > kDarkTailRatio) f += " not-dark";
    const bool bright = mentions(p, "bright") || mentions(p, "crystalline") || mentions(p, "highpass") ||
                        hasWord(p.name, "air") || hasWord(p.name, "crisp") || hasWord(p.name, "glass");
    if (bright && tone < kBrightTailRatio) f += " not-bright";
    if (reverb && (mentions(p, "short") || mentions(p, "tight") || mentions(p, "slap")) && tail > 1.5)
        f += " not-short";
    if (reverb && (mentions(p, "long") || mentions(p, "infinite") || mentions(p, "cathedral") ||
                   mentions(p, "endless")) && tail < 4.0)
        f += " not-long";
    if ((mentions(p, "tremolo") || mentions(p, "saw-gate") || mentions(p, "rhythmic")) && l.lfoPulseDb < kAudiblePulseDb)
        f += " no-pulse";
    if (mentions(p, "gated") && tail > 1.0) f += " not-gated";
    if (mentions(p, "self-osc") && l.t60 >= 0.0 && l.t60 < kSelfOscillationT60) f += " no-self-osc";
    if (p.params.topology == kRoutingSpring &&
        (mentions(p, "drip") || mentions(p, "dispersive") || mentions(p, "chirp")) &&
        (l.chirp.sweepMs < kAudibleChirpMs || l.chirp.prominenceDb < kAudibleChirpDb))
        f += " no-chirp";
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const auto& presets = getFactoryPresets();
    std::vector<int> rows;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        int v = 0;
        if (a == "--threads" && i + 1 < argc) {
            const std::string_view t = argv[++i];
            if (std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc{} && v > 0)
                threads = static_cast<unsigned>(v);
            continue;
        }
        if (std::from_chars(a.data(), a.data() + a.size(), v).ec != std::errc{} || v < 0 ||
            v >= kFactoryPresetCount) {
            std::fprintf(stderr, "usage: preset_audit [--threads N] [row 0..71 ...]\n");
            return 2;
        }
        rows.push_back(v);
    }
    if (rows.empty())
        for (int i = 0; i < kFactoryPresetCount; ++i) rows.push_back(i);

    const ListeningInputs inputs = makeListeningInputs(kFs);
    const double inputCentroid = spectrum(inputs.signals[2], kFs, 0, inputs.activeSamples).centroidHz;

    std::vector<Result> results(rows.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        auto engine = BrunmoorEngine::tryCreate(kFs);
        if (!engine) return;
        for (std::size_t k; (k = next.fetch_add(1)) < rows.size();) {
            Result& r = results[k];
            r.l = listen(*engine, presets[static_cast<std::size_t>(rows[k])].params, inputs);
            if (!r.l.finite) r.l.peakDb = 1e9;
            r.minRmsDb = *std::min_element(r.l.rmsDb.begin(), r.l.rmsDb.end());
            for (double v : r.l.rmsDb) r.meanRmsDb += v / kSignalCount;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, rows.size()); ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();

    for (std::size_t a = 0; a < rows.size(); ++a) {
        results[a].nearestDist = 1e9;
        for (std::size_t b = 0; b < rows.size(); ++b) {
            if (a == b) continue;
            const double d = profileDistance(results[a].l.profile, results[b].l.profile);
            if (d < results[a].nearestDist) {
                results[a].nearestDist = d;
                results[a].nearest = rows[b];
            }
        }
    }

    std::printf("Input: 0 dBFS peak, %.1f s per signal at %.0f Hz; pink-noise input centroid %.0f Hz.\n",
                static_cast<double>(inputs.activeSamples) / kFs, kFs, inputCentroid);
    std::printf("rms = mean over drums/pad/pink/vocal (dBFS); centroid and bands (dB re total) of the pink output;\n"
                "pkD = drums peak after 0.5 s (level match settled); CLIP: pkD > 0 dBFS, over: an onset peak > 0 dBFS;\n"
                "tailC = centroid of the first second after the burst; T60 after a %.1f s pink burst ('>t': still ringing); mod = spread of the pad's out/in level (dB),\n"
                "lfo = its peak-to-peak swing at the LFO rate (dB); chirp = how much later a click's 500 Hz arrives than its\n"
                "top (ms) and how far that front stands out of the tail after it (dB), springs only.\n\n",
                static_cast<double>(inputs.burstSamples) / kFs);
    std::printf("%-3s %-44s %6s %6s %6s %6s %6s %5s %5s %5s %5s %5s %6s %5s %4s %10s %4s %5s  flags\n", "row", "name",
                "rms", "peak", "pkD", "cntrd", "tailC", kReportBandNames[0], kReportBandNames[1], kReportBandNames[2],
                kReportBandNames[3], kReportBandNames[4], "T60", "mod", "lfo", "chirp", "near", "dist");
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FactoryPreset& p = presets[static_cast<std::size_t>(rows[k])];
        const Result& r = results[k];
        const Listening& l = r.l;
        std::printf("%-3d %-44.44s %6.1f %6.2f %6.2f %6.0f %6.0f", rows[k], p.name, r.meanRmsDb, l.peakDb,
                    l.settledDrumsPeakDb, l.pink.centroidHz, l.tailCentroidHz);
        for (double v : l.pink.reportDb) std::printf(" %5.1f", v);
        char chirp[24] = "-";
        if (p.params.topology == kRoutingSpring)
            std::snprintf(chirp, sizeof chirp, "%.0f/%.1f", l.chirp.sweepMs, l.chirp.prominenceDb);
        std::printf(" %6s %5.1f %4.1f %10s %4d %5.2f %s\n", fmtT60(l.t60).c_str(), l.padModulationDb, l.lfoPulseDb, chirp,
                    r.nearest, r.nearestDist, expectationFlags(p, r, inputCentroid).c_str());
    }
    return 0;
}
