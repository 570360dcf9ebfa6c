#pragma once
// Hand-built host-state records of every layout, written byte by byte from
// the documented offsets (not through the record writer), for the record and
// instance tests.

#include "dsp/state/crc32.h"
#include "dsp/state/param_blob.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace orvalis_test {

using Bytes = std::vector<std::uint8_t>;

inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putI32(Bytes& b, std::size_t at, std::int32_t v) {
    putU32(b, at, std::bit_cast<std::uint32_t>(v));
}
inline void putF32(Bytes& b, std::size_t at, float v) { putU32(b, at, std::bit_cast<std::uint32_t>(v)); }

// Recomputes the checksum in the last four bytes over everything before them.
inline void reseal(Bytes& b) {
    putU32(b, b.size() - 4, brunmoor::dsp::computeCrc32(b.data(), b.size() - 4));
}

struct Pickups {
    double xL = 0.2, yL = 0.3, xR = 0.6, yR = 0.9;
};

// A parameter blob of one layout: 232 (version 6), 216 (5), 196 (4) or
// 144 (legacy, version word 1).
inline Bytes blobBytes(const brunmoor::dsp::BrunmoorParams& p, const Pickups& k, std::size_t size) {
    Bytes b(brunmoor::dsp::kParamBlobSize);
    brunmoor::dsp::serializeParamsToBuffer(p, k.xL, k.yL, k.xR, k.yR, b.data(), b.size());
    const std::uint32_t version = size == 232 ? 0x00060000u
                                  : size == 216 ? 0x00050000u
                                  : size == 196 ? 0x00040000u
                                                : 0x00010000u;
    putU32(b, 4, version);
    putU32(b, 8, static_cast<std::uint32_t>(size));
    b.resize(size);
    reseal(b);
    return b;
}

inline void place(Bytes& dst, std::size_t at, const Bytes& src) {
    for (std::size_t i = 0; i < src.size(); ++i) dst.at(at + i) = src[i];
}

struct RecordFields {
    brunmoor::dsp::BrunmoorParams current;
    Pickups pickups;
    bool bypass = false;
    bool mixLocked = false;
    bool activeSlotB = false;
    std::int32_t preset = 0;
    float scale = 1.0f;
    brunmoor::dsp::BrunmoorParams inactive;
};

// A record of the given layout length (480, 448, 212, 156 or 144), filled
// with what that layout holds.
inline Bytes recordBytes(std::size_t length, const RecordFields& f) {
    Bytes b(length, 0);
    switch (length) {
    case 480:
    case 448: {
        const std::size_t blob = length == 480 ? 232 : 216;
        place(b, 0, blobBytes(f.current, f.pickups, blob));
        b[blob] = f.bypass;
        b[blob + 1] = f.mixLocked;
        b[blob + 2] = f.activeSlotB;
        putI32(b, blob + 4, f.preset);
        putF32(b, blob + 8, f.scale);
        place(b, blob + 12, blobBytes(f.inactive, f.pickups, blob));
        break;
    }
    case 212:
        place(b, 0, blobBytes(f.current, f.pickups, 196));
        b[196] = f.bypass;
        putI32(b, 200, f.preset);
        putF32(b, 204, f.scale);
        break;
    case 156:
        place(b, 0, blobBytes(f.current, f.pickups, 144));
        b[144] = f.bypass;
        putI32(b, 148, f.preset);
        break;
    case 144:
        return blobBytes(f.current, f.pickups, 144);
    }
    reseal(b);
    return b;
}

}  // namespace orvalis_test
