/*
 * Builds repeatable stereo test signals, plays them through a BrunmoorEngine and boils the output
 * down to numbers that describe how a preset sounds. makeListeningInputs prepares the signals, the
 * noise burst and the click once; listen then loads the preset afresh before every render and
 * hands each output to the measures. Most measures rest on a few shared helpers: envelopeDb cuts a
 * buffer into rmsDb frames, while spectrum and chirpAfterClick window their frames and pass them
 * to fft. The filled Listening also carries a SoundProfile, and profileDistance compares two of
 * those to tell how alike two presets sound.
 */
#include "tools/preset_sound/preset_sound.h"
#include "tools/white_noise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace preset_sound {

using brunmoor::dsp::BrunmoorEngine;
using brunmoor::dsp::BrunmoorParams;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Noise = orvalis_tools::WhiteNoise;

// Pink noise by a weighted sum of one-pole filtered white noise.
class PinkNoise {
public:
    explicit PinkNoise(std::uint32_t seed) : white_(seed) {}
    // The filter coefficients are per sample and take no account of the sample rate, so the slope
    // keeps its shape but its corner frequencies move with the rate.
    double next() {
        const double w = white_.next();
        b_[0] = 0.99886 * b_[0] + w * 0.0555179;
        b_[1] = 0.99332 * b_[1] + w * 0.0750759;
        b_[2] = 0.96900 * b_[2] + w * 0.1538520;
        b_[3] = 0.86650 * b_[3] + w * 0.3104856;
        b_[4] = 0.55000 * b_[4] + w * 0.5329522;
        b_[5] = -0.7616 * b_[5] - w * 0.0168980;
        // b_[6] still holds the previous sample's white value here, scaled by 0.115926, and is
        // replaced only after the sum. Swapping these two lines would turn that one-sample delay
        // into a plain extra gain on w.
        const double y = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
        b_[6] = w * 0.115926;
        return y;
    }

private:
    Noise white_;
    double b_[7] = {};
};

// Band-limited rising saw (polyBLEP), phase increment per sample `inc`.
double polyBlepSaw(double phase, double inc) {
    // Expects phase in [0, 1) and a small inc. The plain ramp jumps from 1 to -1 at the wrap; the
    // branches below bend one sample on each side of it.
    double y = 2.0 * phase - 1.0;
    if (phase < inc) {
        const double t = phase / inc;
        // At t = 0 the ramp is -1 and the correction subtracts -1, giving 0, the middle of the
        // jump. At t = 1 the correction is 0, so the curve rejoins the ramp smoothly.
        y -= t + t - t * t - 1.0;
    } else if (phase > 1.0 - inc) {
        const double t = (phase - 1.0) / inc;
        // The mirror case just before the wrap: t runs from -1 to 0 and (t + 1) squared is taken
        // off, so the value also heads for 0 as the phase nears 1.
        y -= t * t + t + t + 1.0;
    }
    return y;
}

// Two-pole resonator with unit peak gain at its centre.
struct Resonator {
    double b0 = 0, a1 = 0, a2 = 0, y1 = 0, y2 = 0;
    Resonator(double fc, double bw, double fs) {
        // The pole radius follows from the bandwidth and stays below 1 for a positive one, which
        // keeps the filter stable: 90 Hz at 48 kHz gives about 0.994.
        const double r = std::exp(-std::numbers::pi * bw / fs);
        a1 = 2.0 * r * std::cos(kTwoPi * fc / fs);
        // Negative because process adds both feedback terms.
        a2 = -r * r;
        b0 = 1.0 - r;
    }
    double process(double x) {
        const double y = b0 * x + a1 * y1 + a2 * y2;
        // y1 must move into y2 before y1 is overwritten, or both would hold the newest output.
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One gain, taken from the louder channel, serves both, so the stereo balance survives. A silent
// buffer is left alone, which also avoids dividing by zero.
void normalisePeak(StereoBuffer& b, double peak) {
    const double p = peakAbs(b);
    if (p <= 0.0) return;
    const double g = peak / p;
    for (std::size_t i = 0; i < b.size(); ++i) {
        b.l[i] = static_cast<float>(b.l[i] * g);
        b.r[i] = static_cast<float>(b.r[i] * g);
    }
}

void fadeEdges(StereoBuffer& b, std::size_t active, double fs) {
    // A 10 ms raised-cosine ramp, 480 samples at 48 kHz. Capping it at half the active part keeps
    // the two ramps from overlapping in very short signals, and zero active samples give no ramp
    // at all.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(0.01 * fs), active / 2);
    for (std::size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / n));
        b.l[i] *= g;
        b.r[i] *= g;
        // The end ramp is placed at the end of the active part, not of the buffer, so the signal
        // closes without a click before the tail begins.
        b.l[active - 1 - i] *= g;
        b.r[active - 1 - i] *= g;
    }
}

void fillDrums(StereoBuffer& b, std::size_t n, double fs) {
    Noise noise(12345);
    const double sixteenth = 0.125;  // seconds at 120 BPM
    // All n hat values are drawn before the snare takes any from the same generator. Changing the
    // signal's length therefore also changes the snare's noise, even at equal positions.
    std::vector<double> hatNoise(n);
    double prev = 0.0;
    for (std::size_t i = 0; i < n; ++i) {  // first difference: a bright hiss
        const double w = noise.next();
        hatNoise[i] = 0.5 * (w - prev);
        prev = w;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        // Sixteen steps of 0.125 s make a 2 s bar. At 0.3 s, for example, step is 2 and tStep is
        // 0.05.
        const int step = static_cast<int>(t / sixteenth);
        const double tStep = t - step * sixteenth;
        const int inBar = step % 16;
        double l = 0.0, r = 0.0;
        // Kick on beats 1 and 3 (steps 0, 8) and a pickup on step 10.
        const int kickSteps[] = {0, 8, 10};
        for (int ks : kickSteps) {
            // Each hit sounds for its own step and the two after it. The last kick ends with step
            // 12 and the last snare with step 14, so no hit runs over the bar line and the modulo
            // needs no special case. On step 10 the kick from step 8 is still sounding while the
            // next one starts, and the two add up.
            if (inBar == ks || inBar == ks + 1 || inBar == ks + 2) {
                // Time since this hit began: on step 9 with tStep 0.05, the kick of step 8 is at
                // 0.175 s.
                const double tk = tStep + (inBar - ks) * sixteenth;
                // Phase of a sine falling from 150 Hz towards 50 Hz.
                const double phase = kTwoPi * (50.0 * tk + 100.0 * 0.03 * (1.0 - std::exp(-tk / 0.03)));
                const double k = std::sin(phase) * std::exp(-tk / 0.15);
                l += k;
                r += k;
            }
        }
        // Snare on beats 2 and 4 (steps 4, 12).
        for (int ss : {4, 12}) {
            if (inBar == ss || inBar == ss + 1 || inBar == ss + 2) {
                const double ts = tStep + (inBar - ss) * sixteenth;
                const double s = 0.7 * noise.next() * std::exp(-ts / 0.08) +
                                 0.5 * std::sin(kTwoPi * 190.0 * ts) * std::exp(-ts / 0.05);
                l += s;
                r += s;
            }
        }
        // Hi-hat on every eighth, alternating sides.
        if (inBar % 2 == 0) {
            // The hat lives only within its own step; by the end of it the decay is down to about
            // 0.002, so the cut is not heard.
            const double h = 0.6 * hatNoise[i] * std::exp(-tStep / 0.02);
            // Steps 0, 4, 8 and 12 lean left, steps 2, 6, 10 and 14 lean right.
            const bool left = (inBar / 2) % 2 == 0;
            l += (left ? 0.9 : 0.5) * h;
            r += (left ? 0.5 : 0.9) * h;
        }
        b.l[i] = static_cast<float>(l);
        b.r[i] = static_cast<float>(r);
    }
}

void fillPad(StereoBuffer& b, std::size_t n, double fs) {
    const double notes[] = {130.81, 164.81, 196.0, 246.94};  // C3 E3 G3 B3
    // Each channel gets its own pair of detunings, so left and right drift apart. Within a channel
    // the two voices of a note beat slowly, about 0.65 Hz for C3 and 1.23 Hz for B3. The input's
    // own level therefore moves, which is why the modulation measures subtract its envelope.
    const double detune[2][2] = {{0.997, 1.002}, {0.998, 1.003}};
    double phase[2][4][2] = {};
    for (std::size_t i = 0; i < n; ++i) {
        double out[2] = {0.0, 0.0};
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 4; ++k) {
                for (int v = 0; v < 2; ++v) {
                    const double inc = notes[k] * detune[c][v] / fs;
                    out[c] += polyBlepSaw(phase[c][k][v], inc);
                    phase[c][k][v] += inc;
                    // One subtraction is enough because inc is far below 1.
                    if (phase[c][k][v] >= 1.0) phase[c][k][v] -= 1.0;
                }
            }
        }
        // A linear 40 ms rise. The sum of eight saws per channel can go well beyond 1 and relies
        // on the normalisation in makeSignal.
        const double attack = std::min(1.0, static_cast<double>(i) / (0.04 * fs));
        b.l[i] = static_cast<float>(attack * out[0]);
        b.r[i] = static_cast<float>(attack * out[1]);
    }
}

void fillPink(StereoBuffer& b, std::size_t n) {
    // Different seeds give the two channels separate noise streams, so the signal is wide rather
    // than mono.
    PinkNoise pl(777), pr(4242);
    for (std::size_t i = 0; i < n; ++i) {
        b.l[i] = static_cast<float>(pl.next());
        b.r[i] = static_cast<float>(pr.next());
    }
}

void fillVocal(StereoBuffer& b, std::size_t n, double fs) {
    // "ah" formants.
    Resonator f1(730.0, 90.0, fs), f2(1090.0, 110.0, fs), f3(2440.0, 170.0, fs);
    double phase = 0.0, glottal = 0.0;
    // One-pole low-pass coefficient for 800 Hz, about 0.099 at 48 kHz; it rounds the saw off
    // before the formants shape it.
    const double lp = 1.0 - std::exp(-kTwoPi * 800.0 / fs);
    // Every 0.40 s syllable sounds for 0.28 s and leaves a 0.12 s gap, with 30 ms ramps inside the
    // voiced part. Two seconds hold five syllables.
    const double syllable = 0.40, voiced = 0.28, ramp = 0.03;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        const int syl = static_cast<int>(t / syllable);
        const double ts = t - syl * syllable;
        double env = 0.0;
        if (ts < voiced) {
            env = 1.0;
            if (ts < ramp) env = 0.5 - 0.5 * std::cos(std::numbers::pi * ts / ramp);
            if (ts > voiced - ramp) env = 0.5 - 0.5 * std::cos(std::numbers::pi * (voiced - ts) / ramp);
        }
        // Syllables alternate between 140 and 165 Hz, with a vibrato of 2 percent either way, 5.5
        // times a second.
        const double f0 = (syl % 2 == 0 ? 140.0 : 165.0) * (1.0 + 0.02 * std::sin(kTwoPi * 5.5 * t));
        const double inc = f0 / fs;
        const double saw = polyBlepSaw(phase, inc);
        phase += inc;
        if (phase >= 1.0) phase -= 1.0;
        glottal += lp * (saw - glottal);
        // The envelope is applied after the resonators. Oscillator and filters keep running
        // through the gaps, so a new syllable does not start from cleared filter states.
        const double y = env * (f1.process(glottal) + 0.5 * f2.process(glottal) + 0.25 * f3.process(glottal));
        b.l[i] = static_cast<float>(y);
        b.r[i] = static_cast<float>(y);
    }
}

// Only the end is limited. Callers have to cope with a start at or beyond the returned value.
std::size_t clampEnd(const StereoBuffer& b, std::size_t to) { return std::min(to, b.size()); }

// Forward transform in place, without scaling. The size must be a power of two; the callers use
// 4096 and 256.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        // j counts upwards with its bits reversed, carrying from the top bit down. For n = 8, i =
        // 1 gives j = 4 and i = 3 gives j = 6.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once; without the test the second visit
        // would undo the first.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -kTwoPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

double toDb(double meanSquare) {
    // The factor is 10 because the input is already a power. Zero and NaN both fail the comparison
    // and come back as the floor, so broken audio can read as silence here; allFinite is what
    // reveals it.
    return meanSquare > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(meanSquare)) : kFloorDb;
}

}  // namespace

const char* signalName(Signal s) {
    switch (s) {
        case Signal::Drums: return "drums";
        case Signal::Pad: return "pad";
        case Signal::PinkNoise: return "pink";
        case Signal::Vocal: return "vocal";
    }
    return "?";
}

StereoBuffer makeSignal(Signal s, double fs, double seconds, double tailSeconds, double peak) {
    // Only the first active samples are generated; the rest of the buffer is room for the engine's
    // decay.
    const std::size_t active = static_cast<std::size_t>(seconds * fs);
    const std::size_t tail = static_cast<std::size_t>(tailSeconds * fs);
    StereoBuffer b(active + tail);
    switch (s) {
        case Signal::Drums: fillDrums(b, active, fs); break;
        case Signal::Pad: fillPad(b, active, fs); break;
        case Signal::PinkNoise: fillPink(b, active); break;
        case Signal::Vocal: fillVocal(b, active, fs); break;
    }
    fadeEdges(b, active, fs);
    // Comes after the fade, since the fade may lower the largest sample and the requested peak has
    // to hold for the finished signal.
    normalisePeak(b, peak);
    return b;
}

const char* hardCaseName(HardCase c) {
    switch (c) {
        case HardCase::Silence: return "Silence";
        case HardCase::FullScaleNoise: return "FullScaleNoise";
        case HardCase::FullScaleSquare: return "FullScaleSquare";
        case HardCase::NonFiniteBursts: return "NonFiniteBursts";
        case HardCase::Denormals: return "Denormals";
    }
    return "?";
}

StereoBuffer makeHardCase(HardCase c, double fs, double seconds, std::uint32_t seed) {
    const std::size_t n = static_cast<std::size_t>(seconds * fs);
    StereoBuffer b(n);
    Noise noise(seed);
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // A 110 Hz square, 436 samples per cycle at 48 kHz. The lower limit of 1 keeps the modulo
    // below from dividing by zero at tiny rates.
    const std::size_t period = std::max<std::size_t>(1, static_cast<std::size_t>(fs / 110.0));
    // One burst every 50 ms, 2400 samples at 48 kHz. The minimum of 64 leaves some ordinary
    // samples after each run of 48 bad ones.
    const std::size_t burstEvery = std::max<std::size_t>(64, static_cast<std::size_t>(0.05 * fs));
    for (std::size_t i = 0; i < n; ++i) {
        switch (c) {
            case HardCase::Silence: break;
            case HardCase::FullScaleNoise:
                b.l[i] = static_cast<float>(noise.next());
                b.r[i] = static_cast<float>(noise.next());
                break;
            case HardCase::FullScaleSquare:
                b.l[i] = (i % period) < period / 2 ? 1.0f : -1.0f;
                // The right channel is the exact inverse, so a mono sum of this signal cancels
                // completely.
                b.r[i] = -b.l[i];
                break;
            case HardCase::NonFiniteBursts: {
                b.l[i] = static_cast<float>(0.9 * noise.next());
                b.r[i] = static_cast<float>(0.9 * noise.next());
                const std::size_t k = i / burstEvery, j = i % burstEvery;
                if (j < 48) {  // a run of bad samples, one kind per burst
                    const float bad = k % 3 == 0 ? kNan : (k % 3 == 1 ? kInf : -kInf);
                    // Even bursts fill the left channel and hit every third sample of the right;
                    // odd bursts fill the right and hit every second sample of the left. Solid
                    // runs and scattered bad samples thus both occur on each side.
                    if (k % 2 == 0 || j % 2 == 0) b.l[i] = bad;
                    if (k % 2 == 1 || j % 3 == 0) b.r[i] = bad;
                } else if (j == burstEvery / 2) {
                    b.l[i] = kNan;  // a lone bad sample in the middle of music
                }
                break;
            }
            case HardCase::Denormals: {
                const float tiny = std::numeric_limits<float>::denorm_min();
                // 1e-39 lies below the smallest normal float, about 1.18e-38, so noise within -1
                // to 1 lands in the denormal range or at zero.
                const float v = static_cast<float>(1e-39 * noise.next());
                b.l[i] = (i % 97 == 0) ? tiny : v;
                b.r[i] = (i % 89 == 0) ? -tiny : -v;
                break;
            }
        }
    }
    return b;
}

// Works on a copy and judges the channels separately: a NaN on the left becomes 0 while a finite
// right sample stays. Denormals are finite and pass unchanged.
StereoBuffer cleanedForEngine(const StereoBuffer& in) {
    StereoBuffer out = in;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!std::isfinite(out.l[i])) out.l[i] = 0.0f;
        if (!std::isfinite(out.r[i])) out.r[i] = 0.0f;
    }
    return out;
}

// listen calls this before each render, so that a signal does not start on top of the previous
// one's decay.
void loadPreset(BrunmoorEngine& engine, const BrunmoorParams& p) {
    // The 2x tone-filter switch keeps its state inside a hysteresis band;
    // passing through a low cutoff first gives every preset the state a
    // freshly created engine would have.
    BrunmoorParams off = p;
    off.filterCutoffHz = 80.0;
    engine.applyParams(off, true);
    // The real parameters have to be applied last; in the opposite order the preset would be heard
    // with its cutoff at 80 Hz.
    engine.applyParams(p, true);
    engine.reset();
}

StereoBuffer render(BrunmoorEngine& engine, const StereoBuffer& in, int blockSize) {
    StereoBuffer out(in.size());
    // A block size of zero or less becomes 1, since a step of 0 would loop for ever.
    const std::size_t step = static_cast<std::size_t>(std::max(1, blockSize));
    for (std::size_t i = 0; i < in.size(); i += step) {
        // The last block may be shorter: 120000 samples in blocks of 512 make 234 full blocks and
        // one of 192. The output is as long as the input and keeps the engine's delay, which
        // callers must allow for.
        const int n = static_cast<int>(std::min(step, in.size() - i));
        engine.processBlock(&in.l[i], &in.r[i], &out.l[i], &out.r[i], n);
    }
    return out;
}

double rmsDb(const StereoBuffer& b, std::size_t from, std::size_t to) {
    to = clampEnd(b, to);
    if (from >= to) return kFloorDb;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(b.l[i]) * b.l[i] + static_cast<double>(b.r[i]) * b.r[i];
    // The mean runs over both channels, so a full-scale square on both reads 0 dB and the same
    // square on one side only about -3 dB.
    return toDb(sum / (2.0 * static_cast<double>(to - from)));
}

double peakAbs(const StereoBuffer& b, std::size_t from, std::size_t to) {
    to = clampEnd(b, to);
    double p = 0.0;
    // p stands first in the list on purpose or not, but the order matters: a NaN never compares
    // greater than it, so NaN samples are passed over while infinities are kept.
    for (std::size_t i = from; i < to; ++i) p = std::max({p, std::fabs(double(b.l[i])), std::fabs(double(b.r[i]))});
    return p;
}

double peakDb(const StereoBuffer& b, std::size_t from, std::size_t to) {
    const double p = peakAbs(b, from, to);
    return p > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(p)) : kFloorDb;
}

bool allFinite(const StereoBuffer& b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!std::isfinite(b.l[i]) || !std::isfinite(b.r[i])) return false;
    return true;
}

double dcOffset(const StereoBuffer& b, std::size_t from, std::size_t to) {
    to = clampEnd(b, to);
    if (from >= to) return 0.0;
    double sl = 0.0, sr = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sl += b.l[i];
        sr += b.r[i];
    }
    const double n = static_cast<double>(to - from);
    // The channels are averaged separately and the worse one is returned; summed together,
    // opposite offsets would cancel.
    return std::max(std::fabs(sl / n), std::fabs(sr / n));
}

Spectrum spectrum(const StereoBuffer& b, double fs, std::size_t from, std::size_t to) {
    constexpr std::size_t kN = 4096;
    to = clampEnd(b, to);
    std::vector<double> power(kN / 2 + 1, 0.0);
    std::vector<double> window(kN);
    double windowSq = 0.0;
    for (std::size_t i = 0; i < kN; ++i) {
        // A Hann window, moved by half its length per frame. The sum of its squares is kept to
        // undo the power it removes.
        window[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / kN);
        windowSq += window[i] * window[i];
    }
    std::vector<std::complex<double>> frame(kN);
    int frames = 0;
    for (std::size_t start = from; start < to; start += kN / 2) {
        for (const std::vector<float>* ch : {&b.l, &b.r}) {
            for (std::size_t i = 0; i < kN; ++i)
                frame[i] = start + i < to ? window[i] * (*ch)[start + i] : 0.0;
            fft(frame);
            // Bins between the two ends also stand for their mirror images at negative frequencies
            // and count double; the first and last bin have no mirror.
            for (std::size_t k = 0; k <= kN / 2; ++k)
                power[k] += std::norm(frame[k]) * (k == 0 || k == kN / 2 ? 1.0 : 2.0);
        }
        // One frame per channel, so the scaling below averages left and right.
        frames += 2;
        // Stops once a frame reaches the end, as a further one would cover only samples already
        // seen. For 96000 samples that makes 46 positions, the last one padded with zeros.
        if (start + kN >= to) break;
    }
    Spectrum s;
    if (frames == 0) {
        s.bandDb.fill(kFloorDb);
        s.reportDb.fill(kFloorDb);
        return s;
    }
    // Scaled so the bins add up to the mean square of the signal.
    for (double& p : power) p /= frames * static_cast<double>(kN) * windowSq;

    const double binHz = fs / kN;
    double total = 0.0, weighted = 0.0;
    std::array<double, kProfileBands> bands{};
    std::array<double, kReportBands> report{};
    const double reportEdges[kReportBands - 1] = {150.0, 600.0, 2500.0, 8000.0};
    // Starting at bin 1 leaves any constant offset out of the total and the centroid, and avoids
    // the logarithm of zero.
    for (std::size_t k = 1; k <= kN / 2; ++k) {
        const double f = k * binHz;
        total += power[k];
        weighted += f * power[k];
        // Bands are equally wide on a logarithmic scale from 40 Hz to 20 kHz; about 894 Hz falls
        // exactly halfway. Bins outside that range are in no profile band but still count in the
        // total.
        const double pos = std::log(f / 40.0) / std::log(20000.0 / 40.0) * kProfileBands;
        if (pos >= 0.0 && pos < kProfileBands) bands[static_cast<std::size_t>(pos)] += power[k];
        // A frequency on an edge belongs to the band above it: 600 Hz and 1000 Hz both land in
        // band 2.
        int rb = 0;
        while (rb < kReportBands - 1 && f >= reportEdges[rb]) ++rb;
        report[static_cast<std::size_t>(rb)] += power[k];
    }
    s.centroidHz = total > 0.0 ? weighted / total : 0.0;
    // Profile bands are absolute levels, so a louder preset differs here; the report bands below
    // are relative to the total and show only the balance.
    for (int i = 0; i < kProfileBands; ++i) s.bandDb[i] = toDb(bands[i]);
    for (int i = 0; i < kReportBands; ++i)
        s.reportDb[i] = total > 0.0 && report[i] > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(report[i] / total))
                                                       : kFloorDb;
    return s;
}

std::vector<double> envelopeDb(const StereoBuffer& b, double fs, double frameSeconds, std::size_t from,
                               std::size_t to) {
    to = clampEnd(b, to);
    const std::size_t frame = std::max<std::size_t>(1, static_cast<std::size_t>(frameSeconds * fs));
    std::vector<double> env;
    // Only whole frames are measured and a shorter remainder is dropped. 72000 samples in 10 ms
    // frames at 48 kHz give 150 values.
    for (std::size_t start = from; start + frame <= to; start += frame) env.push_back(rmsDb(b, start, start + frame));
    return env;
}

double t60Seconds(const StereoBuffer& b, double fs, std::size_t tailStart) {
    const std::size_t n = b.size();
    if (tailStart >= n) return 0.0;
    const std::size_t len = n - tailStart;
    // energy[i] is the energy from sample i to the end, summed backwards. It can only fall with i,
    // so the decay curve has no ripples to cause false crossings. The extra last entry is the zero
    // the sum starts from.
    std::vector<double> energy(len + 1, 0.0);
    for (std::size_t i = len; i-- > 0;) {
        const double l = b.l[tailStart + i], r = b.r[tailStart + i];
        energy[i] = energy[i + 1] + l * l + r * r;
    }
    const std::size_t frame = static_cast<std::size_t>(0.02 * fs);
    // Returns 0, meaning no tail, when nothing follows or when the first 20 ms are already under
    // -90 dB.
    if (energy[0] <= 0.0 || rmsDb(b, tailStart, tailStart + frame) < -90.0) return 0.0;
    auto crossing = [&](double db) -> std::size_t {
        const double level = energy[0] * std::pow(10.0, db / 10.0);
        for (std::size_t i = 0; i < len; ++i)
            if (energy[i] <= level) return i;
        return len;
    };
    const std::size_t n5 = crossing(-5.0), n25 = crossing(-25.0);
    // A negative result means that -25 dB was not reached before the last sample; its size is the
    // length of the tail in seconds. Callers must check the sign before using it as a time.
    if (n25 >= len) return -static_cast<double>(len) / fs;
    // The 20 dB between the crossings are extended to 60, hence the factor 3: crossings at 0.1 s
    // and 0.6 s give 1.5 s.
    return 3.0 * static_cast<double>(n25 - n5) / fs;
}

double modulationDepthDb(const StereoBuffer& out, const StereoBuffer& in, double fs, std::size_t from,
                         std::size_t to, std::size_t delay) {
    // Keeps from - delay from wrapping round, as these are unsigned values.
    if (from < delay) from = delay;
    std::vector<double> env = envelopeDb(out, fs, 0.01, from, to);
    // The input window sits earlier by the delay, so each output frame is compared with the input
    // that caused it.
    const std::vector<double> ref = envelopeDb(in, fs, 0.01, from - delay, to - delay);
    if (env.size() < 2 || ref.size() != env.size()) return 0.0;
    for (std::size_t i = 0; i < env.size(); ++i) env[i] -= ref[i];
    std::sort(env.begin(), env.end());
    const auto at = [&](double q) { return env[static_cast<std::size_t>(q * static_cast<double>(env.size() - 1))]; };
    // The spread between the 5th and 95th percentile ignores a few stray frames. With 150 sorted
    // values these are entries 7 and 141.
    return at(0.95) - at(0.05);
}

double pulseAtRateDb(const StereoBuffer& out, const StereoBuffer& in, double fs, std::size_t from, std::size_t to,
                     std::size_t delay, double rateHz) {
    constexpr double kFrameSeconds = 0.01;
    if (from < delay) from = delay;
    std::vector<double> env = envelopeDb(out, fs, kFrameSeconds, from, to);
    const std::vector<double> ref = envelopeDb(in, fs, kFrameSeconds, from - delay, to - delay);
    if (env.size() < 2 || ref.size() != env.size()) return 0.0;
    double mean = 0.0;
    for (std::size_t i = 0; i < env.size(); ++i) {
        env[i] -= ref[i];
        // The mean is removed below because a steady gain would otherwise leak into the result
        // whenever the window does not hold a whole number of LFO cycles.
        mean += env[i] / static_cast<double>(env.size());
    }
    double re = 0.0, im = 0.0;
    // Phase step per 10 ms frame, about 0.314 at 5 Hz. With 100 frames a second, rates above 50 Hz
    // would fold back and show up as slower ones.
    const double w = 2.0 * std::numbers::pi * rateHz * kFrameSeconds;
    for (std::size_t i = 0; i < env.size(); ++i) {
        re += (env[i] - mean) * std::cos(w * static_cast<double>(i));
        im -= (env[i] - mean) * std::sin(w * static_cast<double>(i));
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(env.size());
    // Twice the amplitude is the peak-to-peak swing: a level moving 3 dB up and down reads 6.
    return 2.0 * amplitude;
}

StereoBuffer makeClick(double fs, double seconds, double amplitude) {
    // At least one sample, so that the writes to index 0 are valid even for a duration of zero.
    StereoBuffer b(std::max<std::size_t>(1, static_cast<std::size_t>(seconds * fs)));
    b.l[0] = static_cast<float>(amplitude);
    b.r[0] = static_cast<float>(amplitude);
    return b;
}

ChirpMeasure chirpAfterClick(const StereoBuffer& out, double fs, std::size_t clickAt) {
    constexpr std::size_t kFrame = 256;
    constexpr double kHopSeconds = 0.001;
    constexpr double kSkipSeconds = 0.003;
    constexpr double kFrontSeconds = 0.008;
    constexpr double kBodyFromSeconds = 0.08;
    constexpr double kSpanSeconds = 0.25;
    constexpr double kLowHz = 500.0;
    constexpr double kArrivedDb = -6.0;
    constexpr double kAudibleDb = -15.0;
    constexpr int kBands = kChirpBands;  // half octaves up to 4 kHz
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(kHopSeconds * fs));
    // Starting 3 ms after the click keeps the click itself out of the frames; clickAt must already
    // include the engine's latency.
    const std::size_t first = clickAt + static_cast<std::size_t>(kSkipSeconds * fs);
    const std::size_t end = std::min(out.size(), clickAt + static_cast<std::size_t>(kSpanSeconds * fs));
    ChirpMeasure m;
    // Too short for a single frame: the untouched measure goes back. Past this point frames has at
    // least one entry, which the arrival search relies on.
    if (first + kFrame > end) return m;

    std::vector<double> window(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i) window[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / kFrame);
    // Band energies in dB per frame.
    std::vector<std::array<double, kBands>> frames;
    std::vector<std::complex<double>> buf(kFrame);
    const double binHz = fs / kFrame;
    for (std::size_t start = first; start + kFrame <= end; start += hop) {
        std::array<double, kBands> e{};
        for (const std::vector<float>* ch : {&out.l, &out.r}) {
            for (std::size_t i = 0; i < kFrame; ++i) buf[i] = window[i] * (*ch)[start + i];
            fft(buf);
            for (std::size_t k = 1; k < kFrame / 2; ++k) {
                // Two bands per octave: 500 Hz is position 0, 1000 Hz position 2. At 48 kHz the
                // bins are 187.5 Hz apart, so 562.5 Hz falls in band 0 and 750 Hz in band 1.
                const double pos = 2.0 * std::log2(static_cast<double>(k) * binHz / kLowHz);
                if (pos >= 0.0 && pos < kBands) e[static_cast<std::size_t>(pos)] += std::norm(buf[k]);
            }
        }
        for (double& v : e) v = v > 0.0 ? 10.0 * std::log10(v) : -300.0;
        frames.push_back(e);
    }
    const auto frameMs = [&](std::size_t f) {
        // Times refer to the middle of the frame, counted from the click: frame 0 at 48 kHz is 3 +
        // 2.67, or about 5.67 ms.
        return (kSkipSeconds + (static_cast<double>(f * hop) + 0.5 * kFrame) / fs) * 1000.0;
    };
    const std::size_t bodyFrom = static_cast<std::size_t>((kBodyFromSeconds - kSkipSeconds) * fs) / hop;
    const std::size_t frontFrames = static_cast<std::size_t>(kFrontSeconds * fs) / hop;

    std::array<double, kBands> loudest{};
    double strongest = -300.0;
    for (int b = 0; b < kBands; ++b) {
        loudest[static_cast<std::size_t>(b)] = -300.0;
        for (const auto& e : frames) loudest[static_cast<std::size_t>(b)] = std::max(loudest[static_cast<std::size_t>(b)], e[static_cast<std::size_t>(b)]);
        strongest = std::max(strongest, loudest[static_cast<std::size_t>(b)]);
    }
    // Arrival: the first frame within 6 dB of the band's loudest. Bands more
    // than 15 dB under the strongest band carry too little of the chirp to be
    // heard and stay out of the fit.
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, prominence = 0.0;
    int used = 0, lowest = -1, highest = -1;
    for (int b = 0; b < kBands; ++b) {
        const std::size_t band = static_cast<std::size_t>(b);
        // The search ends at the band's loudest frame at the latest, so it needs no bounds check.
        std::size_t arrival = 0;
        while (frames[arrival][band] < loudest[band] + kArrivedDb) ++arrival;
        m.arrivalMs[band] = frameMs(arrival);
        // Skipped bands still have their arrival time recorded above.
        if (loudest[band] < strongest + kAudibleDb) continue;
        double front = -300.0;
        for (std::size_t f = arrival; f < std::min(frames.size(), arrival + frontFrames); ++f)
            front = std::max(front, frames[f][band]);
        std::vector<double> body;
        for (std::size_t f = bodyFrom; f < frames.size(); ++f) body.push_back(frames[f][band]);
        // Starting from the front's level makes the prominence 0 when the output is too short to
        // have a body.
        double bodyMedian = front;
        if (!body.empty()) {
            std::nth_element(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 2), body.end());
            bodyMedian = body[body.size() / 2];
        }
        prominence += front - bodyMedian;
        const double x = 0.5 * b;  // octaves above the lowest band
        const double y = m.arrivalMs[band];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        if (lowest < 0) lowest = b;
        highest = b;
        ++used;
    }
    // A slope needs two bands; with one, the divisor below would be zero.
    if (used < 2) return m;
    const double n = used;
    const double slopeMsPerOctave = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    m.spanOctaves = 0.5 * (highest - lowest);
    // The sign is turned so that low frequencies arriving later give a positive sweep: -4 ms per
    // octave over 2.5 octaves becomes 10 ms.
    m.sweepMs = -slopeMsPerOctave * m.spanOctaves;
    m.prominenceDb = prominence / n;
    return m;
}

void appendToProfile(SoundProfile& profile, const StereoBuffer& out, double fs) {
    constexpr double kProfileFloorDb = -80.0;
    const Spectrum s = spectrum(out, fs);
    // Raising everything below -80 dB to that floor stops differences between near-silent parts
    // from swelling the distance.
    for (double v : s.bandDb) profile.spectrumDb.push_back(std::max(v, kProfileFloorDb));
    for (double v : envelopeDb(out, fs, 0.02)) profile.envelopeDb.push_back(std::max(v, kProfileFloorDb));
}

double profileDistance(const SoundProfile& a, const SoundProfile& b) {
    const auto rmsDiff = [](const std::vector<double>& x, const std::vector<double>& y) {
        // Values are paired by position, so profiles compare meaningfully only when built from the
        // same signals in the same order. Surplus entries are ignored, and an empty list counts as
        // no difference.
        const std::size_t n = std::min(x.size(), y.size());
        if (n == 0) return 0.0;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
        return std::sqrt(sum / static_cast<double>(n));
    };
    // Spectrum and envelope weigh the same however many values each has: 3 dB apart in one and 1
    // dB in the other gives 2.
    return 0.5 * (rmsDiff(a.spectrumDb, b.spectrumDb) + rmsDiff(a.envelopeDb, b.envelopeDb));
}

ListeningInputs makeListeningInputs(double fs) {
    constexpr double kSignalSeconds = 2.0;
    constexpr double kSignalTailSeconds = 0.5;
    constexpr double kSettleSeconds = 0.5;
    constexpr double kBurstSeconds = 0.3;
    constexpr double kDecaySeconds = 9.0;
    constexpr double kClickSeconds = 0.5;
    ListeningInputs in;
    in.fs = fs;
    in.activeSamples = static_cast<std::size_t>(kSignalSeconds * fs);
    in.settleSamples = static_cast<std::size_t>(kSettleSeconds * fs);
    in.burstSamples = static_cast<std::size_t>(kBurstSeconds * fs);
    // The order must stay that of kAllSignals, because listen uses one index for both.
    for (Signal s : kAllSignals) in.signals.push_back(makeSignal(s, fs, kSignalSeconds, kSignalTailSeconds));
    in.burst = makeSignal(Signal::PinkNoise, fs, kBurstSeconds, kDecaySeconds);
    in.click = makeClick(fs, kClickSeconds);
    return in;
}

Listening listen(BrunmoorEngine& engine, const BrunmoorParams& p, const ListeningInputs& in) {
    Listening r;
    const double fs = in.fs;
    loadPreset(engine, p);  // the latency follows the preset's latency mode
    // Read only after the preset is loaded. It is used to line up input and output for the pad
    // measures and to find the click.
    const std::size_t latency = p.zeroLatencyLiveMode ? 0 : static_cast<std::size_t>(engine.latencySamples());
    for (std::size_t s = 0; s < kAllSignals.size(); ++s) {
        loadPreset(engine, p);
        const StereoBuffer out = render(engine, in.signals[s]);
        r.finite = r.finite && allFinite(out);
        r.rmsDb[s] = rmsDb(out, 0, in.activeSamples);
        r.peakDb = std::max(r.peakDb, peakDb(out));
        switch (kAllSignals[s]) {
            // The first half second is left out of this peak but remains in peakDb, so the two can
            // differ for a preset that overshoots at the start.
            case Signal::Drums: r.settledDrumsPeakDb = peakDb(out, in.settleSamples, in.activeSamples); break;
            case Signal::Pad:
                r.padModulationDb = modulationDepthDb(out, in.signals[s], fs, in.settleSamples, in.activeSamples, latency);
                r.lfoPulseDb =
                    pulseAtRateDb(out, in.signals[s], fs, in.settleSamples, in.activeSamples, latency, p.lfoRateHz);
                break;
            case Signal::PinkNoise: r.pink = spectrum(out, fs, 0, in.activeSamples); break;
            case Signal::Vocal: break;
        }
        appendToProfile(r.profile, out, fs);
    }
    loadPreset(engine, p);
    const StereoBuffer tail = render(engine, in.burst);
    r.finite = r.finite && allFinite(tail);
    r.t60 = t60Seconds(tail, fs, in.burstSamples);
    // Covers just the first second after the burst, so the long quiet end of the decay does not
    // enter the centroid.
    r.tailCentroidHz = spectrum(tail, fs, in.burstSamples, in.burstSamples + static_cast<std::size_t>(fs)).centroidHz;
    // For other topologies the click is not rendered and chirp keeps its initial values.
    if (p.topology == brunmoor::dsp::kRoutingSpring) {
        loadPreset(engine, p);
        const StereoBuffer out = render(engine, in.click);
        r.finite = r.finite && allFinite(out);
        r.chirp = chirpAfterClick(out, fs, latency);
    }
    return r;
}

}  // namespace preset_sound
