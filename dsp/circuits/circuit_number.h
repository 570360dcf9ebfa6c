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
// ScalarFmaOps and LaneFmaOps are the same policies under names of their own:
// the solvers instantiated for them are compiled with FMA (the *_avx2.cpp
// files) and are symbols distinct from the baseline ones. Everything a solver
// calls outside its own template (these policies' members, the helpers of
// circuit_numerics.h, tube_math.h and circuit_lanes.h) is always inlined, so
// no FMA-compiled copy of a shared inline function is left for the linker to
// pick for the baseline code.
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

    [[gnu::always_inline]] static V splat(double x) noexcept { return x; }
    [[gnu::always_inline]] static double lane(V v, int) noexcept { return v; }
    // The value of each lane from f(lane index).
    template <typename F>
    [[gnu::always_inline]] static V fromLanes(F f) noexcept {
        return f(0);
    }
    template <typename Stage, typename Class, typename T>
    [[gnu::always_inline]] static V load(Stage* const* stages, T Class::*member) noexcept {
        return stages[0]->*member;
    }
    template <typename Stage, typename T>
    [[gnu::always_inline]] static void store(Stage* const* stages, T Stage::*member, V v) noexcept {
        stages[0]->*member = v;
    }

    [[gnu::always_inline]] static V sqrt(V x) noexcept { return std::sqrt(x); }
    [[gnu::always_inline]] static V abs(V x) noexcept { return std::fabs(x); }
    [[gnu::always_inline]] static V neg(V x) noexcept { return -x; }

    [[gnu::always_inline]] static Mask lt(V a, V b) noexcept { return a < b; }
    [[gnu::always_inline]] static Mask le(V a, V b) noexcept { return a <= b; }
    [[gnu::always_inline]] static Mask gt(V a, V b) noexcept { return a > b; }
    [[gnu::always_inline]] static Mask ge(V a, V b) noexcept { return a >= b; }
    [[gnu::always_inline]] static Mask isNan(V a) noexcept { return a != a; }
    [[gnu::always_inline]] static Mask isFinite(V x) noexcept { return std::isfinite(x); }
    [[gnu::always_inline]] static Mask both(Mask a, Mask b) noexcept { return a && b; }
    [[gnu::always_inline]] static Mask either(Mask a, Mask b) noexcept { return a || b; }
    // a and not b
    [[gnu::always_inline]] static Mask andNot(Mask a, Mask b) noexcept { return a && !b; }
    [[gnu::always_inline]] static Mask notMask(Mask a) noexcept { return !a; }
    [[gnu::always_inline]] static bool any(Mask m) noexcept { return m; }
    [[gnu::always_inline]] static bool all(Mask m) noexcept { return m; }
    [[gnu::always_inline]] static Mask none() noexcept { return false; }
    [[gnu::always_inline]] static Mask allLanes() noexcept { return true; }
    // One flag per lane, from f(lane index).
    template <typename F>
    [[gnu::always_inline]] static Mask maskFromLanes(F f) noexcept {
        return f(0);
    }
    [[gnu::always_inline]] static V select(Mask m, V a, V b) noexcept { return m ? a : b; }

    [[gnu::always_inline]] static V clampOr(V x, double lo, double hi, V nanValue) noexcept {
        return circuit::clampOr(x, lo, hi, nanValue);
    }

    [[gnu::always_inline]] static V accurateExp(V x) noexcept { return circuit::accurateExp(x); }
    [[gnu::always_inline]] static V accurateLog1p(V w) noexcept { return circuit::accurateLog1p(w); }
    [[gnu::always_inline]] static V padeTanhInline(V x) noexcept { return circuit::padeTanhInline(x); }
    [[gnu::always_inline]] static V fastPow04(V x) noexcept { return fast_pow_0_4(x); }
    [[gnu::always_inline]] static V fastPow04Scaled(V x) noexcept { return dsp::fastPow04Scaled(x); }
    [[gnu::always_inline]] static SoftplusSigmoid softplusSigmoid(V z) noexcept { return dsp::softplusSigmoid(z); }
    [[gnu::always_inline]] static SoftplusSigmoid softplusSigmoidExact(V z) noexcept { return dsp::softplusSigmoidExact(z); }
};

struct ScalarFmaOps : ScalarOps {};

}  // namespace brunmoor::dsp::circuit
