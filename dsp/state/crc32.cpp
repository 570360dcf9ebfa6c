#include "dsp/state/crc32.h"

namespace brunmoor::dsp {

std::uint32_t computeCrc32(const std::uint8_t* data, std::size_t len) {
    if (data == nullptr) return 0;
    // Bit by bit: the records are at most a few hundred bytes, so a table
    // buys nothing worth its cache footprint.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const std::uint32_t mask = 0u - (crc & 1u);
            crc = (crc >> 1) ^ (0xEDB88320u & mask);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace brunmoor::dsp
