#pragma once
// Little-endian reads and writes of fixed-width fields in byte records (the
// parameter blob, the host state record, user preset files), independent of
// the host's byte order and alignment.

#include <bit>
#include <cstdint>

namespace brunmoor::dsp::le {

inline void putU16(std::uint8_t* out, std::uint16_t v) noexcept {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putU32(std::uint8_t* out, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void putU64(std::uint8_t* out, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void putF32(std::uint8_t* out, float v) noexcept { putU32(out, std::bit_cast<std::uint32_t>(v)); }
inline void putF64(std::uint8_t* out, double v) noexcept { putU64(out, std::bit_cast<std::uint64_t>(v)); }

inline std::uint32_t getU32(const std::uint8_t* in) noexcept {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return v;
}

inline std::uint64_t getU64(const std::uint8_t* in) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return v;
}

inline std::int32_t getI32(const std::uint8_t* in) noexcept { return std::bit_cast<std::int32_t>(getU32(in)); }
inline float getF32(const std::uint8_t* in) noexcept { return std::bit_cast<float>(getU32(in)); }
inline double getF64(const std::uint8_t* in) noexcept { return std::bit_cast<double>(getU64(in)); }

}  // namespace brunmoor::dsp::le
