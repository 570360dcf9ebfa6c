/*
 * Converts between a HostStateRecord and its checksummed byte layouts. Writing fills a zeroed
 * local 480-byte buffer with both parameter sets and the switches, adds a CRC over all the bytes
 * before it and copies the result out. Parsing tries the layouts from largest to smallest; the
 * readers, except the bare one, check the CRC first, then the current-set blob, and only then fill
 * the other fields. FullLayout supplies the offsets to both the writer and the reader of the
 * current layout, so a change there moves both together.
 */
#include "plugin/host_state_record.h"

#include "dsp/state/crc32.h"
#include "dsp/state/little_endian.h"
#include "dsp/state/param_blob.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace brunmoor::plugin {

namespace {

// Offsets of a layout that holds the switches, preset and scale after its
// first blob: the same pattern at two blob sizes (232 and 216 bytes).
struct FullLayout {
    std::size_t size;
    std::size_t blobSize;  // each of the two blobs
    HostStateLayout layout;
    constexpr std::size_t bypass() const { return blobSize; }
    constexpr std::size_t mixLock() const { return blobSize + 1; }
    // The byte after this one, at blobSize + 3, is padding that puts the preset index on a
    // multiple of four.
    constexpr std::size_t activeSlot() const { return blobSize + 2; }
    constexpr std::size_t preset() const { return blobSize + 4; }
    constexpr std::size_t scale() const { return blobSize + 8; }
    constexpr std::size_t secondBlob() const { return blobSize + 12; }
    constexpr std::size_t crc() const { return size - 4; }
};

constexpr FullLayout kLayout480{kHostStateRecordSize, dsp::kParamBlobSize,
                                HostStateLayout::Current480};
constexpr FullLayout kLayout448{kHostStateRecordSizeV5, dsp::kParamBlobSizeV5,
                                HostStateLayout::V5_448};

// The second blob must end exactly where the CRC begins: 244 + 232 = 476 and 228 + 216 = 444. A
// changed blob size that breaks this stops the build.
static_assert(kLayout480.crc() == 476 && kLayout480.secondBlob() == 244);
static_assert(kLayout448.crc() == 444 && kLayout448.secondBlob() == 228);

// 212: blob v4 (196) | bypass | pad x3 | i32 preset | f32 scale | crc
// 156: legacy blob (144) | bypass | pad x3 | i32 preset | crc
constexpr std::size_t kV4Bypass = 196, kV4Preset = 200, kV4Scale = 204, kV4Crc = 208;
constexpr std::size_t kLegacyBypass = 144, kLegacyPreset = 148, kLegacyCrc = 152;

using dsp::le::getF32;
using dsp::le::getI32;
using dsp::le::getU32;
using dsp::le::putF32;
using dsp::le::putU32;

// The CRC covers every byte before crcOffset. The caller must have checked that at least crcOffset
// + 4 bytes exist, which parseHostStateRecord does through its length tests.
bool crcMatches(const std::uint8_t* data, std::size_t crcOffset) {
    return dsp::computeCrc32(data, crcOffset) == getU32(data + crcOffset);
}

// Reads a parameter blob of exactly `len` bytes into the record's current set
// and pickups.
bool readCurrentBlob(const std::uint8_t* data, std::size_t len, HostStateRecord& r) {
    return dsp::deserializeParamsFromBuffer(data, len, r.current, r.pickXL, r.pickYL, r.pickXR,
                                            r.pickYR);
}

// May leave `r` partly filled when it returns false, so it must be given a record that can be
// thrown away.
bool readFull(const std::uint8_t* data, const FullLayout& L, HostStateRecord& r) {
    if (!crcMatches(data, L.crc())) return false;
    if (!readCurrentBlob(data, L.blobSize, r)) return false;
    r.layout = L.layout;
    r.bypass = data[L.bypass()] != 0;
    r.mixLocked = data[L.mixLock()] != 0;
    r.activeSlotB = data[L.activeSlot()] != 0;
    r.presetIndex = clampHostStatePreset(getI32(data + L.preset()));
    r.uiScale = sanitizeHostStateScale(getF32(data + L.scale()));
    // The second blob carries the same pickups; only its set is used.
    double px, py, qx, qy;
    // A rejected second blob does not reject the record: the current set stays usable and
    // hasInactiveSlot is simply false.
    r.hasInactiveSlot = dsp::deserializeParamsFromBuffer(data + L.secondBlob(), L.blobSize,
                                                         r.inactiveSlot, px, py, qx, qy);
    return true;
}

// This layout has no mix lock, active slot or second set, so those fields keep the defaults of the
// fresh record.
bool readV4(const std::uint8_t* data, HostStateRecord& r) {
    if (!crcMatches(data, kV4Crc)) return false;
    if (!readCurrentBlob(data, dsp::kParamBlobSizeV4, r)) return false;
    r.layout = HostStateLayout::V4_212;
    r.bypass = data[kV4Bypass] != 0;
    r.presetIndex = clampHostStatePreset(getI32(data + kV4Preset));
    r.uiScale = sanitizeHostStateScale(getF32(data + kV4Scale));
    return true;
}

// Holds no scale either, so uiScale stays at its default of 1.0.
bool readLegacy(const std::uint8_t* data, HostStateRecord& r) {
    if (!crcMatches(data, kLegacyCrc)) return false;
    if (!readCurrentBlob(data, dsp::kParamBlobSizeLegacy, r)) return false;
    r.layout = HostStateLayout::Legacy156;
    r.bypass = data[kLegacyBypass] != 0;
    r.presetIndex = clampHostStatePreset(getI32(data + kLegacyPreset));
    return true;
}

// There is no checksum here, so acceptance rests on the blob reader alone, which is given the full
// input length rather than a fixed blob size.
bool readBare(const std::uint8_t* data, std::size_t len, HostStateRecord& r) {
    if (!readCurrentBlob(data, len, r)) return false;
    r.layout = HostStateLayout::BareBlob;
    r.bypass = false;
    return true;
}

}  // namespace

// Out-of-range indices go to the nearest end: -3 becomes 0 and 90 becomes 71.
int clampHostStatePreset(int index) { return std::clamp(index, 0, kHostStatePresetMax); }

float sanitizeHostStateScale(float scale) {
    // Tested before the clamp because std::clamp would let a NaN through.
    if (!std::isfinite(scale)) return 1.0f;
    return std::clamp(scale, kHostStateScaleMin, kHostStateScaleMax);
}

std::size_t serializeHostStateRecord(const HostStateRecord& r, std::uint8_t* out,
                                     std::size_t cap) {
    if (out == nullptr || cap < kHostStateRecordSize) return 0;
    const FullLayout& L = kLayout480;
    // Zero-filled so that the padding byte has a fixed value; equal records then give equal bytes
    // and an equal CRC.
    std::array<std::uint8_t, kHostStateRecordSize> buf{};
    dsp::serializeParamsToBuffer(r.current, r.pickXL, r.pickYL, r.pickXR, r.pickYR, buf.data(),
                                 L.blobSize);
    buf[L.bypass()] = r.bypass ? 1 : 0;
    buf[L.mixLock()] = r.mixLocked ? 1 : 0;
    buf[L.activeSlot()] = r.activeSlotB ? 1 : 0;
    putU32(buf.data() + L.preset(),
           std::bit_cast<std::uint32_t>(std::int32_t{clampHostStatePreset(r.presetIndex)}));
    putF32(buf.data() + L.scale(), sanitizeHostStateScale(r.uiScale));
    // Both blobs get the same pickups, since the record holds only one set of positions.
    dsp::serializeParamsToBuffer(r.inactiveSlot, r.pickXL, r.pickYL, r.pickXR, r.pickYR,
                                 buf.data() + L.secondBlob(), L.blobSize);
    // Must come after all other writes, because the CRC covers them.
    putU32(buf.data() + L.crc(), dsp::computeCrc32(buf.data(), L.crc()));
    std::memcpy(out, buf.data(), buf.size());
    return buf.size();
}

bool parseHostStateRecord(const std::uint8_t* data, std::size_t len, HostStateRecord& out) {
    if (data == nullptr || len < kHostStateBareBlobMin) return false;
    // Each attempt fills a fresh record; `out` is written only on success.
    auto attempt = [&](auto&& read) {
        HostStateRecord r;
        if (!read(r)) return false;
        out = r;
        return true;
    };
    // The tests use "at least", so trailing bytes are tolerated: a 500-byte input is read from its
    // first 480 bytes. If that fails, the same input is tried as 448, 212 and 156 bytes, each with
    // its CRC at a different offset, and finally as a bare blob.
    if (len >= kHostStateRecordSize &&
        attempt([&](HostStateRecord& r) { return readFull(data, kLayout480, r); }))
        return true;
    if (len >= kHostStateRecordSizeV5 &&
        attempt([&](HostStateRecord& r) { return readFull(data, kLayout448, r); }))
        return true;
    if (len >= kHostStateRecordSizeV4 && attempt([&](HostStateRecord& r) { return readV4(data, r); }))
        return true;
    if (len >= kHostStateRecordSizeLegacy &&
        attempt([&](HostStateRecord& r) { return readLegacy(data, r); }))
        return true;
    return attempt([&](HostStateRecord& r) { return readBare(data, len, r); });
}

}  // namespace brunmoor::plugin
