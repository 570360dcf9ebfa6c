/*
 * Turns a complete setting into a fixed-offset byte record and back. Two tables pair the numeric
 * members with their offsets and accepted ranges, and both directions loop over them, while flags
 * and pickup positions are handled one by one. Loading picks a layout from the version and buffer
 * length, checks the size word and checksum against it, then fills a copy of the defaults with the
 * fields that layout holds. Writing stores values as given, so range limits and NaN repair apply
 * on loading alone.
 */
#include "dsp/state/param_blob.h"

#include "dsp/state/crc32.h"
#include "dsp/state/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The reader's repair of NaN and infinity relies on std::isfinite; a build
// that assumes finite math would silently drop those checks.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "param_blob.cpp must not be built with -ffast-math or -ffinite-math-only"
#endif

namespace brunmoor::dsp {

namespace {

using le::getF64;
using le::getU32;
using le::putF64;
using le::putU32;

// Field offsets shared by every layout.
constexpr std::size_t kOffMagic = 0;
constexpr std::size_t kOffVersion = 4;
constexpr std::size_t kOffSize = 8;
constexpr std::size_t kOffAutoGain = 100;
constexpr std::size_t kOffZeroLatency = 101;
// Byte 102 lies inside every layout, so its position cannot tell whether a record carries this
// flag; Layout::hasFreeze decides that.
constexpr std::size_t kOffFreeze = 102;
constexpr std::size_t kOffPickXL = 108;
constexpr std::size_t kOffPickYL = 116;
constexpr std::size_t kOffPickXR = 124;
// Ends at byte 140, exactly where the legacy checksum starts, so all four pickups are present in
// every layout and are read without a holds() test.
constexpr std::size_t kOffPickYR = 132;

struct DoubleField {
    double BrunmoorParams::*member;
    std::size_t offset;
    double lo, hi;
};

struct IntField {
    int BrunmoorParams::*member;
    std::size_t offset;
    int lo, hi;
};

// Offsets are fixed by records already stored: changing one would load old bytes into the wrong
// member although the checksum still matches. Row order has no effect, since each row carries its
// own offset.
constexpr DoubleField kDoubleFields[] = {
    {&BrunmoorParams::tubeDriveDb, 20, 0.0, 30.0},
    {&BrunmoorParams::ironSaturation, 28, 0.1, 1.5},
    {&BrunmoorParams::nonLinearTension, 36, 0.0, 120.0},
    {&BrunmoorParams::decaySeconds, 44, 0.25, 12.0},
    {&BrunmoorParams::filterCutoffHz, 52, 25.0, 20000.0},
    {&BrunmoorParams::filterResonance, 60, 0.0, 1.15},
    {&BrunmoorParams::filterMorph, 68, 0.0, 1.0},
    {&BrunmoorParams::feedbackAmount, 76, 0.0, 1.5},
    {&BrunmoorParams::lowCutHz, 84, 20.0, 600.0},
    {&BrunmoorParams::dryWetMix, 92, 0.0, 1.0},
    {&BrunmoorParams::envAttackMs, 140, 1.0, 250.0},
    {&BrunmoorParams::envReleaseMs, 148, 10.0, 2000.0},
    {&BrunmoorParams::envDepth, 156, -1.0, 1.0},
    {&BrunmoorParams::lfoRateHz, 168, 0.05, 20.0},
    {&BrunmoorParams::lfoDepth, 180, -1.0, 1.0},
    {&BrunmoorParams::preDelayMs, 192, 0.0, 250.0},
    {&BrunmoorParams::stereoWidth, 204, 0.0, 1.6},
    {&BrunmoorParams::hfDampingTilt, 212, -1.0, 1.0},
    {&BrunmoorParams::outputTrimDb, 220, -24.0, 24.0},
};

constexpr IntField kIntFields[] = {
    {&BrunmoorParams::topology, 12, 0, 2},
    {&BrunmoorParams::driveCircuit, 16, 0, 2},
    {&BrunmoorParams::envTarget, 164, 0, kModTargetCount - 1},
    {&BrunmoorParams::lfoShape, 176, 0, kLfoWaveformCount - 1},
    {&BrunmoorParams::lfoTarget, 188, 0, kModTargetCount - 1},
    {&BrunmoorParams::preDelaySyncDiv, 200, 0, kPreDelaySyncDivCount - 1},
};

// A layout: its record size; the checksum sits in the last four bytes and
// covers everything before it, so a field is present when it ends at or
// before the checksum.
struct Layout {
    std::size_t size;
    bool hasFreeze;
    std::size_t crcOffset() const { return size - 4; }
    // In version 4 the checksum starts at 192, so lfoTarget (188 + 4 = 192) is held while
    // preDelayMs (192 + 8 = 200) is not.
    bool holds(std::size_t offset, std::size_t width) const { return offset + width <= crcOffset(); }
};

constexpr Layout kLayout6{kParamBlobSize, true};
constexpr Layout kLayout5{kParamBlobSizeV5, true};
constexpr Layout kLayout4{kParamBlobSizeV4, false};
constexpr Layout kLayoutLegacy{kParamBlobSizeLegacy, false};

// Infinity takes the fallback, not the nearer limit. The finite test must come first because
// std::clamp would pass NaN through.
double repairDouble(double v, double fallback, double lo, double hi) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

// A version above the current one is read with the version 6 layout, so it loads only if a
// matching checksum sits at byte 228. A version 4 or 5 record in a buffer too short for it, or an
// unlisted older version, falls through to the legacy layout and must then match a checksum at
// byte 140.
const Layout& chooseLayout(std::uint32_t version, std::size_t len) {
    if (version >= kParamBlobVersion && len >= kLayout6.size) return kLayout6;
    if (version == kParamBlobVersion5 && len >= kLayout5.size) return kLayout5;
    if (version == kParamBlobVersion4 && len >= kLayout4.size) return kLayout4;
    return kLayoutLegacy;
}

}  // namespace

std::size_t serializeParamsToBuffer(const BrunmoorParams& p, double pickXL, double pickYL,
                                    double pickXR, double pickYR, std::uint8_t* out,
                                    std::size_t cap) {
    if (out == nullptr || cap < kParamBlobSize) return 0;

    // Zeroed so that bytes no field covers, 103 to 107, are the same in every record; the checksum
    // includes them.
    ParamBlob blob{};
    std::memcpy(blob.data() + kOffMagic, kParamBlobMagic, sizeof kParamBlobMagic);
    putU32(blob.data() + kOffVersion, kParamBlobVersion);
    putU32(blob.data() + kOffSize, static_cast<std::uint32_t>(kParamBlobSize));
    // The cast to unsigned keeps the bit pattern of a negative value, which the reader's cast to
    // int32_t restores before clamping.
    for (const IntField& f : kIntFields)
        putU32(blob.data() + f.offset, static_cast<std::uint32_t>(p.*f.member));
    for (const DoubleField& f : kDoubleFields) putF64(blob.data() + f.offset, p.*f.member);
    blob[kOffAutoGain] = p.autoGainEnabled ? 1 : 0;
    blob[kOffZeroLatency] = p.zeroLatencyLiveMode ? 1 : 0;
    blob[kOffFreeze] = p.magneticFreeze ? 1 : 0;
    putF64(blob.data() + kOffPickXL, pickXL);
    putF64(blob.data() + kOffPickYL, pickYL);
    putF64(blob.data() + kOffPickXR, pickXR);
    putF64(blob.data() + kOffPickYR, pickYR);
    // Must come after all other writes, as it covers bytes 0 to 227.
    putU32(blob.data() + kLayout6.crcOffset(), computeCrc32(blob.data(), kLayout6.crcOffset()));

    std::memcpy(out, blob.data(), kParamBlobSize);
    return kParamBlobSize;
}

bool deserializeParamsFromBuffer(const std::uint8_t* data, std::size_t len, BrunmoorParams& p,
                                 double& pickXL, double& pickYL, double& pickXR, double& pickYR) {
    if (data == nullptr || len < kParamBlobSizeLegacy) return false;
    if (std::memcmp(data + kOffMagic, kParamBlobMagic, sizeof kParamBlobMagic) != 0) return false;

    // Every layout is at least as long as the legacy one, and chooseLayout
    // picks a longer one only when len covers it, so all reads below stay
    // within data[0..layout.size).
    const Layout& layout = chooseLayout(getU32(data + kOffVersion), len);
    // A size word larger than the layout is accepted; bytes beyond the layout's own size are
    // neither read nor checksummed.
    if (getU32(data + kOffSize) < layout.size) return false;
    if (getU32(data + layout.crcOffset()) != computeCrc32(data, layout.crcOffset())) return false;

    // Parse into temporaries; the caller's objects change only on success.
    const BrunmoorParams defaults{};
    // Fields that an older layout lacks keep these defaults; a legacy record, for instance,
    // supplies no envelope or LFO values.
    BrunmoorParams read = defaults;
    for (const IntField& f : kIntFields) {
        if (!layout.holds(f.offset, 4)) continue;
        const auto v = static_cast<std::int32_t>(getU32(data + f.offset));
        // Integers have no fallback: an out-of-range value goes to the nearest limit, so a stored
        // topology of 7 loads as 2.
        read.*f.member = std::clamp(static_cast<int>(v), f.lo, f.hi);
    }
    for (const DoubleField& f : kDoubleFields) {
        if (!layout.holds(f.offset, 8)) continue;
        read.*f.member = repairDouble(getF64(data + f.offset), defaults.*f.member, f.lo, f.hi);
    }
    read.autoGainEnabled = data[kOffAutoGain] != 0;
    read.zeroLatencyLiveMode = data[kOffZeroLatency] != 0;
    if (layout.hasFreeze) read.magneticFreeze = data[kOffFreeze] != 0;

    const double xl = repairDouble(getF64(data + kOffPickXL), kDefaultPickXL, kPickupMin, kPickupMax);
    const double yl = repairDouble(getF64(data + kOffPickYL), kDefaultPickYL, kPickupMin, kPickupMax);
    const double xr = repairDouble(getF64(data + kOffPickXR), kDefaultPickXR, kPickupMin, kPickupMax);
    const double yr = repairDouble(getF64(data + kOffPickYR), kDefaultPickYR, kPickupMin, kPickupMax);

    p = read;
    pickXL = xl;
    pickYL = yl;
    pickXR = xr;
    pickYR = yr;
    return true;
}

}  // namespace brunmoor::dsp
