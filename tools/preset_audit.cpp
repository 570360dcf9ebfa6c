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
constexpr double kSignalSeconds = 2.0;
constexpr double kSignalTailSeconds = 0.5;
constexpr double kBurstSeconds = 0.3;
constexpr double kDecayTailSeconds = 9.0;
constexpr std::size_t kSettleSamples = 24000;  // 0.5 s
constexpr double kClickSeconds = 0.5;
// Tail centroid of a neutral plate (the default set): the yardstick for dark and bright.
constexpr double kTypicalTailCentroidHz = 400.0;
// Two presets closer than this on the four-signal measure sound alike to a listener.
constexpr double kDistinctDb = 1.0;
// A spring chirp is heard when its sweep lasts long enough to be told from a
// click and its front stands out of the tail that follows it.
constexpr double kAudibleChirpMs = 10.0;
constexpr double kAudibleChirpDb = 5.0;

struct Result {
    double rmsDb[kSignalCount] = {};
    double meanRmsDb = 0.0;
    double minRmsDb = 0.0;
    double peakDb = kFloorDb;         // anywhere, any signal
    double settledPeakDb = kFloorDb;  // drums once level match has settled
    Spectrum pink;
    double t60 = 0.0;
    double tailCentroidHz = 0.0;  // of the first second after the burst
    double padModDb = 0.0;
    double lfoPulseDb = 0.0;  // the pad's pulsing at the LFO rate
    ChirpMeasure chirp;       // springs only
    SoundProfile profile;
    int nearest = -1;
    double nearestDist = 0.0;
};

bool mentions(const FactoryPreset& p, const char* word) {
    const auto has = [&](const char* s) {
        const std::size_t n = std::strlen(word);
        for (const char* c = s; *c; ++c)
            if (strncasecmp(c, word, n) == 0) return true;
        return false;
    };
    return has(p.name) || has(p.tags);
}

// Whole words of the name, so that "air" does not match "chair".
bool namesWord(const FactoryPreset& p, const char* word) {
    const std::size_t n = std::strlen(word);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (const char* c = p.name; *c; ++c) {
        if (strncasecmp(c, word, n) != 0) continue;
        if ((c == p.name || !isLetter(c[-1])) && !isLetter(c[n])) return true;
    }
    return false;
}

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
    const double tail = r.t60 < 0.0 ? 99.0 : r.t60;
    if (r.minRmsDb < -60.0) f += " SILENT";
    if (r.settledPeakDb > 0.0) f += " CLIP";
    else if (r.peakDb > 0.0) f += " over";
    if (r.nearestDist < kNearIdenticalDb) f += " NEAR";
    else if (r.nearestDist < kDistinctDb) f += " near";
    // Brightness of a reverb is that of its tail; a pure circuit's that of its output.
    const double tone = reverb ? r.tailCentroidHz / kTypicalTailCentroidHz : r.pink.centroidHz / inputCentroid;
    if (mentions(p, "dark") && tone > 0.8) f += " not-dark";
    const bool bright = mentions(p, "bright") || mentions(p, "crystalline") || mentions(p, "highpass") ||
                        namesWord(p, "air") || namesWord(p, "crisp") || namesWord(p, "glass");
    if (bright && tone < 1.25) f += " not-bright";
    if (reverb && (mentions(p, "short") || mentions(p, "tight") || mentions(p, "slap")) && tail > 1.5)
        f += " not-short";
    if (reverb && (mentions(p, "long") || mentions(p, "infinite") || mentions(p, "cathedral") ||
                   mentions(p, "endless")) && tail < 4.0)
        f += " not-long";
    if ((mentions(p, "tremolo") || mentions(p, "saw-gate") || mentions(p, "rhythmic")) && r.lfoPulseDb < 3.0)
        f += " no-pulse";
    if (mentions(p, "gated") && tail > 1.0) f += " not-gated";
    if (mentions(p, "self-osc") && r.t60 >= 0.0 && r.t60 < 6.0) f += " no-self-osc";
    if (p.params.topology == kRoutingSpring &&
        (mentions(p, "drip") || mentions(p, "dispersive") || mentions(p, "chirp")) &&
        (r.chirp.sweepMs < kAudibleChirpMs || r.chirp.prominenceDb < kAudibleChirpDb))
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

    std::vector<StereoBuffer> inputs;
    for (Signal s : kAllSignals) inputs.push_back(makeSignal(s, kFs, kSignalSeconds, kSignalTailSeconds));
    const StereoBuffer burst = makeSignal(Signal::PinkNoise, kFs, kBurstSeconds, kDecayTailSeconds);
    const StereoBuffer click = makeClick(kFs, kClickSeconds);
    const std::size_t active = static_cast<std::size_t>(kSignalSeconds * kFs);
    const double inputCentroid = spectrum(inputs[2], kFs, 0, active).centroidHz;

    std::vector<Result> results(rows.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        auto engine = BrunmoorEngine::tryCreate(kFs);
        if (!engine) return;
        for (std::size_t k; (k = next.fetch_add(1)) < rows.size();) {
            const BrunmoorParams& p = presets[static_cast<std::size_t>(rows[k])].params;
            Result& r = results[k];
            r.minRmsDb = 1e9;
            for (int s = 0; s < kSignalCount; ++s) {
                loadPreset(*engine, p);
                const StereoBuffer out = render(*engine, inputs[static_cast<std::size_t>(s)]);
                r.rmsDb[s] = rmsDb(out, 0, active);
                r.meanRmsDb += r.rmsDb[s] / kSignalCount;
                r.minRmsDb = std::min(r.minRmsDb, r.rmsDb[s]);
                r.peakDb = std::max(r.peakDb, peakDb(out));
                if (!allFinite(out)) r.peakDb = 1e9;
                const Signal signal = kAllSignals[static_cast<std::size_t>(s)];
                if (signal == Signal::PinkNoise) r.pink = spectrum(out, kFs, 0, active);
                if (signal == Signal::Drums) r.settledPeakDb = peakDb(out, kSettleSamples, active);
                if (signal == Signal::Pad) {
                    const StereoBuffer& in = inputs[static_cast<std::size_t>(s)];
                    const std::size_t delay = p.zeroLatencyLiveMode ? 0 : static_cast<std::size_t>(engine->latencySamples());
                    const std::size_t from = static_cast<std::size_t>(0.5 * kFs);
                    r.padModDb = modulationDepthDb(out, in, kFs, from, active, delay);
                    r.lfoPulseDb = pulseAtRateDb(out, in, kFs, from, active, delay, p.lfoRateHz);
                }
                appendToProfile(r.profile, out, kFs);
            }
            loadPreset(*engine, p);
            const StereoBuffer tail = render(*engine, burst);
            const std::size_t burstEnd = static_cast<std::size_t>(kBurstSeconds * kFs);
            r.t60 = t60Seconds(tail, kFs, burstEnd);
            r.tailCentroidHz = spectrum(tail, kFs, burstEnd, burstEnd + static_cast<std::size_t>(kFs)).centroidHz;
            if (p.topology == kRoutingSpring) {
                loadPreset(*engine, p);
                const StereoBuffer out = render(*engine, click);
                const std::size_t delay = p.zeroLatencyLiveMode ? 0 : static_cast<std::size_t>(engine->latencySamples());
                r.chirp = chirpAfterClick(out, kFs, delay);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, rows.size()); ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();

    for (std::size_t a = 0; a < rows.size(); ++a) {
        results[a].nearestDist = 1e9;
        for (std::size_t b = 0; b < rows.size(); ++b) {
            if (a == b) continue;
            const double d = profileDistance(results[a].profile, results[b].profile);
            if (d < results[a].nearestDist) {
                results[a].nearestDist = d;
                results[a].nearest = rows[b];
            }
        }
    }

    std::printf("Input: 0 dBFS peak, %.1f s per signal at %.0f Hz; pink-noise input centroid %.0f Hz.\n",
                kSignalSeconds, kFs, inputCentroid);
    std::printf("rms = mean over drums/pad/pink/vocal (dBFS); centroid and bands (dB re total) of the pink output;\n"
                "pkD = drums peak after 0.5 s (level match settled); CLIP: pkD > 0 dBFS, over: an onset peak > 0 dBFS;\n"
                "tailC = centroid of the first second after the burst; T60 after a %.1f s pink burst ('>t': still ringing); mod = spread of the pad's out/in level (dB),\n"
                "lfo = its peak-to-peak swing at the LFO rate (dB); chirp = how much later a click's 500 Hz arrives than its\n"
                "top (ms) and how far that front stands out of the tail after it (dB), springs only.\n\n",
                kBurstSeconds);
    std::printf("%-3s %-44s %6s %6s %6s %6s %6s %5s %5s %5s %5s %5s %6s %5s %4s %10s %4s %5s  flags\n", "row", "name",
                "rms", "peak", "pkD", "cntrd", "tailC", kReportBandNames[0], kReportBandNames[1], kReportBandNames[2],
                kReportBandNames[3], kReportBandNames[4], "T60", "mod", "lfo", "chirp", "near", "dist");
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FactoryPreset& p = presets[static_cast<std::size_t>(rows[k])];
        const Result& r = results[k];
        std::printf("%-3d %-44.44s %6.1f %6.2f %6.2f %6.0f %6.0f", rows[k], p.name, r.meanRmsDb, r.peakDb, r.settledPeakDb,
                    r.pink.centroidHz, r.tailCentroidHz);
        for (double v : r.pink.reportDb) std::printf(" %5.1f", v);
        char chirp[24] = "-";
        if (p.params.topology == kRoutingSpring)
            std::snprintf(chirp, sizeof chirp, "%.0f/%.1f", r.chirp.sweepMs, r.chirp.prominenceDb);
        std::printf(" %6s %5.1f %4.1f %10s %4d %5.2f %s\n", fmtT60(r.t60).c_str(), r.padModDb, r.lfoPulseDb, chirp,
                    r.nearest, r.nearestDist, expectationFlags(p, r, inputCentroid).c_str());
    }
    return 0;
}
