#pragma once
// The number types the circuit solvers are written over. Each solver is one
// function template over an `Ops` policy: ScalarOps runs one channel on plain
// doubles, LaneOps (circuit_lanes.h) runs two channels at once in the lanes
// of an SSE2 register. Both policies perform the same operations in the same
// order, so a lane's result has the bits of the scalar run on that lane's
// values. A condition is a mask: branches become `select` (both sides are
// computed and each lane keeps its own), and a loop leaves when no lane is
// active any more.
//
// A policy also moves a stage's members into and out of its number type:
// `load(stages, &Stage::member)` gathers one member of each channel's stage,
// `store(stages, &Stage::member, value)` hands each lane back to its stage.

#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp::circuit {

struct ScalarOps {
    using V = double;
    using Mask = bool;
    static constexpr int kLanes = 1;

    static V splat(double x) noexcept { return x; }
    static double lane(V v, int) noexcept { return v; }
    // The value of each lane from f(lane index).
    template <typename F>
    static V fromLanes(F f) noexcept {
        return f(0);
    }
    template <typename Stage, typename Class, typename T>
    static V load(Stage* const* stages, T Class::*member) noexcept {
        return stages[0]->*member;
    }
    template <typename Stage, typename T>
    static void store(Stage* const* stages, T Stage::*member, V v) noexcept {
        stages[0]->*member = v;
    }

    static V sqrt(V x) noexcept { return std::sqrt(x); }
    static V abs(V x) noexcept { return std::fabs(x); }
    static V neg(V x) noexcept { return -x; }

    static Mask lt(V a, V b) noexcept { return a < b; }
    static Mask le(V a, V b) noexcept { return a <= b; }
    static Mask gt(V a, V b) noexcept { return a > b; }
    static Mask ge(V a, V b) noexcept { return a >= b; }
    static Mask isNan(V a) noexcept { return a != a; }
    static Mask isFinite(V x) noexcept { return std::isfinite(x); }
    static Mask both(Mask a, Mask b) noexcept { return a && b; }
    static Mask either(Mask a, Mask b) noexcept { return a || b; }
    // a and not b
    static Mask andNot(Mask a, Mask b) noexcept { return a && !b; }
    static Mask notMask(Mask a) noexcept { return !a; }
    static bool any(Mask m) noexcept { return m; }
    static bool all(Mask m) noexcept { return m; }
    static Mask none() noexcept { return false; }
    static Mask allLanes() noexcept { return true; }
    // One flag per lane, from f(lane index).
    template <typename F>
    static Mask maskFromLanes(F f) noexcept {
        return f(0);
    }
    static V select(Mask m, V a, V b) noexcept { return m ? a : b; }

    static V clampOr(V x, double lo, double hi, V nanValue) noexcept {
        return circuit::clampOr(x, lo, hi, nanValue);
    }

    static V accurateExp(V x) noexcept { return circuit::accurateExp(x); }
    static V accurateLog1p(V w) noexcept { return circuit::accurateLog1p(w); }
    static V padeTanhInline(V x) noexcept { return circuit::padeTanhInline(x); }
    static V fastPow04(V x) noexcept { return fast_pow_0_4(x); }
    static SoftplusSigmoid softplusSigmoid(V z) noexcept { return dsp::softplusSigmoid(z); }
    static SoftplusSigmoid softplusSigmoidExact(V z) noexcept { return dsp::softplusSigmoidExact(z); }
};

}  // namespace brunmoor::dsp::circuit
