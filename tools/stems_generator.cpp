// Synthesises the six built-in dry stems and writes them as Apple Lossless
// .m4a files: a lead vocal (a sung melody through vowel formants), a drum
// kit, a clean plucked-string guitar, keys with a pad, a bass groove and
// their stereo mix. 48 kHz, 8 bars at 120 BPM in A minor.
//
// Nothing is sampled or fetched: every sound comes from fixed formulas and a
// fixed-seed noise generator, so the files are byte-identical on every run.
// Each stem loops without a seam: the timeline is rendered with a few
// seconds of extra tail, and that tail is folded back onto the start, as if
// the loop had been playing for ever.
//
//     orvalis_stems_generator <output folder>

#include "platform/audio/audio_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Each render function fills its own Track by summing voices into it, with beats turned into
// frames by at() and notes into frequencies by midiHz(). Voices may run past the loop end, because
// a Track is longer than the loop. main brings the five tracks to equal peaks, sums them into the
// mix, then passes each through finish(), which wraps the overhang round, sets the final level and
// yields the float channels for the encoder. The noise generators are stateful, so the order of
// the drawing calls is part of the sound.
constexpr int kRate = 48000;
constexpr double kBeatSeconds = 0.5;  // 120 BPM
constexpr int kBeatsPerBar = 4;
constexpr int kBars = 8;
// 8 bars x 4 beats x 0.5 s x 48000 = 768000 frames, or 16 s. With the 4 s tail a Track holds
// 960000 frames per channel.
constexpr std::size_t kLoopFrames = static_cast<std::size_t>(kBars * kBeatsPerBar * kBeatSeconds * kRate);
constexpr std::size_t kTailFrames = 4 * kRate;  // ringing that crosses the loop end
constexpr double kStemPeak = 0.79;              // about -2 dBFS
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the same noise on every machine (std:: distributions are not).
class Noise {
public:
    // Zero is a fixed point of xorshift: a zero state would give the same value for ever, so seed
    // 0 becomes 1.
    explicit Noise(std::uint32_t seed) : s_(seed ? seed : 1u) {}
    double next() {  // -1..1
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        // The state runs from 1 to 4294967295; dividing by half that maximum gives just above 0 up
        // to 2, and subtracting 1 centres it on zero.
        return static_cast<double>(s_) / 2147483647.5 - 1.0;
    }
    double uniform() { return 0.5 * (next() + 1.0); }

private:
    std::uint32_t s_;
};

// Second-order filter that keeps its history in z1 and z2. A copy made by make() starts from
// silence, so voices that build their own filter carry nothing over from the previous note.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    // Computes the coefficients from the cutoff or centre frequency in Hz and the resonance q. Any
    // kind other than "lp" or "hp" gives the band-pass. freq should stay below kRate / 2, and q
    // must not be zero.
    static Biquad make(const char* kind, double freq, double q) {
        const double w = kTwoPi * freq / kRate, cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
        Biquad f;
        double a0 = 1.0 + alpha;
        const std::string k = kind;
        if (k == "lp") {
            f.b0 = f.b2 = (1.0 - cw) / 2.0;
            f.b1 = 1.0 - cw;
        } else if (k == "hp") {
            f.b0 = f.b2 = (1.0 + cw) / 2.0;
            f.b1 = -(1.0 + cw);
        } else {  // band-pass, 0 dB peak
            f.b0 = alpha;
            f.b1 = 0.0;
            f.b2 = -alpha;
        }
        f.a1 = -2.0 * cw;
        f.a2 = 1.0 - alpha;
        // Dividing through by a0 lets run() leave out that factor on each sample.
        f.b0 /= a0; f.b1 /= a0; f.b2 /= a0; f.a1 /= a0; f.a2 /= a0;
        return f;
    }
    // Transposed direct form II: y uses the old z1, and z1 uses the old z2, so these three
    // statements must keep their order.
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A stereo timeline with room for the tail.
struct Track {
    std::vector<double> l = std::vector<double>(kLoopFrames + kTailFrames, 0.0);
    std::vector<double> r = std::vector<double>(kLoopFrames + kTailFrames, 0.0);
    // Sums into the timeline, so overlapping voices mix by themselves, and frames past the tail
    // are dropped. The sqrt2 makes the centre unity: pan 0 gives an angle of pi/4, and cos(pi/4) *
    // sqrt2 = 1 on both sides. Hard left gives about 1.414 on the left and 0 on the right.
    void add(std::size_t i, double v, double pan = 0.0) {  // pan -1 left .. 1 right, constant power
        if (i >= l.size()) return;
        const double a = (pan + 1.0) * std::numbers::pi / 4.0;
        l[i] += v * std::cos(a) * std::numbers::sqrt2;
        r[i] += v * std::sin(a) * std::numbers::sqrt2;
    }
};

// One beat is 24000 frames, so beat 0.75 lands on frame 18000. Beats count from the start of the
// loop, not of the bar.
std::size_t at(double beats) { return static_cast<std::size_t>(std::llround(beats * kBeatSeconds * kRate)); }
// Note 69 is 440 Hz and 12 steps double it, so 57 gives 220 Hz. Fractional notes work too.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Eight bars: Am F C G Am F C E, one chord per bar.
struct Chord {
    int root;                 // bass note (MIDI)
    std::array<int, 3> tones; // voicing around middle C
};
// The last chord is E major: its G sharp (56) leads back to the A minor of bar 1 when the loop
// repeats. Guitar, keys and bass index this table by bar, so it needs kBars entries.
const std::array<Chord, kBars> kChords = {{
    {45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}},
    {45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {40, {56, 59, 64}},
}};

// Band-limited sawtooth step correction.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// ---- lead vocal ----

struct Formant {
    double freq, bandwidth, gain;
};
using Vowel = std::array<Formant, 4>;
const std::array<Vowel, 5> kVowels = {{
    {{{800, 80, 1.0}, {1150, 90, 0.50}, {2900, 120, 0.025}, {3900, 130, 0.01}}},  // a
    {{{350, 60, 1.0}, {2000, 100, 0.10}, {2800, 120, 0.18}, {3600, 150, 0.01}}},  // e
    {{{270, 60, 1.0}, {2140, 90, 0.25}, {2950, 100, 0.05}, {3900, 120, 0.01}}},   // i
    {{{450, 70, 1.0}, {800, 80, 0.28}, {2830, 100, 0.08}, {3800, 130, 0.01}}},    // o
    {{{325, 50, 1.0}, {700, 60, 0.25}, {2700, 170, 0.02}, {3800, 180, 0.01}}},    // u
}};

// Sums one resonance curve per formant at frequency f. bandwidth is the full width at half gain:
// for the "a" formant at 800 Hz and 80 wide, f = 840 gives x = 1 and so half of its gain.
double formantGain(const Vowel& v, double f) {
    double g = 0.0;
    for (const Formant& fm : v) {
        const double x = (f - fm.freq) / (0.5 * fm.bandwidth);
        g += fm.gain / (1.0 + x * x);
    }
    return g + 0.004;  // the spectrum never falls fully silent between formants
}

// startBeat counts from the loop start. beats is the held length, before the release, and vowel
// indexes kVowels, so it must be 0..4.
struct SungNote {
    double note, startBeat, beats;
    int vowel;
};

Track renderVocal() {
    const SungNote melody[] = {
        {69, 0.5, 1.0, 0}, {67, 1.5, 0.5, 1}, {64, 2.0, 1.5, 3},     // bar 1
        {65, 4.5, 1.0, 0}, {64, 5.5, 0.5, 2}, {60, 6.0, 1.5, 4},     // bar 2
        {64, 8.5, 1.0, 3}, {67, 9.5, 0.5, 0}, {64, 10.0, 1.5, 1},    // bar 3
        {62, 12.5, 1.0, 0}, {59, 13.5, 0.5, 4}, {62, 14.0, 1.5, 3},  // bar 4
        {69, 16.5, 0.5, 0}, {72, 17.0, 1.0, 1}, {71, 18.0, 0.5, 2}, {69, 18.5, 1.0, 0},
        {65, 20.5, 1.0, 3}, {69, 21.5, 0.5, 0}, {67, 22.0, 1.5, 1},
        {64, 24.5, 1.0, 0}, {67, 25.5, 1.0, 4}, {64, 26.5, 1.0, 3},
        {68, 28.5, 1.0, 0}, {64, 29.5, 0.5, 1}, {71, 30.0, 1.5, 0},
    };
    Track t;
    // Noise and filter live outside the note loop, so the breath runs on from note to note instead
    // of restarting identically.
    Noise breath(0x51A7u);
    Biquad breathFilter = Biquad::make("bp", 3000.0, 0.8);
    for (const SungNote& n : melody) {
        const std::size_t start = at(n.startBeat);
        const double seconds = n.beats * kBeatSeconds;
        // The extra 0.12 s is the release. A following note that starts at once overlaps it, and
        // the two blend in the track.
        const auto length = static_cast<std::size_t>((seconds + 0.12) * kRate);
        const double f0 = midiHz(n.note);
        const Vowel& vowel = kVowels[static_cast<std::size_t>(n.vowel)];
        double phase = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            const double tt = static_cast<double>(i) / kRate;
            // Vibrato grows in after the onset.
            const double vibDepth = 0.35 * std::clamp((tt - 0.18) / 0.25, 0.0, 1.0);
            const double f = f0 * std::pow(2.0, vibDepth * std::sin(kTwoPi * 5.3 * tt) / 12.0);
            // The phase is accumulated because f changes from sample to sample; sin(2 pi f tt)
            // with a moving f would give wrong pitches and jumps.
            phase += kTwoPi * f / kRate;
            double s = 0.0;
            // Builds the voice from harmonics, each weighted by the vowel's gain at its own
            // frequency, so the formants stay put while the pitch moves. At 440 Hz the 7000 Hz
            // limit allows 15 harmonics; the cap of 40 matters only below 175 Hz.
            for (int k = 1; k * f < 7000.0 && k <= 40; ++k)
                s += formantGain(vowel, k * f) / std::pow(k, 0.8) * std::sin(k * phase);
            const double attack = std::min(tt / 0.045, 1.0);
            const double release = std::clamp((seconds + 0.12 - tt) / 0.12, 0.0, 1.0);
            // The level starts at full and settles towards 85 %, which gives the onset a slight
            // accent.
            const double env = attack * release * (0.85 + 0.15 * std::exp(-tt / 0.3));
            const double air = 0.035 * breathFilter.run(breath.next()) * env;
            t.add(start + i, 0.25 * s * env + air);
        }
    }
    return t;
}

// ---- drums ----

void kick(Track& t, std::size_t start, double velocity, Noise& noise) {
    // The pitch falls from 158 Hz towards 48 Hz, so here too the phase has to be accumulated.
    double phase = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.45 * kRate); ++i) {
        const double tt = static_cast<double>(i) / kRate;
        phase += kTwoPi * (48.0 + 110.0 * std::exp(-tt / 0.035)) / kRate;
        const double body = std::sin(phase) * std::exp(-tt / 0.22);
        // A noise burst with a 2 ms decay marks the beater. It draws from the generator shared by
        // the whole kit, so adding or moving a hit changes the noise of those after it.
        const double click = noise.next() * std::exp(-tt / 0.002) * 0.3;
        t.add(start + i, velocity * (body + click));
    }
}

// A 186 Hz tone for the shell plus filtered noise for the wires. The noise decays more slowly than
// the tone, so the rattle is what rings on.
void snare(Track& t, std::size_t start, double velocity, Noise& noise) {
    Biquad bp = Biquad::make("bp", 2200.0, 0.6);
    Biquad hp = Biquad::make("hp", 900.0, 0.7);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.35 * kRate); ++i) {
        const double tt = static_cast<double>(i) / kRate;
        const double tone = std::sin(kTwoPi * 186.0 * tt) * std::exp(-tt / 0.06) * 0.5;
        const double rattle = hp.run(bp.run(noise.next())) * std::exp(-tt / 0.11) * 1.6;
        t.add(start + i, velocity * (tone + rattle), -0.05);
    }
}

void hat(Track& t, std::size_t start, double velocity, double decay, Noise& noise) {
    Biquad hp = Biquad::make("hp", 7500.0, 0.7);
    // Six decay times bring the level down to about 0.25 %, so the cut at the end is hardly heard.
    // A closed hat (0.028) runs 0.178 s, an open one (0.16) 0.97 s.
    for (std::size_t i = 0; i < static_cast<std::size_t>((decay * 6.0 + 0.01) * kRate); ++i) {
        const double tt = static_cast<double>(i) / kRate;
        t.add(start + i, velocity * hp.run(noise.next()) * std::exp(-tt / decay) * 0.6, 0.35);
    }
}

Track renderDrums() {
    Track t;
    // Velocity variation has a generator of its own, so drawing from it does not shift the noise
    // of the drums.
    Noise noise(0xD2C5u), humanise(0x7E11u);
    for (int bar = 0; bar < kBars; ++bar) {
        const double b = bar * kBeatsPerBar;
        kick(t, at(b), 0.95, noise);
        kick(t, at(b + 2.0), 0.9, noise);
        if (bar % 2 == 1) kick(t, at(b + 2.5), 0.7, noise);
        snare(t, at(b + 1.0), 0.8, noise);
        snare(t, at(b + 3.0), 0.85, noise);
        for (int e = 0; e < 8; ++e) {
            // The hat opens on the last eighth of bars 4 and 8. The one in bar 8 starts at 15.75 s
            // and rings past the 16 s loop end, into the tail.
            const bool open = e == 7 && bar % 4 == 3;
            hat(t, at(b + 0.5 * e), (e % 2 ? 0.45 : 0.65) * (0.9 + 0.1 * humanise.uniform()), open ? 0.16 : 0.028,
                noise);
        }
        if (bar == kBars - 1)  // a fill into the loop's start
            for (int s = 0; s < 4; ++s) snare(t, at(b + 3.0 + 0.25 * s), 0.45 + 0.12 * s, noise);
    }
    return t;
}

// ---- clean guitar (plucked string) ----

void pluckString(Track& t, std::size_t start, double note, double velocity, double seconds, double pan,
                 Noise& noise) {
    const double f = midiHz(note);
    const auto period = static_cast<std::size_t>(std::lround(kRate / f));
    std::vector<double> line(period);
    // A soft pick: the excitation is smoothed noise.
    double smooth = 0.0;
    for (double& v : line) {
        smooth += 0.5 * (noise.next() - smooth);
        v = smooth;
    }
    const auto length = static_cast<std::size_t>(seconds * kRate);
    std::size_t p = 0;
    double previous = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double current = line[p];
        // Averaging with the previous sample is the low-pass. The factors add up to 0.997, so even
        // the lowest partials lose 0.3 % per trip; a sum of 1 or more would keep the string from
        // dying away.
        const double damped = 0.4985 * (current + previous);  // low-pass and loss per round trip
        previous = current;
        line[p] = damped;
        p = (p + 1) % period;
        // The last 50 ms ramp to zero, because the string is still ringing when its time is up.
        const double fade = std::clamp((seconds - static_cast<double>(i) / kRate) / 0.05, 0.0, 1.0);
        t.add(start + i, velocity * current * fade, pan);
    }
}

Track renderGuitar() {
    Track t;
    Noise noise(0x6C17u);
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 3, 1};  // 0: chord root an octave up, 1..3 chord tones
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& c = kChords[static_cast<std::size_t>(bar)];
        for (int e = 0; e < 8; ++e) {
            const int which = pattern[e];
            // In bar 1 the pattern gives notes 57, 57, 60, 64, 60, 57, 64, 57. Eighths are 0.25 s
            // apart and each string sounds for 1.6 s, so up to seven ring together.
            const double note = which == 0 ? c.root + 12 : c.tones[static_cast<std::size_t>(which - 1)];
            const double pan = (e % 2 ? 0.25 : -0.25);
            pluckString(t, at(bar * kBeatsPerBar + 0.5 * e), note, e == 0 ? 0.9 : 0.7, 1.6, pan, noise);
        }
    }
    return t;
}

// ---- keys and pad ----

void electricPiano(Track& t, std::size_t start, double note, double velocity, double seconds) {
    const double f = midiHz(note);
    // Each row is a multiple of the fundamental and its level. The multiple also divides the 1.2 s
    // decay time, so the fourth partial fades in 0.3 s and the tone mellows as it rings.
    const double partials[4][2] = {{1.0, 1.0}, {2.0, 0.35}, {3.0, 0.12}, {4.0, 0.06}};
    for (std::size_t i = 0; i < static_cast<std::size_t>((seconds + 0.2) * kRate); ++i) {
        const double tt = static_cast<double>(i) / kRate;
        double s = 0.0;
        for (const auto& p : partials) s += p[1] * std::sin(kTwoPi * f * p[0] * tt) * std::exp(-tt * p[0] / 1.2);
        const double release = std::clamp((seconds + 0.2 - tt) / 0.2, 0.0, 1.0);
        const double tremolo = 1.0 + 0.08 * std::sin(kTwoPi * 4.5 * tt);
        const double attack = std::min(tt / 0.003, 1.0);
        t.add(start + i, velocity * s * attack * release * tremolo, 0.2);
    }
}

void padVoice(Track& t, std::size_t start, double note, double seconds, double detuneCents, double pan) {
    // 1200 cents make an octave, so 7 cents raise the pitch by about 0.4 %.
    const double f = midiHz(note) * std::pow(2.0, detuneCents / 1200.0);
    const double dt = f / kRate;
    // Two identical low-passes in series double the slope and take the edge off the saw.
    Biquad lp1 = Biquad::make("lp", 1400.0, 0.6), lp2 = Biquad::make("lp", 1400.0, 0.6);
    double ph = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>((seconds + 0.6) * kRate); ++i) {
        const double tt = static_cast<double>(i) / kRate;
        // The correction has to see the same phase as the saw, so both are read before ph
        // advances.
        const double saw = 2.0 * ph - 1.0 - polyBlep(ph, dt);
        ph += dt;
        if (ph >= 1.0) ph -= 1.0;
        const double attack = std::min(tt / 0.35, 1.0);
        const double release = std::clamp((seconds + 0.6 - tt) / 0.6, 0.0, 1.0);
        t.add(start + i, 0.05 * lp2.run(lp1.run(saw)) * attack * release, pan);
    }
}

Track renderKeys() {
    Track t;
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& c = kChords[static_cast<std::size_t>(bar)];
        const double b = bar * kBeatsPerBar;
        for (int tone : c.tones) {
            electricPiano(t, at(b), tone, 0.22, 1.2);
            electricPiano(t, at(b + 1.5), tone, 0.16, 0.4);
            electricPiano(t, at(b + 2.5), tone + 12, 0.1, 1.2);
            // Two copies of each tone, 7 cents flat on the left and 7 sharp on the right, beat
            // slowly against each other and widen the pad. Each lasts 2.5 s with its release while
            // a bar lasts 2 s, so one chord fades out under the next.
            padVoice(t, at(b), tone - 12, 1.9, -7.0, -0.6);
            padVoice(t, at(b), tone - 12, 1.9, 7.0, 0.6);
        }
    }
    return t;
}

// ---- bass ----

Track renderBass() {
    Track t;
    // Beat positions and octave offsets of the groove, the same every bar.
    const double groove[][3] = {{0.0, 0, 0.7}, {0.75, 0, 0.25}, {1.5, 12, 0.4}, {2.0, 0, 0.45},
                                {2.5, 7, 0.4}, {3.0, 0, 0.35},  {3.5, 12, 0.4}};
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& c = kChords[static_cast<std::size_t>(bar)];
        for (const auto& g : groove) {
            const double f = midiHz(c.root + g[1]);
            // The third column counts in units of two beats, of which 90 % is held: 0.7 gives 0.63
            // s, with the 0.06 s release on top.
            const double seconds = g[2] * kBeatSeconds * 2.0 * 0.9;
            const std::size_t start = at(bar * kBeatsPerBar + g[0]);
            const double dt = f / kRate;
            Biquad lp = Biquad::make("lp", 900.0, 0.8);
            double ph = 0.0;
            for (std::size_t i = 0; i < static_cast<std::size_t>((seconds + 0.06) * kRate); ++i) {
                const double tt = static_cast<double>(i) / kRate;
                const double saw = 2.0 * ph - 1.0 - polyBlep(ph, dt);
                // The sine shares the phase of the saw, so the two stay locked and reinforce the
                // fundamental.
                const double body = std::sin(kTwoPi * ph);
                ph += dt;
                if (ph >= 1.0) ph -= 1.0;
                const double env = std::min(tt / 0.004, 1.0) * (0.6 + 0.4 * std::exp(-tt / 0.15)) *
                                   std::clamp((seconds + 0.06 - tt) / 0.06, 0.0, 1.0);
                t.add(start + i, 0.5 * env * lp.run(body + 0.35 * saw));
            }
        }
    }
    return t;
}

// ---- output ----

struct Stem {
    std::vector<float> l, r;
};

// Folds the tail onto the start and scales to the stem peak.
Stem finish(const Track& t, double peak = kStemPeak) {
    std::vector<double> l(t.l.begin(), t.l.begin() + kLoopFrames), r(t.r.begin(), t.r.begin() + kLoopFrames);
    for (std::size_t i = 0; i < kTailFrames; ++i) {
        // With the present lengths the index never wraps; the modulo also covers a tail longer
        // than the loop.
        l[i % kLoopFrames] += t.l[kLoopFrames + i];
        r[i % kLoopFrames] += t.r[kLoopFrames + i];
    }
    // The tiny floor prevents a division by zero, so a silent track stays silent.
    double max = 1e-12;
    for (std::size_t i = 0; i < kLoopFrames; ++i) max = std::max({max, std::fabs(l[i]), std::fabs(r[i])});
    Stem s;
    s.l.resize(kLoopFrames);
    s.r.resize(kLoopFrames);
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
        s.l[i] = static_cast<float>(l[i] * peak / max);
        s.r[i] = static_cast<float>(r[i] * peak / max);
    }
    return s;
}

// Sums whole timelines, tails included, so the mix is folded later just like a single stem. The
// pointers must not be null and the tracks must outlive the call.
Track mixOf(const std::vector<std::pair<const Track*, double>>& parts) {
    Track m;
    for (const auto& [track, gain] : parts)
        for (std::size_t i = 0; i < m.l.size(); ++i) {
            m.l[i] += gain * track->l[i];
            m.r[i] += gain * track->r[i];
        }
    return m;
}

// Scales a track to a peak of 1, so the mix balances tracks of equal level.
Track normalised(const Track& t) {
    double max = 1e-12;
    for (std::size_t i = 0; i < t.l.size(); ++i) max = std::max({max, std::fabs(t.l[i]), std::fabs(t.r[i])});
    Track out = t;
    for (std::size_t i = 0; i < out.l.size(); ++i) {
        out.l[i] /= max;
        out.r[i] /= max;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: orvalis_stems_generator <output folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // With an error code this overload does not throw, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(folder, ec);

    const Track vocal = normalised(renderVocal());
    const Track drums = normalised(renderDrums());
    const Track guitar = normalised(renderGuitar());
    const Track keys = normalised(renderKeys());
    const Track bass = normalised(renderBass());
    // The gains add up to 2.15, so the sum may exceed 1. finish() rescales it anyway, which means
    // that only the ratios between the gains matter.
    const Track mix = mixOf({{&vocal, 0.55}, {&drums, 0.5}, {&guitar, 0.3}, {&keys, 0.3}, {&bass, 0.5}});

    const std::pair<const char*, const Track*> stems[] = {
        {"01_vocal_dry", &vocal}, {"02_drums_dry", &drums}, {"03_guitar_dry", &guitar},
        {"04_keys_dry", &keys},   {"05_bass_dry", &bass},   {"06_mixbus_dry", &mix},
    };
    // The first failed write stops the run with exit code 1, and stems written before it stay on
    // disk. Wrong usage returns 2.
    for (const auto& [name, track] : stems) {
        const Stem s = finish(*track);
        const auto path = folder / (std::string(name) + ".m4a");
        if (!brunmoor::platform::encodeAlacM4a(path, s.l.data(), s.r.data(), s.l.size(), kRate)) {
            std::fprintf(stderr, "orvalis_stems_generator: could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
