#pragma once
// Listening helpers shared by the preset sound tests and the preset audit
// tool: synthetic test signals, rendering a preset through the engine, and
// the measures that describe the result (level, spectrum, decay, modulation)
// and how far apart two presets sound.

#include "dsp/brunmoor_engine.h"
#include "dsp/brunmoor_params.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace preset_sound {

struct StereoBuffer {
    std::vector<float> l, r;
    StereoBuffer() = default;
    explicit StereoBuffer(std::size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t size() const noexcept { return l.size(); }
};

// Musical test signals, each normalised to a peak of `peak` (1 = 0 dBFS).
enum class Signal {
    Drums,      // kick, snare and hi-hat pattern at 120 BPM
    Pad,        // sustained four-note saw chord
    PinkNoise,  // independent pink noise per channel
    Vocal,      // formant-filtered glottal pulses in syllable bursts
};
inline constexpr int kSignalCount = 4;
inline constexpr std::array<Signal, kSignalCount> kAllSignals = {Signal::Drums, Signal::Pad, Signal::PinkNoise,
                                                                 Signal::Vocal};
const char* signalName(Signal s);

// `seconds` of the signal followed by `tailSeconds` of silence.
StereoBuffer makeSignal(Signal s, double fs, double seconds, double tailSeconds = 0.0, double peak = 1.0);

// Input conditions for robustness runs. NonFiniteBursts holds NaN and
// infinities; the plug-in instance hands the engine zeros in their place,
// which cleanedForEngine() reproduces.
enum class HardCase {
    Silence,
    FullScaleNoise,   // white noise spanning -1..1
    FullScaleSquare,  // 0 dBFS square at 110 Hz, right channel inverted
    NonFiniteBursts,  // loud noise interrupted by runs of NaN, +Inf and -Inf
    Denormals,        // subnormal floats of both signs
};
inline constexpr int kHardCaseCount = 5;
const char* hardCaseName(HardCase c);
StereoBuffer makeHardCase(HardCase c, double fs, double seconds, std::uint32_t seed = 1);
// Non-finite samples replaced by 0, as the instance passes them on.
StereoBuffer cleanedForEngine(const StereoBuffer& in);

// Loads a preset into the engine and clears all audio state, so a render
// starts from rest with every control at the preset's value.
void loadPreset(brunmoor::dsp::BrunmoorEngine& engine, const brunmoor::dsp::BrunmoorParams& p);
// Runs the input through the engine in blocks of `blockSize` samples.
StereoBuffer render(brunmoor::dsp::BrunmoorEngine& engine, const StereoBuffer& in, int blockSize = 512);

// ---- measures ----------------------------------------------------------

inline constexpr double kFloorDb = -100.0;

double rmsDb(const StereoBuffer& b, std::size_t from = 0, std::size_t to = SIZE_MAX);
double peakDb(const StereoBuffer& b, std::size_t from = 0, std::size_t to = SIZE_MAX);
double peakAbs(const StereoBuffer& b, std::size_t from = 0, std::size_t to = SIZE_MAX);
bool allFinite(const StereoBuffer& b);
// Mean of each channel over the range; the larger magnitude is returned.
double dcOffset(const StereoBuffer& b, std::size_t from, std::size_t to);

// Log-spaced analysis bands from 40 Hz to 20 kHz.
inline constexpr int kProfileBands = 24;
// Coarse bands for reports: <150, 150-600, 600-2.5k, 2.5k-8k, >8k Hz.
inline constexpr int kReportBands = 5;
inline constexpr std::array<const char*, kReportBands> kReportBandNames = {"sub", "low", "mid", "pres", "air"};

struct Spectrum {
    double centroidHz = 0.0;
    std::array<double, kProfileBands> bandDb{};      // absolute power per band
    std::array<double, kReportBands> reportDb{};     // relative to the total
};
// Averaged power spectrum (Hann windows of 4,096 samples, both channels).
Spectrum spectrum(const StereoBuffer& b, double fs, std::size_t from = 0, std::size_t to = SIZE_MAX);

// Level in dB of consecutive frames of `frameSeconds`, floored at kFloorDb.
std::vector<double> envelopeDb(const StereoBuffer& b, double fs, double frameSeconds, std::size_t from = 0,
                               std::size_t to = SIZE_MAX);

// Reverberation time from the Schroeder decay of the output after `tailStart`
// (the sample where the input stopped). 0 when nothing rings on, or when the
// tail falls away faster than a 20 ms frame; a negative value -t when the
// decay never reaches -25 dB within the t seconds available (still ringing).
double t60Seconds(const StereoBuffer& b, double fs, std::size_t tailStart);

// Spread (95th minus 5th percentile, dB) of the output-to-input level ratio
// in 10 ms frames over a range: how strongly the effect makes a steady input
// pulse or gate, without the input's own level changes. `delay` is the
// output's latency in samples.
double modulationDepthDb(const StereoBuffer& out, const StereoBuffer& in, double fs, std::size_t from,
                         std::size_t to, std::size_t delay);

// Peak-to-peak swing (dB) of the output-to-input level ratio at one rate: the
// part of the pulsing that an LFO at `rateHz` makes, from the ratio's 10 ms
// frames (the component at that rate, so slow level drifts and the input's
// own rhythm count for little).
double pulseAtRateDb(const StereoBuffer& out, const StereoBuffer& in, double fs, std::size_t from, std::size_t to,
                     std::size_t delay, double rateHz);

// A lone click of `amplitude` at the start of `seconds` of silence: the
// strike that makes a spring's dispersive chirp stand out.
StereoBuffer makeClick(double fs, double seconds, double amplitude = 0.5);

// How plainly a falling chirp follows a click, from a spectrogram of the
// output (5 ms frames, 1 ms apart) in half-octave bands from 500 Hz to 4 kHz,
// over the 250 ms after `clickAt` (where the click leaves the output, i.e.
// after the latency), leaving out the first 3 ms that the dry click fills.
// A band's arrival is its first frame within 6 dB of its loudest; bands more
// than 15 dB under the strongest one take no part.
inline constexpr int kChirpBands = 6;
struct ChirpMeasure {
    // Each band's arrival after the click (ms), lowest band first.
    std::array<double, kChirpBands> arrivalMs{};
    // Octaves between the lowest and the highest band that take part.
    double spanOctaves = 0.0;
    // How much later the low end of that span arrives than its top, from a
    // line fitted through the arrivals against log frequency (ms; positive
    // for a falling chirp).
    double sweepMs = 0.0;
    // How far the chirp stands out of the tail that follows it: per band the
    // loudest frame of the 8 ms from its arrival over the median frame from
    // 80 ms on (dB), averaged over the bands.
    double prominenceDb = 0.0;
};
ChirpMeasure chirpAfterClick(const StereoBuffer& out, double fs, std::size_t clickAt);

// What a preset does to each test signal, for telling presets apart: band
// spectrum and 20 ms level envelope per signal.
struct SoundProfile {
    std::vector<double> spectrumDb;
    std::vector<double> envelopeDb;
};
void appendToProfile(SoundProfile& profile, const StereoBuffer& out, double fs);
// Distance in dB: mean of the RMS spectral difference and the RMS envelope
// difference (levels below -80 dB count as -80 dB).
double profileDistance(const SoundProfile& a, const SoundProfile& b);

// Below this two presets count as near-identical.
inline constexpr double kNearIdenticalDb = 0.5;
// Two presets closer than this on the listening session's measure (all four
// signals) sound alike to a listener.
inline constexpr double kDistinctPresetsDb = 1.0;
// A tremolo or gate is heard when the pad swings this much at the LFO rate.
inline constexpr double kAudiblePulseDb = 3.0;
// A self-oscillating preset still rings this long after a burst.
inline constexpr double kSelfOscillationT60 = 6.0;
// A bright reverb's tail centroid over that of the neutral plate (the default
// settings), and a dark one's at most.
inline constexpr double kBrightTailRatio = 1.25;
inline constexpr double kDarkTailRatio = 0.8;
// A spring chirp is heard when its sweep lasts long enough to be told from a
// click and its front stands out of the tail that follows it.
inline constexpr double kAudibleChirpMs = 10.0;
inline constexpr double kAudibleChirpDb = 5.0;

// ---- a listening session -----------------------------------------------

// What a preset is heard on: each test signal for 2 s at 0 dBFS peak and
// 0.5 s of silence after it, a 0.3 s pink-noise burst with 9 s to decay, and
// a lone click for the spring chirp.
struct ListeningInputs {
    double fs = 48000.0;
    std::size_t activeSamples = 0;  // the signals' 2 s
    std::size_t settleSamples = 0;  // 0.5 s for level match to take hold
    std::size_t burstSamples = 0;
    std::vector<StereoBuffer> signals;  // in the order of kAllSignals
    StereoBuffer burst;
    StereoBuffer click;
};
ListeningInputs makeListeningInputs(double fs);

// What one preset does to the listening inputs.
struct Listening {
    bool finite = true;
    std::array<double, kSignalCount> rmsDb{};  // over the 2 s of each signal
    double peakDb = kFloorDb;                  // anywhere, any signal
    double settledDrumsPeakDb = kFloorDb;      // drums once level match has settled
    Spectrum pink;                             // of the pink-noise output
    double t60 = 0.0;                          // after the burst, as t60Seconds()
    double tailCentroidHz = 0.0;               // of the first second after the burst
    double padModulationDb = 0.0;              // modulationDepthDb() of the pad
    double lfoPulseDb = 0.0;                   // pulseAtRateDb() of the pad at the LFO rate
    ChirpMeasure chirp;                        // springs only
    SoundProfile profile;                      // all four signals
};
Listening listen(brunmoor::dsp::BrunmoorEngine& engine, const brunmoor::dsp::BrunmoorParams& p,
                 const ListeningInputs& in);

}  // namespace preset_sound
