#include "dsp/metal_visual_telemetry.h"

#include <cmath>

namespace brunmoor::dsp {

void publishTelemetryFrame(MetalVisualTelemetry (&slots)[2], std::atomic<unsigned>& counter,
                           const MetalVisualTelemetry& frame) noexcept {
    // Only this thread writes the counter.
    const unsigned current = counter.load(std::memory_order_relaxed);
    const unsigned next = current + 1u;
    // Each store is a release, so a reader whose copy picks up any of these
    // values also sees the counter at `current` or later and discards the copy.
    forEachTelemetryField(slots[next & 1u], frame, [](float* dst, const float* src, int n) {
        for (int i = 0; i < n; ++i) {
            const float v = std::isfinite(src[i]) ? src[i] : 0.0f;
            std::atomic_ref<float>(dst[i]).store(v, std::memory_order_release);
        }
    });
    counter.store(next, std::memory_order_release);
}

bool readPublishedTelemetry(const MetalVisualTelemetry (&slots)[2], const std::atomic<unsigned>& counter,
                            MetalVisualTelemetry& out) noexcept {
    MetalVisualTelemetry copy;
    for (int attempt = 0; attempt < kTelemetryReadAttempts; ++attempt) {
        const unsigned before = counter.load(std::memory_order_acquire);
        // atomic_ref needs a non-const object; the loads do not modify it.
        auto& slot = const_cast<MetalVisualTelemetry&>(slots[before & 1u]);
        forEachTelemetryField(copy, slot, [](float* dst, float* src, int n) {
            for (int i = 0; i < n; ++i) dst[i] = std::atomic_ref<float>(src[i]).load(std::memory_order_acquire);
        });
        if (counter.load(std::memory_order_acquire) == before) {
            out = copy;
            return true;
        }
    }
    return false;
}

}  // namespace brunmoor::dsp
