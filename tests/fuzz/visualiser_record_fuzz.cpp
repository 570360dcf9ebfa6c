// Fuzzes the visualiser with arbitrary uniform records at small canvas sizes.
// fuzz-max-len: 3186
//
// Input: one byte for the width (1..24), one for the height (1..12), then the
// record's bytes (missing bytes are 0). Properties checked for every input:
// - the reference pixel function and the tiled renderer (SSE2, and AVX2 + FMA
//   where the processor has it) never crash and write only opaque pixels;
// - the reference gives finite colours (checked at up to 9 pixel centres);
// - with the wave field held to the range the tank writes, every channel of the
//   tiled picture is within one 8-bit step of the reference.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_seeds.h"
#include "ui/visualiser/tile_renderer.h"
#include "ui/visualiser/visualiser_shader.h"

using namespace brunmoor::ui;

namespace {

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
// The tank limits every wave-field value it writes to +-1.5. The tiled kernels
// may fuse a multiply and an add where the reference rounds twice; on that
// range the two pictures agree within a step, but far outside it the plate's
// contour term fract(4.2 w) turns a last-bit difference in w into any value at
// all. The pictures are compared on the record as the tank could have written it.
constexpr float kTankWaveFieldLimit = 1.5f;

GPUUniforms withTankWaveField(GPUUniforms u) {
    for (float& w : u.waveGrid256) w = std::isfinite(w) ? std::clamp(w, -kTankWaveFieldLimit, kTankWaveFieldLimit) : 0.0f;
    return u;
}

void check(bool ok) {
    if (!ok) std::abort();
}

int channelStep(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
        worst = d > worst ? d : worst;
    }
    return worst;
}
#endif

orvalis_fuzz::Seed seedOf(int w, int h, const GPUUniforms& u) {
    orvalis_fuzz::Seed s(2 + sizeof u);
    s[0] = static_cast<std::uint8_t>(w - 1);
    s[1] = static_cast<std::uint8_t>(h - 1);
    std::memcpy(s.data() + 2, &u, sizeof u);
    return s;
}

GPUUniforms filled(float v, int topology, int circuit, int frozen) {
    GPUUniforms u;
    float* f = reinterpret_cast<float*>(&u);
    for (std::size_t i = 0; i < sizeof u / 4; ++i) f[i] = v;
    u.topology = topology;
    u.driveCircuit = circuit;
    u.frozen = frozen;
    u.pad1 = 0;
    return u;
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    GPUUniforms wave = filled(0.0f, 2, 0, 0);
    for (int i = 0; i < 256; ++i) wave.waveGrid256[i] = std::sin(0.37f * static_cast<float>(i));
    for (int i = 0; i < 128; ++i) {
        wave.bhH[i] = std::sin(0.05f * static_cast<float>(i));
        wave.bhB[i] = std::tanh(2.0f * std::sin(0.05f * static_cast<float>(i) - 0.5f));
        wave.modEnv[i] = 0.01f * static_cast<float>(i);
        wave.modLfo[i] = std::cos(0.2f * static_cast<float>(i));
    }
    wave.inDbL = -6.0f;
    wave.outHoldR = -3.0f;
    wave.autoGainDb = 4.0f;
    out.push_back(seedOf(24, 12, wave));
    wave.topology = 1;
    out.push_back(seedOf(23, 11, wave));
    wave.topology = 0;
    wave.driveCircuit = 1;
    wave.frozen = 1;
    out.push_back(seedOf(20, 9, wave));
    out.push_back(seedOf(7, 3, filled(0.0f, 0, 2, 0)));
    out.push_back(seedOf(24, 12, filled(1e30f, 3, 7, 5)));
    out.push_back(seedOf(1, 1, filled(-1.0f, -1, -1, 0)));
    return out;
}

}  // namespace orvalis_fuzz

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int w = 1 + data[0] % 24, h = 1 + data[1] % 12;
    GPUUniforms u;
    std::memset(&u, 0, sizeof u);
    std::memcpy(&u, data + 2, std::min(size - 2, sizeof u));

    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::uint32_t> ref(n), tiled(n);
    for (int y = 0; y < h; y += (h + 2) / 3)
        for (int x = 0; x < w; x += (w + 2) / 3) {
            const VisualiserRgb c = shade(u, {(static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                                              (static_cast<float>(y) + 0.5f) / static_cast<float>(h)},
                                          {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)});
            check(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
        }
    VisualiserIsa isas[2] = {VisualiserIsa::Sse2, VisualiserIsa::Avx2Fma};
    const int count = bestVisualiserIsa() == VisualiserIsa::Avx2Fma ? 2 : 1;
    const GPUUniforms held = withTankWaveField(u);
    const GPUUniforms* records[2] = {&u, &held};
    for (const GPUUniforms* record : records) {
        shadeReferencePicture(*record, w, h, ref.data());
        for (int k = 0; k < count; ++k) {
            renderVisualiserPicture(*record, {tiled.data(), w, h}, isas[k]);
            for (std::size_t i = 0; i < n; ++i) {
                check((tiled[i] >> 24) == 0xffu && (ref[i] >> 24) == 0xffu);
                if (record == &held) check(channelStep(tiled[i], ref[i]) <= 1);
            }
        }
    }
    return 0;
}
#endif
