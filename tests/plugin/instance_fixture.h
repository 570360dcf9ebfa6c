#pragma once
// Small helpers shared by the instance tests.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"

namespace instance_test {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::plugin::getParameterMetadata;
namespace param = brunmoor::plugin::param;

inline std::unique_ptr<BrunmoorPluginInstance> makeInstance() { return std::make_unique<BrunmoorPluginInstance>(); }

inline void setPlain(BrunmoorPluginInstance& inst, unsigned id, double plain) {
    inst.setNormalizedParam(id, brunmoor::plugin::plainToNormalized(getParameterMetadata()[id], plain));
}

// Mix 0, level match off, no modulation, trim 0 dB: the engine passes its
// input through, delayed by its latency. Applied without a glide.
inline void makeDryOnly(BrunmoorPluginInstance& inst) {
    setPlain(inst, param::kMix, 0.0);
    setPlain(inst, param::kLevelMatch, 0.0);
    setPlain(inst, param::kEnvDepth, 0.0);
    setPlain(inst, param::kLfoDepth, 0.0);
    setPlain(inst, param::kOutputTrim, 0.0);
    inst.snapPending_.store(true);
}

inline std::vector<float> noise(int n, unsigned seed, float amp = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

}  // namespace instance_test
