// Fuzzes the parameter blob reader with untrusted bytes and the writer with
// arbitrary settings.
// fuzz-max-len: 600
//
// Properties checked for every input:
// - the reader never crashes or reads past the input; a rejected input leaves
//   every output untouched;
// - an accepted record yields only finite values inside the reader's ranges,
//   and re-serialising it is a fixed point: the written bytes read back to
//   the same setting and write the same bytes again;
// - any setting the writer is given, read back, equals the reference repair
//   of that setting (non-finite to default, then limited to the range).

#include "dsp/state/crc32.h"
#include "dsp/state/param_blob.h"
#include "fuzz_seeds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace brunmoor::dsp;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A pointer to member with inclusive limits, so one table can drive the range check in inContract,
// the raw field filling in fuzzWriter and the repair expected there.
struct DoubleSpec {
    double BrunmoorParams::*member;
    double lo, hi;
};
struct IntSpec {
    int BrunmoorParams::*member;
    int lo, hi;
};

// The reader's contract, written out independently of its implementation.
const DoubleSpec kDoubles[] = {
    {&BrunmoorParams::tubeDriveDb, 0, 30},        {&BrunmoorParams::ironSaturation, 0.1, 1.5},
    {&BrunmoorParams::nonLinearTension, 0, 120},  {&BrunmoorParams::decaySeconds, 0.25, 12},
    {&BrunmoorParams::filterCutoffHz, 25, 20000}, {&BrunmoorParams::filterResonance, 0, 1.15},
    {&BrunmoorParams::filterMorph, 0, 1},         {&BrunmoorParams::feedbackAmount, 0, 1.5},
    {&BrunmoorParams::lowCutHz, 20, 600},         {&BrunmoorParams::dryWetMix, 0, 1},
    {&BrunmoorParams::envAttackMs, 1, 250},       {&BrunmoorParams::envReleaseMs, 10, 2000},
    {&BrunmoorParams::envDepth, -1, 1},           {&BrunmoorParams::lfoRateHz, 0.05, 20},
    {&BrunmoorParams::lfoDepth, -1, 1},           {&BrunmoorParams::preDelayMs, 0, 250},
    {&BrunmoorParams::stereoWidth, 0, 1.6},       {&BrunmoorParams::hfDampingTilt, -1, 1},
    {&BrunmoorParams::outputTrimDb, -24, 24},
};
const IntSpec kInts[] = {
    {&BrunmoorParams::topology, 0, 2},  {&BrunmoorParams::driveCircuit, 0, 2},
    {&BrunmoorParams::envTarget, 0, 5}, {&BrunmoorParams::lfoShape, 0, 4},
    {&BrunmoorParams::lfoTarget, 0, 5}, {&BrunmoorParams::preDelaySyncDiv, 0, 8},
};
const double kPickDefaults[4] = {0.68, 0.34, 0.32, 0.71};

// Finiteness is tested before clamping because std::clamp would hand a NaN straight back and turn
// infinity into a limit. With the tubeDriveDb row, 45 becomes 30, but infinity becomes the
// default.
double repaired(double v, double def, double lo, double hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : def;
}

// Assembles the little-endian value byte by byte, so neither alignment nor host byte order
// matters. Widening before the shift keeps a high top byte out of a signed int's sign bit.
std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Size of the layout the reader picks for these bytes (0 when too short).
std::size_t layoutSize(const std::uint8_t* data, std::size_t len) {
    if (len < 144) return 0;
    const std::uint32_t v = getU32(data + 4);
    // A version whose own layout does not fit falls through to the 144-byte one: 0x00060000 with
    // 220 bytes matches none of these three tests and yields 144. Versions above 0x00060000 share
    // the 232-byte layout.
    if (v >= 0x00060000u && len >= 232) return 232;
    if (v == 0x00050000u && len >= 216) return 216;
    if (v == 0x00040000u && len >= 196) return 196;
    return 144;
}

bool inContract(const BrunmoorParams& p, const double pk[4]) {
    for (const auto& d : kDoubles) {
        const double v = p.*d.member;
        // NaN compares false against both limits, so the range tests alone would let it pass.
        if (!std::isfinite(v) || v < d.lo || v > d.hi) return false;
    }
    for (const auto& i : kInts)
        if (p.*i.member < i.lo || p.*i.member > i.hi) return false;
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(pk[k]) || pk[k] < 0.05 || pk[k] > 0.95) return false;
    return true;
}

void fuzzReader(const std::uint8_t* data, std::size_t size) {
    BrunmoorParams sentinel;
    // -123 lies below the range of tubeDriveDb, and -7 below that of the pickups. An accepted
    // record that left one of these outputs unwritten would therefore fail inContract, while a
    // rejected one must still show the same values.
    sentinel.tubeDriveDb = -123.0;
    BrunmoorParams p = sentinel;
    double pk[4] = {-7, -7, -7, -7};
    if (!deserializeParamsFromBuffer(data, size, p, pk[0], pk[1], pk[2], pk[3])) {
        check(p == sentinel);
        for (double v : pk) check(v == -7);
        return;
    }
    check(layoutSize(data, size) != 0);
    check(inContract(p, pk));

    std::uint8_t once[kParamBlobSize], twice[kParamBlobSize];
    // First round trip: the accepted values are written, read back and written again. The reader
    // has already repaired them, so nothing may change from here on.
    check(serializeParamsToBuffer(p, pk[0], pk[1], pk[2], pk[3], once, sizeof once) == kParamBlobSize);
    BrunmoorParams back;
    double bk[4];
    check(deserializeParamsFromBuffer(once, sizeof once, back, bk[0], bk[1], bk[2], bk[3]));
    check(back == p);
    check(std::memcmp(bk, pk, sizeof pk) == 0);
    check(serializeParamsToBuffer(back, bk[0], bk[1], bk[2], bk[3], twice, sizeof twice) == kParamBlobSize);
    // Comparing bytes also covers what comparing numbers can miss, such as the sign of a zero.
    check(std::memcmp(once, twice, kParamBlobSize) == 0);
}

// Reads the input as raw field values (zero-padded), writes them, reads them.
void fuzzWriter(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    // Hands out the input in consecutive pieces. pos moves on even past the end, so once the input
    // runs out each later field is all zero bytes, and the pos < size test keeps size - pos from
    // wrapping. A 10-byte input fills the first double and two bytes of the second.
    auto take = [&](void* dst, std::size_t n) {
        std::memset(dst, 0, n);
        const std::size_t k = pos < size ? std::min(n, size - pos) : 0;
        if (k) std::memcpy(dst, data + pos, k);
        pos += n;
    };
    BrunmoorParams raw;
    // The order of the two tables decides which input bytes land in which field, so reordering
    // rows changes what a stored input means. The 19 doubles take bytes 0 to 151, and the ints
    // follow.
    for (const auto& d : kDoubles) take(&(raw.*d.member), sizeof(double));
    for (const auto& i : kInts) take(&(raw.*i.member), sizeof(int));
    // The switches come from the bits of one byte, since copying arbitrary bytes into a bool could
    // give it an invalid value. A flags byte of 5 sets autoGainEnabled and magneticFreeze.
    std::uint8_t flags = 0;
    take(&flags, 1);
    raw.autoGainEnabled = flags & 1;
    raw.zeroLatencyLiveMode = flags & 2;
    raw.magneticFreeze = flags & 4;
    double pk[4];
    take(pk, sizeof pk);

    std::uint8_t blob[kParamBlobSize];
    check(serializeParamsToBuffer(raw, pk[0], pk[1], pk[2], pk[3], blob, sizeof blob) == kParamBlobSize);
    BrunmoorParams got;
    double gk[4];
    check(deserializeParamsFromBuffer(blob, sizeof blob, got, gk[0], gk[1], gk[2], gk[3]));

    const BrunmoorParams def{};
    // Starting from raw carries the three switches over as they are, so they must survive the trip
    // unchanged. The loops below replace the numeric fields named in the tables, which also
    // removes NaN, as that would never compare equal.
    BrunmoorParams want = raw;
    for (const auto& d : kDoubles) want.*d.member = repaired(raw.*d.member, def.*d.member, d.lo, d.hi);
    for (const auto& i : kInts) want.*i.member = std::clamp(raw.*i.member, i.lo, i.hi);
    check(got == want);
    for (int k = 0; k < 4; ++k) check(gk[k] == repaired(pk[k], kPickDefaults[k], 0.05, 0.95));
}

std::vector<std::uint8_t> blobOf(const BrunmoorParams& p, double xl = 0.2, double yl = 0.4,
                                 double xr = 0.6, double yr = 0.8) {
    std::vector<std::uint8_t> b(kParamBlobSize);
    serializeParamsToBuffer(p, xl, yl, xr, yr, b.data(), b.size());
    return b;
}

// Turns a blob into a shorter or differently versioned record: version at byte 4, size at byte 8,
// checksum in the last four bytes. The checksum must come last because it covers the header and
// the cut body. For size 144 it covers bytes 0 to 139 and sits at 140.
std::vector<std::uint8_t> asLayout(std::vector<std::uint8_t> b, std::uint32_t version, std::size_t size) {
    putU32(b.data() + 4, version);
    putU32(b.data() + 8, static_cast<std::uint32_t>(size));
    b.resize(size);
    putU32(b.data() + size - 4, computeCrc32(b.data(), size - 4));
    return b;
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    BrunmoorParams odd;
    odd.topology = 1;
    odd.driveCircuit = 2;
    odd.tubeDriveDb = 21.5;
    odd.decaySeconds = 7.0;
    odd.envTarget = 4;
    odd.lfoShape = 3;
    odd.preDelaySyncDiv = 6;
    odd.magneticFreeze = true;
    odd.stereoWidth = 1.3;
    odd.outputTrimDb = -3.0;

    // Mixes non-finite doubles with integers outside both ends of their ranges, so the corpus
    // starts with values that need repair.
    BrunmoorParams wild = odd;
    wild.filterCutoffHz = std::numeric_limits<double>::quiet_NaN();
    wild.tubeDriveDb = std::numeric_limits<double>::infinity();
    wild.topology = -5;
    wild.lfoTarget = 99;

    std::vector<Seed> out;
    out.push_back(blobOf(BrunmoorParams{}));
    out.push_back(blobOf(odd));
    out.push_back(blobOf(wild, std::nan(""), 2.0, -1.0, 0.5));
    out.push_back(asLayout(blobOf(odd), 0x00070000u, 232));
    out.push_back(asLayout(blobOf(odd), 0x00050000u, 216));
    out.push_back(asLayout(blobOf(odd), 0x00040000u, 196));
    out.push_back(asLayout(blobOf(odd), 0x00010000u, 144));
    auto padded = blobOf(odd);
    // Filler behind a complete record gives an input longer than its layout.
    padded.resize(480, 0x5A);
    out.push_back(padded);
    auto truncated = blobOf(odd);
    // At 220 bytes the 232-byte layout can no longer be chosen.
    truncated.resize(220);
    out.push_back(truncated);
    return out;
}

}  // namespace orvalis_fuzz

// Both halves get the same bytes, once as a record and once as raw field values. Neither keeps
// state between calls, so a failing input reproduces on its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzReader(data, size);
    fuzzWriter(data, size);
    return 0;
}

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Random bytes almost never carry a matching checksum; resealing half of the
// mutants lets the fuzzer reach the field parsing behind the check.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    // Mutation comes first because it can change both the length and the version bytes that
    // layoutSize reads.
    size = LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t layout = layoutSize(data, size);
    // Even seeds keep whatever checksum the mutation left, so rejection is exercised too. A layout
    // of 0 must be skipped, as layout - 4 would wrap. Otherwise the layout never exceeds size, so
    // the four bytes written stay inside the data: 192 to 195 for a layout of 196.
    if ((seed & 1u) != 0 && layout != 0)
        putU32(data + layout - 4, computeCrc32(data, layout - 4));
    return size;
}
#endif
