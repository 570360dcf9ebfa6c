#pragma once
// The stored form of one complete setting: a BrunmoorParams plus the four
// tank pickup positions, as a versioned, CRC-protected little-endian record.
// Host state, user preset files and clipboard text all carry one.

#include "dsp/brunmoor_params.h"
#include "dsp/tank/pickup_defaults.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brunmoor::dsp {

// Current layout (version 6).
inline constexpr std::size_t kParamBlobSize = 232;
inline constexpr std::uint32_t kParamBlobVersion = 0x00060000u;
inline constexpr std::uint8_t kParamBlobMagic[4] = {'B', 'R', 'M', 'R'};

// Older layouts the reader still accepts: same header and field offsets,
// ending earlier.
inline constexpr std::uint32_t kParamBlobVersion5 = 0x00050000u;
inline constexpr std::uint32_t kParamBlobVersion4 = 0x00040000u;
inline constexpr std::size_t kParamBlobSizeV5 = 216;
inline constexpr std::size_t kParamBlobSizeV4 = 196;
inline constexpr std::size_t kParamBlobSizeLegacy = 144;

using ParamBlob = std::array<std::uint8_t, kParamBlobSize>;

// Writes a version-6 record of every field exactly as given into
// out[0..232) and returns 232; returns 0 and writes nothing when out is null
// or cap < 232.
std::size_t serializeParamsToBuffer(const BrunmoorParams& p, double pickXL, double pickYL,
                                    double pickXR, double pickYR, std::uint8_t* out,
                                    std::size_t cap);

// Reads a record of the current or an older layout from untrusted bytes.
// Non-finite values take their defaults and every value is limited to the
// reader's range. Returns false and leaves every output untouched for a null
// pointer, a short buffer, a wrong magic, a too small size word or a checksum
// mismatch; outputs are written only once the whole record is validated.
bool deserializeParamsFromBuffer(const std::uint8_t* data, std::size_t len, BrunmoorParams& p,
                                 double& pickXL, double& pickYL, double& pickXR, double& pickYR);

}  // namespace brunmoor::dsp
