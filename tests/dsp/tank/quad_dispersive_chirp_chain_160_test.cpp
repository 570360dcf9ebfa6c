/*
 * Checks the four-lane allpass chain through its outputs and its section coefficients. Four of the
 * five cases configure the chain from the spring fit for their sample rate, then feed it an
 * impulse, a sine or a mixed signal. Samples are processed in place and the chain carries state
 * from one sample to the next, so a case either clears the chain between signals or compares
 * separate chains given equal input.
 */
#include "dsp/tank/quad_dispersive_chirp_chain_160.h"

#include "dsp/cpu_features.h"
#include "dsp/tank/reference_damping_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <memory>
#include <numbers>

namespace brunmoor::dsp {
namespace {

std::unique_ptr<QuadDispersiveChirpChain160> springChain(double fs) {
    auto chain = std::make_unique<QuadDispersiveChirpChain160>();
    chain->configureSections(IrSpectrumAutoFitter::fitHelicalSpringReference(fs).springSectionAllpassCoeff);
    return chain;
}

// Group delay in ms of an impulse response at f: Re(sum n h e^-iwn / sum h e^-iwn).
double groupDelayMs(const std::vector<double>& h, double f, double fs) {
    // Weighting h by n gives i dH/dw, so the real part of N / H is the delay in samples. A pure
    // delay of 48 samples has N = 48 H, which at 48 kHz comes out as 48 * 1000 / 48000 = 1 ms.
    const double w = 2.0 * std::numbers::pi * f / fs;
    std::complex<double> H = 0.0, N = 0.0;
    for (size_t n = 0; n < h.size(); ++n) {
        const std::complex<double> e = std::polar(1.0, -w * double(n));
        H += h[n] * e;
        N += double(n) * h[n] * e;
    }
    return (N / H).real() * 1000.0 / fs;
}

TEST(ChirpChain, LanesAreAllPassAndDelayLowsAsTheFittedModelSays) {
    const double fs = 48000.0;
    const FittedAcousticProfile spring = IrSpectrumAutoFitter::fitHelicalSpringReference(fs);
    auto chain = springChain(fs);
    std::vector<double> h[4];
    // 40000 samples are about 833 ms, long enough for the response to die away; a cut-off tail
    // would lower the energy and bias the delays.
    for (int n = 0; n < 40000; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        float io[4] = {x, x, x, x};
        chain->processSample(io);
        for (int l = 0; l < 4; ++l) h[l].push_back(io[l]);
    }
    for (int l = 0; l < 4; ++l) {
        // By Parseval, a response of unit magnitude at all frequencies has a sum of squares of 1,
        // so this one number tests the whole band.
        double energy = 0.0;
        for (double v : h[l]) energy += v * v;
        EXPECT_NEAR(energy, 1.0, 1e-3) << "lane " << l;
    }
    // Lane 0 is nearly undetuned: its delay follows the fitted chain model.
    for (double f : {100.0, 500.0, 1250.0, 2500.0, 4200.0}) {
        const double model = IrSpectrumAutoFitter::springChainGroupDelayMs(spring.springSectionAllpassCoeff, f, fs);
        EXPECT_NEAR(groupDelayMs(h[0], f, fs) / model, 1.0, 0.05) << f << " Hz";
    }
    // A falling chirp: lows leave later than highs, and the detuned lanes
    // spread apart (lane 2 is tuned lowest, lane 3 highest).
    EXPECT_GT(groupDelayMs(h[0], 200.0, fs), 5.0 * groupDelayMs(h[0], 4000.0, fs));
    EXPECT_GT(groupDelayMs(h[2], 200.0, fs), groupDelayMs(h[3], 200.0, fs) + 3.0);
}

TEST(ChirpChain, SineKeepsItsLevelAfterTheTransient) {
    auto chain = springChain(48000.0);
    const double fs = 48000.0;
    for (double f : {120.0, 1000.0, 6000.0}) {
        // Drops the ringing of the previous tone, which would otherwise add to this one.
        chain->clear();
        double inPow = 0.0;
        double outPow[4] = {};
        for (int n = 0; n < 48000; ++n) {
            const float x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * n / fs));
            float io[4] = {x, x, x, x};
            chain->processSample(io);
            // The first half second is left to the transient. The second half holds whole cycles
            // of each tone (60, 500 and 3000), so no partial cycle skews the power ratio.
            if (n >= 24000) {
                inPow += double(x) * x;
                for (int l = 0; l < 4; ++l) outPow[l] += double(io[l]) * io[l];
            }
        }
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(outPow[l] / inPow, 1.0, 2e-3) << f << " Hz lane " << l;
    }
}

TEST(ChirpChain, CoefficientsBeyondTheBoundsActAsTheBoundAndSectionsStayStable) {
    QuadDispersiveChirpChain160 wild, bounded;
    const double wildCoeff[4] = {-5.0, 3.0, -0.9925, 0.96};
    // Lane by lane, -5.0 and -0.9925 become -0.992, while 3.0 and 0.96 become 0.95. Two inputs lie
    // far outside and two just outside, so both ends of the range are pinned closely.
    const double boundCoeff[4] = {-0.992, 0.95, -0.992, 0.95};
    wild.configureSections(wildCoeff);
    bounded.configureSections(boundCoeff);
    for (int k = 0; k < QuadDispersiveChirpChain160::kSections; ++k) {
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(wild.b0(k, l), bounded.b0(k, l));
            EXPECT_EQ(wild.b1(k, l), bounded.b1(k, l));
            // Both first-order poles inside |a| <= 0.988.
            EXPECT_LE(std::fabs(wild.b0(k, l)), 0.988f * 0.988f + 1e-6f);
            // For a section of two first-order factors, b0 is bounded as the product of their
            // coefficients and b1 as their sum: 0.976144 and 1.976. The 1e-6 leaves room for float
            // rounding.
            EXPECT_LE(std::fabs(wild.b1(k, l)), 2.0f * 0.988f + 1e-6f);
        }
    }
}

TEST(ChirpChain, ReconfiguringKeepsTheRunningState) {
    auto a = springChain(48000.0);
    auto b = springChain(48000.0);
    float io[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    a->processSample(io);
    float io2[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    b->processSample(io2);
    // The same coefficients are set again, so any difference from a can come only from state lost
    // or altered by the call.
    b->configureSections(IrSpectrumAutoFitter::fitHelicalSpringReference(48000.0).springSectionAllpassCoeff);
    float ya[4] = {}, yb[4] = {};
    a->processSample(ya);
    b->processSample(yb);
    for (int l = 0; l < 4; ++l) {
        // The input here was zero, so a nonzero output proves the impulse is still ringing.
        // Without this check two emptied chains would agree at 0 and pass.
        EXPECT_NE(ya[l], 0.0f);
        EXPECT_EQ(ya[l], yb[l]);
    }
}

}  // namespace
}  // namespace brunmoor::dsp

namespace brunmoor::dsp {
namespace {

// Runs of two and four samples at once are the same samples one at a time,
// bit for bit, on both the SSE2 and the fused multiply-add forms.
TEST(ChirpChain, SeveralSamplesAtOnceAreTheSamplesOneAtATime) {
    // The lane number shifts the phase, so swapped lanes show up, and the louder sample at every
    // seventh step does not line up with runs of two or four.
    const auto input = [](int i, int l) { return static_cast<float>(std::sin(0.37 * i + l) * (i % 7 == 0 ? 1.0 : 0.2)); };
    for (bool fma : {false, true}) {
        if (fma && !cpuHasAvx2Fma()) continue;
        auto one = springChain(192000.0);
        auto two = springChain(192000.0);
        auto four = springChain(192000.0);
        for (int i = 0; i < 400; i += 4) {
            // The same four samples in three layouts: single samples, two runs of two, and one run
            // of four. Sample 3 is b[1][1] in the second.
            float a[4][4], b[2][2][4], c[4][4];
            for (int j = 0; j < 4; ++j)
                for (int l = 0; l < 4; ++l) a[j][l] = b[j / 2][j % 2][l] = c[j][l] = input(i + j, l);
            // All three chains use the same arithmetic form within a pass, since a fused
            // multiply-add rounds once where separate operations round twice and bitwise equality
            // would not hold across forms.
            for (auto& s : a) fma ? one->processSampleFma(s) : one->processSample(s);
            for (auto& pair : b) fma ? two->processSamplesFma(pair) : two->processSamples(pair);
            fma ? four->processSamplesFma(c) : four->processSamples(c);
            for (int j = 0; j < 4; ++j)
                for (int l = 0; l < 4; ++l) {
                    ASSERT_EQ(b[j / 2][j % 2][l], a[j][l]) << "sample " << i + j << " lane " << l << (fma ? " fma" : "");
                    ASSERT_EQ(c[j][l], a[j][l]) << "sample " << i + j << " lane " << l << (fma ? " fma" : "");
                }
        }
    }
}

}  // namespace
}  // namespace brunmoor::dsp
