#pragma once
// The standard CRC-32 (zlib, PNG): reflected polynomial 0xEDB88320, register
// and final XOR all ones. Every stored binary record carries one.

#include <cstddef>
#include <cstdint>

namespace brunmoor::dsp {

// CRC-32 of data[0..len); the CRC of an empty range (or a null pointer) is 0.
std::uint32_t computeCrc32(const std::uint8_t* data, std::size_t len);

}  // namespace brunmoor::dsp
