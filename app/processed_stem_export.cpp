/*
 * Copies the live instance's settings into a fresh instance, runs the stem and then silence
 * through that copy, and cuts the result to length before writing it. The render goes into two
 * buffers big enough for stem, latency and the longest tail. Two marks then select the part to
 * keep: a start that skips the latency and an end found by scanning backwards for sound. The tail
 * estimate thus sets how much is rendered, while the scan decides how much of it is written.
 */
#include "app/processed_stem_export.h"

#include "app/stereo_wav_writer.h"
#include "plugin/host_state_record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace brunmoor::app {
namespace {

constexpr double kMinRate = 8000.0;
constexpr double kFallbackRate = 48000.0;
constexpr std::size_t kStateBufferBytes = 1024;

bool switchOn(double v) { return v >= 0.5; }

}  // namespace

// Routing mode 0 is tested first, so freeze has no effect on the tail there. Otherwise a decay of
// 2 with 20 ms of pre-delay gives 1.15 * 2 + 0.02 = 2.32 s, and a decay of 10 gives 11.5, held to
// 10 s.
double exportTailSeconds(const plugin::BrunmoorPluginInstance& inst) {
    namespace param = plugin::param;
    if (std::lround(inst.plainValue(param::kRoutingMode)) == 0) return kPureCircuitTailSeconds;
    if (switchOn(inst.plainValue(param::kFreeze))) return kFreezeTailSeconds;
    // The manual pre-delay counts even while the pre-delay follows the tempo.
    const double tail = 1.15 * inst.plainValue(param::kDecay) + inst.plainValue(param::kPreDelay) / 1000.0;
    return std::clamp(tail, kMinReverbTailSeconds, kMaxReverbTailSeconds);
}

bool exportProcessedStemToWav24(const plugin::BrunmoorPluginInstance& live, const std::vector<float>& left,
                                const std::vector<float>& right, double sampleRate,
                                const std::filesystem::path& path, double& outSeconds,
                                const ExportProgress& progress) noexcept {
    try {
        // Past this check total is at least 1, so total - 1 below cannot wrap.
        if (left.empty() || right.size() != left.size()) return false;

        std::uint8_t state[kStateBufferBytes] = {};
        const std::size_t stateBytes = live.saveState(state, sizeof state);
        auto clone = std::make_unique<plugin::BrunmoorPluginInstance>();
        if (stateBytes > 0) clone->loadState(state, stateBytes);
        // NaN, infinite and sub-8000 rates all become 48000; the clone must be prepared at the
        // same rate that later turns seconds into frames.
        const double rate = std::isfinite(sampleRate) && sampleRate >= kMinRate ? sampleRate : kFallbackRate;
        clone->prepare(rate);

        // The clamp to 0 matters because a negative int would become a huge unsigned count.
        const std::size_t latency = switchOn(clone->plainValue(plugin::param::kZeroLatency))
                                        ? 0
                                        : static_cast<std::size_t>(std::max(0, clone->engine_.latencySamples()));
        const std::size_t n = left.size();
        const auto tailFrames = static_cast<std::size_t>(std::llround(exportTailSeconds(*clone) * rate));
        const std::size_t total = tailFrames + latency + n;

        std::vector<float> outL(total, 0.0f), outR(total, 0.0f);
        float inL[kExportBlockFrames], inR[kExportBlockFrames];
        using Clock = std::chrono::steady_clock;
        auto lastReport = Clock::now();
        // Frames past the stem are fed as zeros, which lets the tail ring out and pushes the
        // delayed samples through. The last block may be shorter than 512.
        for (std::size_t o = 0; o < total; o += kExportBlockFrames) {
            const std::size_t block = std::min(kExportBlockFrames, total - o);
            for (std::size_t j = 0; j < block; ++j) {
                const bool inside = o + j < n;
                inL[j] = inside ? left[o + j] : 0.0f;
                inR[j] = inside ? right[o + j] : 0.0f;
            }
            clone->processAudio(inL, inR, outL.data() + o, outR.data() + o, 2, 2, static_cast<int>(block));
            if (progress) {
                const auto now = Clock::now();
                if (std::chrono::duration<double>(now - lastReport).count() >= kExportProgressInterval) {
                    lastReport = now;
                    progress(static_cast<double>(o + block) / static_cast<double>(total));
                }
            }
        }
        clone.reset();

        // Trim: the latency goes from the front; the end is the last sample
        // above the trim level, but never before 0.1 s after the stem.
        const std::size_t m = std::min(latency, total - 1);
        const std::size_t e0 = std::min(n + m + static_cast<std::size_t>(kExportMinTailSeconds * rate), total);
        std::size_t end = e0;
        // e is an exclusive end, so the loudest of the two channels at e - 1 is tested. If nothing
        // is above the level, end stays at e0.
        for (std::size_t e = total; e > e0; --e) {
            if (std::max(std::fabs(outL[e - 1]), std::fabs(outR[e - 1])) > kExportTrimLevel) {
                end = e;
                break;
            }
        }
        const auto fadeFrames = static_cast<std::size_t>(kExportFadeSeconds * rate);
        // The end moves out by the fade length, so where room remains the fade falls on samples
        // after the last audible one.
        const std::size_t end2 = std::min(end + fadeFrames, total);
        if (end2 <= m) return false;
        const std::size_t t = end2 - m;

        // Raised-cosine fade: the last sample becomes 0.
        const std::size_t fade = std::min(t / 4, fadeFrames);
        for (std::size_t k = 0; k < fade; ++k) {
            const float g = static_cast<float>(
                (1.0f - std::cos(static_cast<float>(std::numbers::pi) * static_cast<float>(k) / static_cast<float>(fade))) /
                2.0f);
            outL[end2 - 1 - k] *= g;
            outR[end2 - 1 - k] *= g;
        }
        outSeconds = static_cast<double>(t) / rate;
        if (progress) progress(1.0);
        return writeStereoWav24Bit(path, outL.data() + m, outR.data() + m, t,
                                   static_cast<std::uint32_t>(std::lround(rate)));
    } catch (...) {
        // Failed allocations and exceptions from the progress callback end here, since the
        // function is noexcept.
        return false;
    }
}

}  // namespace brunmoor::app
