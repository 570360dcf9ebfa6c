#pragma once
// Runs the tank below the host rate. Every tank mode lies below 14.2 kHz, so
// above 96 kHz the tank and its chirp chain run at a half or a quarter of
// the host rate: the mid and side drive pass a linear-phase half-band
// decimator, the tank's two outputs the matching interpolator, built from
// the linear-phase oversampler's two stages (the longer one between the
// tank rate and twice it, the shorter one between twice and four times).
// The round trip delays the wet signal by latency() host samples.
//
// The spring's dispersion chain is an all-pass of 160 stages whose phase at
// a low step rate cannot follow the full-rate chain's phase near 10 kHz, and
// the spring's output sums lanes of different chains, so its magnitude
// follows their phase difference: at a 48 kHz step the sum strays by half a
// decibel near 8 kHz, at 96 kHz by under a tenth. Where the tank steps
// below 88.2 kHz the chain therefore runs at the host rate (chainRatioFor):
// its four lane inputs pass the interpolation stages first
// (processWithChain).

#include "dsp/oversampling/oversampler_4x.h"

namespace brunmoor::dsp {

// Delay of the bridge's round trip for a divisor, host samples: the two
// stages' interpolation and decimation delays at their rates, with the
// decimator's alignment that makes the whole an integer; 0 for 1.
constexpr int tankRateBridgeLatency(int divisor) noexcept {
    constexpr int n1 = LinearPhaseOversamplerDesign::kStage1SideTaps;
    constexpr int n2 = LinearPhaseOversamplerDesign::kStage2SideTaps;
    if (divisor == 2) return 4 * n1 - 1;
    if (divisor == 4) return 8 * n1 + 4 * n2 - 3;
    return 0;
}

class TankRateBridge {
public:
    // The tank never runs below this rate.
    static constexpr double kMinTankRate = 44100.0;
    // Host rates up to this one run the tank at the host rate.
    static constexpr double kFullRateLimit = 96000.0;
    // 1 up to 96 kHz; above, 4 where a quarter of the rate is at least
    // 44.1 kHz, else 2.
    static int divisorFor(double hostRate) noexcept {
        if (!(hostRate > kFullRateLimit)) return 1;
        return hostRate / 4.0 >= kMinTankRate ? 4 : 2;
    }

    // Tank rates below this one run the spring's chain at the host rate.
    static constexpr double kMinChainRate = 88200.0;
    // The chain's rate over the tank's: the divisor where the tank steps
    // below kMinChainRate (the chain at the host rate, with the modelled
    // coefficients), else 1.
    static int chainRatioFor(double hostRate) noexcept {
        const int d = divisorFor(hostRate);
        return d > 1 && hostRate / d < kMinChainRate ? d : 1;
    }

    // Delay of the round trip for a divisor, host samples; 0 for 1.
    static constexpr int latencyFor(int divisor) noexcept { return tankRateBridgeLatency(divisor); }

    // Largest delay of the round trip, host samples.
    static constexpr int kMaxLatency = tankRateBridgeLatency(4);

    // Sets the divisor (1, 2 or 4) and clears the histories.
    void setDivisor(int divisor) noexcept {
        divisor_ = (divisor == 2 || divisor == 4) ? divisor : 1;
        clear();
    }
    int divisor() const noexcept { return divisor_; }
    int latency() const noexcept { return latencyFor(divisor_); }

    void clear() noexcept {
        for (Inner* s : {&midInner_, &sideInner_, &leftInner_, &rightInner_}) s->clear();
        for (Inner& s : laneInner_) s.clear();
        for (Outer& s : laneOuter_) s.clear();
        for (Outer* s : {&midOuter_, &sideOuter_, &leftOuter_, &rightOuter_}) s->clear();
        phase_ = 0;
        heldMid_ = heldSide_ = innerMid_ = innerSide_ = 0.0;
        for (int i = 0; i < 4; ++i) outL_[i] = outR_[i] = 0.0;
    }

    // One host sample: mid and side in, the wet pair out. tank(mid, side,
    // outL, outR) runs one tank sample; it is called on every divisor-th host
    // sample. With divisor 1 it is called every sample, with no delay.
    template <class Tank>
    void process(double mid, double side, Tank&& tank, double& outL, double& outR) noexcept {
        if (divisor_ == 1) {
            tank(mid, side, outL, outR);
            return;
        }
        if (divisor_ == 2)
            processHalf(mid, side, tank);
        else
            processQuarter(mid, side, tank);
        outL = outL_[phase_];
        outR = outR_[phase_];
        phase_ = (phase_ + 1) & (divisor_ - 1);
    }

    // The same for a spring whose chain runs at the host rate:
    // step(mid, side, lanes) runs one tank step and leaves the chain's four
    // lane inputs; chain(lanes, outL, outR) runs as many consecutive chain
    // samples as the divisor (float[n][4] lanes, double[n] outputs, oldest
    // first).
    template <class Step, class Chain>
    void processWithChain(double mid, double side, Step&& step, Chain&& chain, double& outL, double& outR) noexcept {
        if (divisor_ == 1) {
            float at[1][4];
            step(mid, side, at[0]);
            double l[1], r[1];
            chain(at, l, r);
            outL = l[0];
            outR = r[0];
            return;
        }
        if (divisor_ == 2)
            processHalfWithChain(mid, side, step, chain);
        else
            processQuarterWithChain(mid, side, step, chain);
        outL = outL_[phase_];
        outR = outR_[phase_];
        phase_ = (phase_ + 1) & (divisor_ - 1);
    }

private:
    using Inner = LinearPhaseOversamplerDesign::Stage1;
    using Outer = LinearPhaseOversamplerDesign::Stage2;

    template <class Tank>
    void processHalf(double mid, double side, Tank& tank) noexcept {
        double m, s;
        if (!tankInputAtHalf(mid, side, m, s)) return;
        double l = 0.0, r = 0.0;
        tank(m, s, l, r);
        // This sample takes the first of the pair, the next host sample the second.
        double a, b;
        leftInner_.upsample(l, a, b);
        outL_[1] = a;
        outL_[0] = b;
        rightInner_.upsample(r, a, b);
        outR_[1] = a;
        outR_[0] = b;
    }

    template <class Tank>
    void processQuarter(double mid, double side, Tank& tank) noexcept {
        double m, s;
        if (!tankInputAtQuarter(mid, side, m, s)) return;
        double l = 0.0, r = 0.0;
        tank(m, s, l, r);
        // Four host samples from this one: this sample (phase 3) and the
        // next three (phases 0, 1, 2).
        spread(leftInner_, leftOuter_, l, outL_);
        spread(rightInner_, rightOuter_, r, outR_);
    }

    template <class Step, class Chain>
    void processHalfWithChain(double mid, double side, Step& step, Chain& chain) noexcept {
        double m, s;
        if (!tankInputAtHalf(mid, side, m, s)) return;
        float lanes[4];
        step(m, s, lanes);
        // This sample, then the next.
        float at[2][4];
        for (int k = 0; k < 4; ++k) {
            double a, b;
            laneInner_[k].upsample(lanes[k], a, b);
            at[0][k] = static_cast<float>(a);
            at[1][k] = static_cast<float>(b);
        }
        double l[2], r[2];
        chain(at, l, r);
        outL_[1] = l[0];
        outR_[1] = r[0];
        outL_[0] = l[1];
        outR_[0] = r[1];
    }

    template <class Step, class Chain>
    void processQuarterWithChain(double mid, double side, Step& step, Chain& chain) noexcept {
        double m, s;
        if (!tankInputAtQuarter(mid, side, m, s)) return;
        float lanes[4];
        step(m, s, lanes);
        // This sample (phase 3), then the next three (phases 0, 1, 2).
        float at[4][4];
        for (int k = 0; k < 4; ++k) {
            double x[4];
            spread(laneInner_[k], laneOuter_[k], lanes[k], x);
            for (int i = 0; i < 4; ++i) at[i][k] = static_cast<float>(x[(i + 3) & 3]);
        }
        double l[4], r[4];
        chain(at, l, r);
        for (int i = 0; i < 4; ++i) {
            outL_[(i + 3) & 3] = l[i];
            outR_[(i + 3) & 3] = r[i];
        }
    }

    // The tank's input at half the host rate: false on the first of each pair
    // of host samples, which is held for the second.
    bool tankInputAtHalf(double mid, double side, double& m, double& s) noexcept {
        if (phase_ == 0) {
            heldMid_ = mid;
            heldSide_ = side;
            return false;
        }
        m = midInner_.downsample(heldMid_, mid);
        s = sideInner_.downsample(heldSide_, side);
        return true;
    }

    // The tank's input at a quarter of the host rate, through both stages:
    // true on the fourth host sample (phase 3) only.
    bool tankInputAtQuarter(double mid, double side, double& m, double& s) noexcept {
        if ((phase_ & 1) == 0) {
            heldMid_ = mid;
            heldSide_ = side;
            return false;
        }
        const double outerMid = midOuter_.downsample(heldMid_, mid);
        const double outerSide = sideOuter_.downsample(heldSide_, side);
        if (phase_ == 1) {
            innerMid_ = outerMid;
            innerSide_ = outerSide;
            return false;
        }
        m = midInner_.downsample(innerMid_, outerMid);
        s = sideInner_.downsample(innerSide_, outerSide);
        return true;
    }

    static void spread(Inner& inner, Outer& outer, double x, double (&out)[4]) noexcept {
        double a, b;
        inner.upsample(x, a, b);
        outer.upsample(a, out[3], out[0]);
        outer.upsample(b, out[1], out[2]);
    }

    Inner midInner_{LinearPhaseOversamplerDesign::kStage1Beta}, sideInner_{LinearPhaseOversamplerDesign::kStage1Beta};
    Inner leftInner_{LinearPhaseOversamplerDesign::kStage1Beta}, rightInner_{LinearPhaseOversamplerDesign::kStage1Beta};
    // The spring chain's lane inputs on their way to the host rate.
    Inner laneInner_[4] = {Inner{LinearPhaseOversamplerDesign::kStage1Beta}, Inner{LinearPhaseOversamplerDesign::kStage1Beta},
                           Inner{LinearPhaseOversamplerDesign::kStage1Beta}, Inner{LinearPhaseOversamplerDesign::kStage1Beta}};
    Outer laneOuter_[4] = {Outer{LinearPhaseOversamplerDesign::kStage2Beta}, Outer{LinearPhaseOversamplerDesign::kStage2Beta},
                           Outer{LinearPhaseOversamplerDesign::kStage2Beta}, Outer{LinearPhaseOversamplerDesign::kStage2Beta}};
    Outer midOuter_{LinearPhaseOversamplerDesign::kStage2Beta}, sideOuter_{LinearPhaseOversamplerDesign::kStage2Beta};
    Outer leftOuter_{LinearPhaseOversamplerDesign::kStage2Beta}, rightOuter_{LinearPhaseOversamplerDesign::kStage2Beta};
    int divisor_ = 1;
    int phase_ = 0;
    double heldMid_ = 0.0, heldSide_ = 0.0;    // first of a pair at the host rate
    double innerMid_ = 0.0, innerSide_ = 0.0;  // first of a pair at twice the tank rate
    double outL_[4] = {}, outR_[4] = {};       // interpolated outputs by phase
};

}  // namespace brunmoor::dsp
