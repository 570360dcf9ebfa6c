#pragma once
// The user preset file: 436 little-endian bytes.
//
//   0    4  magic "OVXP"
//   4    2  u16 1 (ignored on reading)
//   6    2  u16 1 (ignored on reading)
//   8   96  name, NUL-terminated (at most 95 bytes)
//   104 96  category text, NUL-terminated (at most 95 bytes), optionally
//           "category | notes"
//   200 232 parameter blob with the pickups
//   432  4  CRC-32 of bytes 0..431

#include "dsp/brunmoor_params.h"
#include "dsp/state/param_blob.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brunmoor::plugin {

inline constexpr std::size_t kUserPresetRecordSize = 436;
inline constexpr std::size_t kUserPresetTextField = 96;
inline constexpr std::size_t kUserPresetTextMaxBytes = kUserPresetTextField - 1;
inline constexpr std::string_view kUserPresetMagic = "OVXP";
inline constexpr std::string_view kUserPresetExtension = ".ovxpreset";
inline constexpr std::string_view kDefaultUserPresetCategory = "User Custom";

using UserPresetBytes = std::array<std::uint8_t, kUserPresetRecordSize>;

struct UserPresetRecord {
    std::string name;
    std::string category;
    dsp::BrunmoorParams params{};
    double pickXL = dsp::kDefaultPickXL;
    double pickYL = dsp::kDefaultPickYL;
    double pickXR = dsp::kDefaultPickXR;
    double pickYR = dsp::kDefaultPickYR;
};

// The file bytes. Name and category are repaired and cut to 95 bytes on a
// character boundary (sanitizePresetText); an empty category is stored as
// "User Custom".
UserPresetBytes encodeUserPresetRecord(const UserPresetRecord& record);

// Full check of untrusted bytes: at least 436 (the rest is ignored), the
// magic, the CRC and the parameter blob. Texts are repaired as above. `out`
// changes only on success.
bool decodeUserPresetRecord(const std::uint8_t* data, std::size_t len, UserPresetRecord& out);

// The quick look the listing takes: at least 436 bytes and the magic; the CRC
// is not checked. Gives the repaired name and category texts.
bool peekUserPresetTexts(const std::uint8_t* data, std::size_t len, std::string& name,
                         std::string& category);

}  // namespace brunmoor::plugin
