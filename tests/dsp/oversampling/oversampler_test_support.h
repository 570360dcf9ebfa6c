#pragma once

// Measurement helpers for the oversampler tests: impulse responses and their
// spectra by direct DFT.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace oversampler_test {

// DFT of a finite response at f cycles per sample.
inline std::complex<double> dftAt(const std::vector<double>& h, double f) {
    // Rotating phasor, renormalised now and then; its error stays far below
    // the -130 dB the tests look at.
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * f);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * phasor;
        phasor *= turn;
        if ((n & 255) == 255) phasor /= std::abs(phasor);
    }
    return sum;
}

inline double magnitudeDb(const std::vector<double>& h, double f) {
    return 20.0 * std::log10(std::max(std::abs(dftAt(h, f)), 1e-300));
}

struct DbRange {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
};

// Extremes of the magnitude over [fLo, fHi], sampled at 400 points.
inline DbRange magnitudeRangeDb(const std::vector<double>& h, double fLo, double fHi) {
    DbRange r;
    constexpr int kPoints = 400;
    for (int k = 0; k <= kPoints; ++k) {
        const double f = fLo + (fHi - fLo) * k / kPoints;
        const double db = magnitudeDb(h, f);
        r.lowest = std::min(r.lowest, db);
        r.highest = std::max(r.highest, db);
    }
    return r;
}

// Group delay in samples at f, from the phase slope.
inline double groupDelay(const std::vector<double>& h, double f) {
    constexpr double df = 1e-6;
    double dPhase = std::arg(dftAt(h, f + df)) - std::arg(dftAt(h, f - df));
    if (dPhase > std::numbers::pi) dPhase -= 2.0 * std::numbers::pi;
    if (dPhase < -std::numbers::pi) dPhase += 2.0 * std::numbers::pi;
    return -dPhase / (2.0 * std::numbers::pi * 2.0 * df);
}

// Response of a per-sample system to a unit impulse at index 0.
template <class Step>
std::vector<double> impulseResponse(int length, Step&& step) {
    std::vector<double> y(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        y[static_cast<std::size_t>(n)] = step(n == 0 ? 1.0 : 0.0);
    }
    return y;
}

// The fast-rate stream an interpolator produces from a unit impulse, scaled
// by 1/2 so that a passband gain of 0 dB reads as 0 dB.
template <class Upsample>
std::vector<double> interpolatorResponse(int slowLength, Upsample&& up) {
    std::vector<double> v;
    for (int n = 0; n < slowLength; ++n) {
        double first = 0.0, second = 0.0;
        up(n == 0 ? 1.0 : 0.0, first, second);
        v.push_back(0.5 * first);
        v.push_back(0.5 * second);
    }
    return v;
}

// The fast-rate filter in front of a decimator, recovered from its two
// polyphase impulse responses (impulse in the second, then in the first
// sample of a pair); Down is a factory of fresh decimators.
template <class MakeDown>
std::vector<double> decimatorResponse(int slowLength, MakeDown&& makeDown) {
    auto inSecond = makeDown();
    auto inFirst = makeDown();
    std::vector<double> g;
    for (int n = 0; n < slowLength; ++n) {
        const double imp = n == 0 ? 1.0 : 0.0;
        g.push_back(inSecond(0.0, imp));
        g.push_back(inFirst(imp, 0.0));
    }
    return g;
}

inline std::size_t peakIndex(const std::vector<double>& y) {
    std::size_t best = 0;
    for (std::size_t n = 1; n < y.size(); ++n) {
        if (std::fabs(y[n]) > std::fabs(y[best])) best = n;
    }
    return best;
}

} // namespace oversampler_test
