/*
 * Renders a repeatable stereo test signal through the engine for each entry of a fixed settings
 * table, and measures in decibels how far two such renders differ. render() builds the signal,
 * starts a fresh engine, processes warm-up and recorded stretch in one pass and keeps only the
 * tail. encodeReferences() and decodeReferences() turn a list of recordings into one byte string
 * and back. Recordings carry no label, so the order of cases() is what ties each one to its
 * settings.
 */
#include "tools/difference_bar/difference_bar.h"
#include "tools/white_noise.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/brunmoor_params.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace difference_bar {

namespace dsp = brunmoor::dsp;

namespace {

// Header and samples are copied to and from memory as they stand, with no byte swapping.
static_assert(std::endian::native == std::endian::little, "the reference file is little endian");

// Not null-terminated, so each use passes sizeof kMagic.
constexpr char kMagic[8] = {'O', 'R', 'V', 'D', 'B', 'A', 'R', '1'};
constexpr int kBlock = 512;

using Noise = orvalis_tools::WhiteNoise;

// A logarithmic sine sweep 40 Hz -> 8 kHz over the whole render, with bursts
// of noise (30 ms in every 100 ms) on top; the channels differ in seed and
// sweep phase so the stereo paths are not fed the same signal.
std::vector<float> input(double rate, int frames, std::uint32_t seed, double phase) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    Noise noise(seed);
    // The sweep is stretched over the total length, so changing the warm-up or the recorded length
    // alters every sample after the start and invalidates stored references.
    const double seconds = frames / rate;
    const double f0 = 40.0, k = std::log(8000.0 / f0);
    const int burstPeriod = static_cast<int>(0.1 * rate), burstLength = static_cast<int>(0.03 * rate);
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        // The integral of f0 * exp(k * t / seconds), which keeps the phase continuous as the
        // frequency rises; at t = seconds the frequency is 40 * 200 = 8000 Hz.
        const double sweep = std::sin(phase + 2.0 * std::numbers::pi * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0));
        // Drawn on every frame, also between bursts, so the noise value depends on the frame index
        // alone and not on the burst lengths.
        const double n = noise.next();
        const double burst = (i % burstPeriod) < burstLength ? 0.35 * n : 0.0;
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.4 * sweep + burst);
    }
    return x;
}

double sumSquares(const std::vector<float>& a) {
    double s = 0.0;
    for (float v : a) s += static_cast<double>(v) * v;
    return s;
}

}  // namespace

// Built once, on the first call. The rate varies fastest: plate, triode, 30 dB, 48000 sits at 2 *
// 18 + 1 * 6 + 1 * 3 + 1 = 46 of 54. Reordering or inserting entries makes an existing reference
// file mismatch.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = [] {
        std::vector<Case> t;
        for (int routing : {dsp::kRoutingPureCircuit, dsp::kRoutingSpring, dsp::kRoutingPlate})
            for (int circuit : {dsp::kCircuitPentode, dsp::kCircuitTriode, dsp::kCircuitDiodeBridge})
                for (double drive : {7.5, 30.0})
                    for (double rate : {44100.0, 48000.0, 96000.0}) t.push_back({routing, circuit, drive, rate});
        return t;
    }();
    return table;
}

// The routing and circuit values index the name arrays directly, so they must stay within 0 to 2
// and in the order of the names.
std::string caseName(const Case& c) {
    static constexpr const char* kRoutingNames[] = {"pure", "spring", "plate"};
    static constexpr const char* kCircuitNames[] = {"pentode", "triode", "diode"};
    char drive[16];
    // to_chars writes no terminator; the returned end pointer bounds the string.
    const auto end = std::to_chars(drive, drive + sizeof drive, c.driveDb, std::chars_format::fixed, 1).ptr;
    return std::string(kRoutingNames[c.routing]) + "/" + kCircuitNames[c.circuit] + "/" + std::string(drive, end) + "dB/" +
           std::to_string(static_cast<int>(c.rate));
}

Recording render(const Case& c, bool inputNudge) {
    const int warmUp = static_cast<int>(std::lround(kWarmUpSeconds * c.rate));
    const int frames = warmUp + kRecordedFrames;
    std::vector<float> inL = input(c.rate, frames, 0x2545F491u, 0.0);
    std::vector<float> inR = input(c.rate, frames, 0x9E3779B9u, 1.3);
    if (inputNudge) {
        // At 48 kHz the warm-up is 16800 frames, so this is frame 2100.
        float& x = inL[static_cast<std::size_t>(warmUp / 8)];
        x = std::nextafter(x, std::numeric_limits<float>::infinity());
    }

    Recording out;
    auto engine = dsp::BrunmoorEngine::tryCreate(c.rate);
    // The empty recording differs in size from a full one, which differenceDb() reports as 400.
    if (!engine) return out;
    dsp::BrunmoorParams p;
    p.topology = c.routing;
    p.driveCircuit = c.circuit;
    p.tubeDriveDb = c.driveDb;
    engine->applyParams(p, true);
    engine->reset();

    std::vector<float> outL(static_cast<std::size_t>(frames)), outR(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; i += kBlock) {
        // The last block is shorter: 18848 frames at 48 kHz make 36 full blocks and one of 416.
        const int n = std::min(kBlock, frames - i);
        engine->processBlock(&inL[static_cast<std::size_t>(i)], &inR[static_cast<std::size_t>(i)],
                             &outL[static_cast<std::size_t>(i)], &outR[static_cast<std::size_t>(i)], n);
    }
    out.l.assign(outL.begin() + warmUp, outL.end());
    out.r.assign(outR.begin() + warmUp, outR.end());
    return out;
}

double differenceDb(const Recording& a, const Recording& b) {
    if (a.l.size() != b.l.size() || a.r.size() != b.r.size()) return 400.0;
    double diff = 0.0;
    for (std::size_t i = 0; i < a.l.size(); ++i) {
        const double dl = static_cast<double>(a.l[i]) - b.l[i], dr = static_cast<double>(a.r[i]) - b.r[i];
        diff += dl * dl + dr * dr;
    }
    const double ref = sumSquares(b.l) + sumSquares(b.r);
    // Tested before the reference level, so two silent recordings count as equal; both tests also
    // keep zero out of the division and the logarithm.
    if (diff == 0.0) return -400.0;
    if (ref == 0.0) return 400.0;
    return 10.0 * std::log10(diff / ref);
}

double rmsDb(const Recording& a) {
    const std::size_t n = a.l.size() + a.r.size();
    const double s = sumSquares(a.l) + sumSquares(a.r);
    // A constant 0.5 in both channels gives 10 * log10(0.25), about -6.0 dB.
    return n == 0 || s == 0.0 ? -400.0 : 10.0 * std::log10(s / static_cast<double>(n));
}

std::string encodeReferences(const std::vector<Recording>& recordings) {
    // The frame count comes from the constant, not from the recordings, so each channel must hold
    // exactly kRecordedFrames samples.
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(recordings.size()),
                                     static_cast<std::uint32_t>(kRecordedFrames)};
    std::string bytes(kMagic, sizeof kMagic);
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    for (const Recording& r : recordings) {
        bytes.append(reinterpret_cast<const char*>(r.l.data()), r.l.size() * sizeof(float));
        bytes.append(reinterpret_cast<const char*>(r.r.data()), r.r.size() * sizeof(float));
    }
    return bytes;
}

std::vector<Recording> decodeReferences(std::string_view bytes) {
    std::uint32_t header[2];
    const std::size_t caseBytes = 2 * kRecordedFrames * sizeof(float);
    // The exact length is checked first, which keeps every later read in bounds: 16 + 54 * 16384 =
    // 884752 bytes.
    if (bytes.size() != sizeof kMagic + sizeof header + cases().size() * caseBytes ||
        std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return {};
    // Copied rather than cast, since the view's bytes need not be aligned for uint32.
    std::memcpy(header, bytes.data() + sizeof kMagic, sizeof header);
    if (header[0] != cases().size() || header[1] != static_cast<std::uint32_t>(kRecordedFrames)) return {};
    std::vector<Recording> recordings(cases().size());
    const char* p = bytes.data() + sizeof kMagic + sizeof header;
    for (Recording& r : recordings) {
        r.l.resize(kRecordedFrames);
        r.r.resize(kRecordedFrames);
        std::memcpy(r.l.data(), p, kRecordedFrames * sizeof(float));
        std::memcpy(r.r.data(), p + kRecordedFrames * sizeof(float), kRecordedFrames * sizeof(float));
        p += caseBytes;
    }
    return recordings;
}

}  // namespace difference_bar
