/*
 * Runs the drive stage of a left and a right channel together, one oversampled sample at a time.
 * Each channel's circuit model runs separately, then both magnetic cores advance in one pass with
 * left and right in the two lanes of a vector. The lane code replaces branches with masks,
 * computing a formula for both lanes and selecting per lane. Magnetisation and previous field are
 * loaded from the two channels' own cores and stored back on every sample, so the pair holds no
 * copy of them. Channels with different topologies are processed one by one instead.
 */
#include "dsp/stereo_drive_channel_pair.h"

#include "dsp/circuit_lanes.h"

namespace brunmoor::dsp {

using lanes::V;

namespace {

// JilesAthertonCore's Langevin function, lane by lane.
inline void langevin(V x, V& L, V& dL) noexcept {
    using namespace lanes;
    // Computes L(x) = coth(x) - 1/x and its derivative, with a formula per range of |x|: series
    // below 0.002, rational up to 4.8, exponential up to 25, and sign(x) - 1/x beyond. The blocks
    // must stay in this order, because the exponential mask also covers the rational range and the
    // rational mask covers the series range; each later select overwrites the wider one before it.
    // NaN fails every comparison and keeps the zeros.
    const V ax = abs(x);
    L = splat(0.0);  // NaN argument
    dL = splat(0.0);
    const V big = gt(ax, splat(25.0));
    const V exponential = le(ax, splat(25.0));
    const V pade = le(ax, splat(4.8));
    const V series = lt(ax, splat(0.002));
    const V positive = gt(x, splat(0.0));
    if (any(either(big, andNot(exponential, pade)))) {
        const V invX = 1.0 / x;
        const V Lb = select(positive, splat(1.0), splat(-1.0)) - invX;
        const V dLb = invX * invX;
        L = select(big, Lb, L);
        dL = select(big, dLb, dL);
        if (any(andNot(exponential, pade))) {
            // Capping |x| at 20 loses nothing: exp(-40) is about 4e-18, too small to change 1.0 in
            // double precision. A lane holding x = 0 divides by zero here, but the rational block
            // replaces its result.
            const V t = accurateExp(-2.0 * select(lt(ax, splat(20.0)), ax, splat(20.0)));
            const V cothAbs = (1.0 + t) / (1.0 - t);
            const V coth = select(positive, cothAbs, neg(cothAbs));
            const V Le = coth - invX;
            const V dLe = 1.0 - coth * coth + invX * invX;
            L = select(exponential, Le, L);
            dL = select(exponential, dLe, dL);
        }
    }
    if (any(pade)) {
        const V x2 = x * x;
        const V x4 = x2 * x2;
        const V N = ((x2 + 990.0) * x2 + 135135.0) * x4 + (4729725.0 * x2 + 34459425.0);
        const V D = ((45.0 * x2 + 13860.0) * x2 + 945945.0) * x4 + (16216200.0 * x2 + 34459425.0);
        // With coth(x) approximated by D / (x * N), P is (D - N) / x^2 worked out in advance, so L
        // becomes x * P / N. This avoids subtracting two nearly equal large terms near zero; at x
        // = 0, P / N is 1/3 and the derivative is 1 - 2/3 = 1/3.
        const V P = (44.0 * x2 + 12870.0) * x4 + (810810.0 * x2 + 11486475.0);
        const V invN = 1.0 / N;
        const V Pn = P * invN;
        L = select(pade, x * Pn, L);
        dL = select(pade, 1.0 - Pn * ((D + N) * invN), dL);
        if (any(series)) {
            const V Ls = x / 3.0 - x * x2 / 45.0 + 2.0 * x * x2 * x2 / 945.0;
            const V dLs = 1.0 / 3.0 - x2 / 15.0 + 2.0 * x2 * x2 / 189.0;
            L = select(series, Ls, L);
            dL = select(series, dLs, dL);
        }
    }
}

// The material constants of the two cores.
struct CoreConstants {
    // coreSample fills this by position and all members share one type, so a change of order here
    // must be made there too or constants swap silently.
    V Ms, invMs, invMSmooth, alpha, invA, oneMinusCInvK, msInvAC, invHAir;
};

// JilesAthertonCore::susceptibility, lane by lane.
inline V susceptibility(const CoreConstants& k, V H, V M, V direction) noexcept {
    using namespace lanes;
    const V x = (H + k.alpha * M) * k.invA;
    V L, dL;
    langevin(x, L, dL);
    const V d = k.Ms * L - M;
    const V m = padeTanhInline(d * k.invMSmooth);
    // Direction runs from 0 (falling field) to 1 (rising). With m near 1, s is about 1 when rising
    // and 0 when falling; with m near -1 it is 0 when rising and -1 when falling. The irreversible
    // term therefore acts only as the field drives M towards its target Ms * L, and s * d stays
    // positive there.
    const V s = 0.5 * (m + 1.0) + direction - 1.0;
    const V chi = s * k.oneMinusCInvK * d + k.msInvAC * dL;
    const V den = 1.0 - k.alpha * chi;
    const V r = chi / den;
    // Written as a comparison so that a NaN ratio also becomes zero.
    const V clipped = select(gt(r, splat(0.0)), r, splat(0.0));
    return select(ge(abs(den), splat(1e-9)), clipped, splat(0.0));
}

}  // namespace

void StereoDriveChannelPair::coreSample(double hL, double hR, double& bL, double& bR) noexcept {
    using namespace lanes;
    JilesAthertonCore& cl = l_.iron_.core_;
    JilesAthertonCore& cr = r_.iron_.core_;
    const V Ms = make(cl.Ms_, cr.Ms_);
    const V H = clampOr(make(hL, hR), -JilesAthertonCore::kFieldLimit, JilesAthertonCore::kFieldLimit, splat(0.0));
    const V Hprev = make(cl.H_prev_, cr.H_prev_);
    V M = make(cl.M_, cr.M_);
    const V dH = H - Hprev;
    // A lane whose field barely moved, or whose dH is NaN, keeps its M through the select below,
    // even when the other lane takes a step.
    const V step = gt(abs(dH), splat(1e-13));
    if (any(step)) {
        const CoreConstants k{Ms,
                              make(cl.inv_Ms_, cr.inv_Ms_),
                              make(cl.inv_m_smooth_, cr.inv_m_smooth_),
                              make(cl.alpha_, cr.alpha_),
                              make(cl.inv_a_, cr.inv_a_),
                              make(cl.one_minus_c_inv_k_, cr.one_minus_c_inv_k_),
                              make(cl.ms_inv_a_c_, cr.ms_inv_a_c_),
                              make(cl.inv_H_air_, cr.inv_H_air_)};
        const V dir = 0.5 * (padeTanhInline(dH * (1.0 / 6.0)) + 1.0);
        const V half = 0.5 * dH;
        const V Hmid = Hprev + half;
        // One fourth-order Runge-Kutta step of M over the field change: slopes at the start, twice
        // at the midpoint and at the end, weighted 1, 2, 2, 1 over 6. The direction is fixed for
        // the whole step.
        const V k1 = susceptibility(k, Hprev, M, dir);
        const V k2 = susceptibility(k, Hmid, M + half * k1, dir);
        const V k3 = susceptibility(k, Hmid, M + half * k2, dir);
        const V k4 = susceptibility(k, Hprev + dH, M + dH * k3, dir);
        const V next = clampOr(M + (dH * (1.0 / 6.0)) * ((k1 + k4) + 2.0 * (k2 + k3)), neg(Ms), Ms, M);
        M = select(step, next, M);
    }
    const V B = H * make(cl.inv_H_air_, cr.inv_H_air_) + M * make(cl.inv_Ms_, cr.inv_Ms_);
    const double h[2] = {left(H), right(H)};
    const double b[2] = {left(B), right(B)};
    JilesAthertonCore* cores[2] = {&cl, &cr};
    const double m[2] = {left(M), right(M)};
    for (int i = 0; i < 2; ++i) {
        JilesAthertonCore& c = *cores[i];
        c.M_ = m[i];
        c.H_prev_ = h[i];
        // Only these stored floats are limited to 1.2 either way; a field of 600 gives 0.5 and
        // anything past 1440 stays at 1.2. The returned bL and bR are not limited by this.
        c.last_norm_H_ = static_cast<float>(circuit::clampOr(h[i] * (1.0 / 1200.0), -1.2, 1.2, 0.0));
        c.last_norm_B_ = static_cast<float>(circuit::clampOr(b[i], -1.2, 1.2, 0.0));
    }
    bL = b[0];
    bR = b[1];
}

// The circuit models advance per channel without lanes, each on its own channel's state.
void StereoDriveChannelPair::pentodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    cL = l_.pentode_.processSample(eL);
    cR = r_.pentode_.processSample(eR);
}

void StereoDriveChannelPair::triodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    cL = l_.triode12ax7_.processSample(eL);
    cR = r_.triode12ax7_.processSample(eR);
}

void StereoDriveChannelPair::diodeBridgeSample(double eL, double eR, double& cL, double& cR) noexcept {
    cL = l_.diodeBridge_.processSample(eL);
    cR = r_.diodeBridge_.processSample(eR);
}

void StereoDriveChannelPair::processOversampledSample(double xL, double xR, double hScale, double& yL,
                                                      double& yR) noexcept {
    const int topology = l_.topology_;
    // Past this test one topology value selects the circuit for both channels.
    if (r_.topology_ != topology) {
        yL = l_.processOversampledSample(xL, hScale);
        yR = r_.processOversampledSample(xR, hScale);
        return;
    }
    double dL = 0.0, dR = 0.0;
    if (l_.hasPreamp()) {
        const double eL = l_.circuitInput(xL);
        const double eR = r_.circuitInput(xR);
        double cL, cR;
        // Any topology other than 0 or 1 uses the diode bridge.
        if (topology == 0)
            pentodeSample(eL, eR, cL, cR);
        else if (topology == 1)
            triodeSample(eL, eR, cL, cR);
        else
            diodeBridgeSample(eL, eR, cL, cR);
        dL = l_.circuitOutput(cL);
        dR = r_.circuitOutput(cR);
    }
    const double hL = l_.coreField(dL, hScale);
    const double hR = r_.coreField(dR, hScale);
    double bL, bR;
    coreSample(hL, hR, bL, bR);
    yL = l_.outputFromCore(bL, hScale);
    yR = r_.outputFromCore(bR, hScale);
}

}  // namespace brunmoor::dsp
