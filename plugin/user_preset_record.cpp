/*
 * Turns a preset record into a fixed-size byte image and back. Encoding starts from a zeroed
 * array, fills in the magic, texts and parameter blob, and ends with a checksum over all of it.
 * Decoding goes from cheap to costly: length and magic, then checksum, then blob, and hands over
 * its result only when each has passed. The quick look shares the first of these gates and the
 * text reading, but skips the rest.
 */
#include "plugin/user_preset_record.h"

#include "dsp/state/crc32.h"
#include "dsp/state/little_endian.h"
#include "plugin/preset_names.h"

#include <cstring>

namespace brunmoor::plugin {
namespace {

constexpr std::size_t kOffName = 8;
constexpr std::size_t kOffCategory = kOffName + kUserPresetTextField;
constexpr std::size_t kOffBlob = kOffCategory + kUserPresetTextField;
constexpr std::size_t kOffCrc = kOffBlob + dsp::kParamBlobSize;
// 8 + 96 + 96 + 232 + 4 = 436. A blob or text field that changes size stops the build here instead
// of silently moving the CRC.
static_assert(kOffCrc + 4 == kUserPresetRecordSize);

using dsp::le::getU32;
using dsp::le::putU16;
using dsp::le::putU32;

// Writes neither terminator nor padding: the field must already be zeroed, and the 95-byte cut
// leaves at least its last byte as NUL.
void putText(std::uint8_t* field, std::string_view text) {
    const std::string stored = sanitizePresetText(text, kUserPresetTextMaxBytes);
    std::memcpy(field, stored.data(), stored.size());
}

// The text up to the first NUL; the field's last byte counts as NUL.
std::string getText(const std::uint8_t* field) {
    const char* chars = reinterpret_cast<const char*>(field);
    const void* nul = std::memchr(chars, '\0', kUserPresetTextMaxBytes);
    const std::size_t len =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars) : kUserPresetTextMaxBytes;
    return sanitizePresetText(std::string_view(chars, len), kUserPresetTextMaxBytes);
}

bool hasMagic(const std::uint8_t* data, std::size_t len) {
    return data != nullptr && len >= kUserPresetRecordSize &&
           std::memcmp(data, kUserPresetMagic.data(), kUserPresetMagic.size()) == 0;
}

}  // namespace

UserPresetBytes encodeUserPresetRecord(const UserPresetRecord& record) {
    UserPresetBytes bytes{};
    std::memcpy(bytes.data(), kUserPresetMagic.data(), kUserPresetMagic.size());
    putU16(bytes.data() + 4, 1);
    putU16(bytes.data() + 6, 1);
    putText(bytes.data() + kOffName, record.name);
    putText(bytes.data() + kOffCategory,
            record.category.empty() ? kDefaultUserPresetCategory : std::string_view(record.category));
    dsp::serializeParamsToBuffer(record.params, record.pickXL, record.pickYL, record.pickXR, record.pickYR,
                                 bytes.data() + kOffBlob, dsp::kParamBlobSize);
    // Must stay the last write: a byte changed after it would make decodeUserPresetRecord refuse
    // the record.
    putU32(bytes.data() + kOffCrc, dsp::computeCrc32(bytes.data(), kOffCrc));
    return bytes;
}

bool decodeUserPresetRecord(const std::uint8_t* data, std::size_t len, UserPresetRecord& out) {
    // Comes first because every fixed offset read below needs the full 436 bytes.
    if (!hasMagic(data, len)) return false;
    if (getU32(data + kOffCrc) != dsp::computeCrc32(data, kOffCrc)) return false;
    UserPresetRecord read;
    if (!dsp::deserializeParamsFromBuffer(data + kOffBlob, dsp::kParamBlobSize, read.params, read.pickXL,
                                          read.pickYL, read.pickXR, read.pickYR))
        return false;
    read.name = getText(data + kOffName);
    read.category = getText(data + kOffCategory);
    out = std::move(read);
    return true;
}

bool peekUserPresetTexts(const std::uint8_t* data, std::size_t len, std::string& name,
                         std::string& category) {
    // A refused buffer leaves both strings as they were.
    if (!hasMagic(data, len)) return false;
    name = getText(data + kOffName);
    category = getText(data + kOffCategory);
    return true;
}

}  // namespace brunmoor::plugin
