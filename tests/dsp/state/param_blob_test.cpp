/*
 * Pins the byte format of the saved parameter record and the reader's treatment of damaged, older
 * and out-of-range records. Most tests write a current record of 232 bytes, change bytes by
 * offset, renew the checksum and read the result back. The checksum has to be renewed after the
 * last change, since otherwise the record is refused for that alone and the rule under test is
 * never reached. Offsets and sizes stand as plain numbers, so a field that moves in the writer
 * fails even if the reader moves with it.
 */
#include "dsp/state/crc32.h"
#include "dsp/state/param_blob.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// The four pickup coordinates. They start at -1, which the reader does not return even for bad
// input (it gives 0.05 for a stored -1), so a coordinate that was never filled in stands out.
struct Pickups {
    double xl = -1, yl = -1, xr = -1, yr = -1;
    bool operator==(const Pickups&) const = default;
};

// A setting with every field away from its default and inside the reader's
// ranges, so a lost or swapped field shows.
BrunmoorParams distinctiveParams() {
    // The values must stay within the reader's limits, or the round trip would return the limit
    // instead of the value written.
    BrunmoorParams p;
    p.topology = 1;
    p.driveCircuit = 2;
    p.tubeDriveDb = 17.25;
    p.ironSaturation = 1.125;
    p.nonLinearTension = 64.5;
    p.decaySeconds = 0.25;       // reader's own lower edge
    p.filterCutoffHz = 1234.5;
    p.filterResonance = 1.15;    // reader's own upper edge
    p.filterMorph = 0.625;
    p.feedbackAmount = 1.3;
    p.lowCutHz = 210.0;
    p.dryWetMix = 0.71;
    p.autoGainEnabled = false;
    p.zeroLatencyLiveMode = true;
    p.envAttackMs = 33.0;
    p.envReleaseMs = 777.0;
    p.envDepth = -0.4;
    p.envTarget = 3;
    p.lfoRateHz = 4.5;
    p.lfoShape = 3;
    p.lfoDepth = 0.35;
    p.lfoTarget = 5;
    p.preDelayMs = 42.0;
    p.preDelaySyncDiv = 7;
    p.stereoWidth = 1.4;
    p.magneticFreeze = true;
    p.hfDampingTilt = -0.6;
    p.outputTrimDb = -7.5;
    return p;
}

// Four different values, so an exchange of left and right or of x and y shows. All lie between
// 0.05 and 0.95, where the reader leaves them as they are.
const Pickups kPickups{0.11, 0.22, 0.83, 0.94};

// Writes into a buffer of exactly the record size. The check is an EXPECT because an ASSERT can
// only be used in a function returning void; after a failure the buffer is still returned.
std::vector<std::uint8_t> writeBlob(const BrunmoorParams& p, const Pickups& pk = kPickups) {
    std::vector<std::uint8_t> b(kParamBlobSize);
    EXPECT_EQ(serializeParamsToBuffer(p, pk.xl, pk.yl, pk.xr, pk.yr, b.data(), b.size()), kParamBlobSize);
    return b;
}

// Stores the low byte first whatever the byte order of the machine: 0x00060000 at offset 4 becomes
// the bytes 00 00 06 00.
void putU32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each byte is widened to unsigned 32 bits before the shift. Left as a promoted int, a byte of
// 0x80 or more would be shifted by 24 into the sign bit.
std::uint32_t getU32(const std::vector<std::uint8_t>& b, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[off + i]) << (8 * i);
    return v;
}

// Copies the bit pattern rather than converting the number, so NaN and infinity can be planted in
// a record as well.
void putF64(std::vector<std::uint8_t>& b, std::size_t off, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// The checksum covers bytes 0 to 227 and fills the last four, 228 to 231. Call this after the
// final edit.
void resealV6(std::vector<std::uint8_t>& b) { putU32(b, 228, computeCrc32(b.data(), 228)); }

// Cuts a current record down to an older layout: new version and size words,
// the bytes beyond the layout dropped, the checksum over what remains.
std::vector<std::uint8_t> olderLayout(std::vector<std::uint8_t> b, std::uint32_t version,
                                      std::size_t size) {
    // `b` is a copy, so the caller's record stays whole. The checksum comes last because it covers
    // the two words changed here. At size 216 it is taken over 212 bytes and stored at offset 212,
    // over whatever the current layout kept there.
    putU32(b, 4, version);
    putU32(b, 8, static_cast<std::uint32_t>(size));
    b.resize(size);
    putU32(b, size - 4, computeCrc32(b.data(), size - 4));
    return b;
}

// What one read produced. After a refusal `p` and `pk` still hold their initial values if the
// reader kept its hands off them.
struct Loaded {
    bool ok = false;
    BrunmoorParams p;
    Pickups pk;
};

// Takes pointer and length separately, so a test can pass null or claim fewer bytes than the
// buffer holds.
Loaded readBlob(const std::uint8_t* data, std::size_t len) {
    Loaded r;
    r.ok = deserializeParamsFromBuffer(data, len, r.p, r.pk.xl, r.pk.yl, r.pk.xr, r.pk.yr);
    return r;
}

Loaded readBlob(const std::vector<std::uint8_t>& b) { return readBlob(b.data(), b.size()); }

}  // namespace

TEST(Crc32, MatchesTheStandardCheckValues) {
    const std::string_view check = "123456789";
    EXPECT_EQ(computeCrc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0xCBF43926u);
    // A length of zero gives zero even though the pointer is valid.
    EXPECT_EQ(computeCrc32(reinterpret_cast<const std::uint8_t*>(check.data()), 0), 0u);
    // A checksum register that started at zero would stay zero through zero bytes; the non-zero
    // result shows that leading zeros count.
    const std::uint8_t zeros[4] = {};
    EXPECT_EQ(computeCrc32(zeros, 4), 0x2144DF1Cu);
}

TEST(ParamBlobWriter, LaysOutHeaderFieldsAndChecksumLittleEndian) {
    const auto b = writeBlob(distinctiveParams());
    EXPECT_EQ(std::memcmp(b.data(), "BRMR", 4), 0);
    // Version word first, then the total size in bytes, checksum included.
    EXPECT_EQ(getU32(b, 4), 0x00060000u);
    EXPECT_EQ(getU32(b, 8), 232u);
    EXPECT_EQ(getU32(b, 12), 1u);                                    // topology
    EXPECT_EQ(getU32(b, 164), 3u);                                   // envTarget
    // A double spans two words with the low half at the lower offset, so the word at 56 is shifted
    // up by 32 and joined to the one at 52.
    EXPECT_EQ(std::bit_cast<double>(std::uint64_t(getU32(b, 52)) |
                                    std::uint64_t(getU32(b, 56)) << 32),
              1234.5);                                               // cutoff
    EXPECT_EQ(b[100], 0);                                            // level match off
    EXPECT_EQ(b[101], 1);                                            // zero latency on
    EXPECT_EQ(b[102], 1);                                            // freeze on
    // The three switches take one byte each, and the five bytes after them must be written as
    // zero. The checksum covers them too, so stray contents would make equal settings give
    // different records.
    for (std::size_t i = 103; i < 108; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(std::bit_cast<double>(std::uint64_t(getU32(b, 132)) |
                                    std::uint64_t(getU32(b, 136)) << 32),
              kPickups.yr);
    EXPECT_EQ(std::bit_cast<double>(std::uint64_t(getU32(b, 220)) |
                                    std::uint64_t(getU32(b, 224)) << 32),
              -7.5);                                                 // trim, last field
    EXPECT_EQ(getU32(b, 228), computeCrc32(b.data(), 228));
}

TEST(ParamBlobWriter, RefusesMissingOrSmallBuffers) {
    std::vector<std::uint8_t> buf(kParamBlobSize, 0xAB);
    const BrunmoorParams p;
    // The stated capacity is ample, so only the null pointer can be the reason for the refusal.
    EXPECT_EQ(serializeParamsToBuffer(p, 0.5, 0.5, 0.5, 0.5, nullptr, 1000), 0u);
    EXPECT_EQ(serializeParamsToBuffer(p, 0.5, 0.5, 0.5, 0.5, buf.data(), 231), 0u);
    // One byte short of 232, the writer must refuse before storing anything: the fill pattern has
    // to survive in full. The next call shows that 232 is just enough.
    for (auto byte : buf) ASSERT_EQ(byte, 0xAB);
    EXPECT_EQ(serializeParamsToBuffer(p, 0.5, 0.5, 0.5, 0.5, buf.data(), 232), 232u);
}

TEST(ParamBlobReader, RoundTripsEveryFieldAndPickupExactly) {
    // The default settings go through as well, which shows that the reader's limits do not alter
    // them.
    for (const BrunmoorParams& p : {distinctiveParams(), BrunmoorParams{}}) {
        const auto r = readBlob(writeBlob(p));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.p, p);
        EXPECT_EQ(r.pk, kPickups);
    }
}

TEST(ParamBlobReader, RejectsEverySingleBitFlipAndLeavesOutputsUntouched) {
    const auto good = writeBlob(distinctiveParams());
    BrunmoorParams sentinel;
    // Differs from the 17.25 in the record, so a reader that stored values before checking them
    // would be caught.
    sentinel.tubeDriveDb = 29.0;
    for (std::size_t byte = 0; byte < kParamBlobSize; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy each time keeps exactly one bit wrong. The flips reach the header too:
            // clearing bit 1 of byte 6 turns version 6 into version 4, so the record is then
            // judged by the shorter layout and must still be refused.
            auto b = good;
            b[byte] ^= static_cast<std::uint8_t>(1u << bit);
            BrunmoorParams p = sentinel;
            double xl = 9, yl = 9, xr = 9, yr = 9;
            ASSERT_FALSE(deserializeParamsFromBuffer(b.data(), b.size(), p, xl, yl, xr, yr))
                << "byte " << byte << " bit " << bit;
            ASSERT_EQ(p, sentinel);
            ASSERT_TRUE(xl == 9 && yl == 9 && xr == 9 && yr == 9);
        }
    }
}

TEST(ParamBlobReader, ReadsOlderLayoutsWithDefaultsForMissingFields) {
    const BrunmoorParams src = distinctiveParams();
    const BrunmoorParams def{};

    // Version 5: everything up to the width, freeze included.
    {
        const auto r = readBlob(olderLayout(writeBlob(src), 0x00050000u, 216));
        ASSERT_TRUE(r.ok);
        // Starts from the source and puts back only the two fields that version 5 lacks.
        BrunmoorParams want = src;
        want.hfDampingTilt = def.hfDampingTilt;
        want.outputTrimDb = def.outputTrimDb;
        EXPECT_EQ(r.p, want);
        EXPECT_EQ(r.pk, kPickups);
    }
    // Version 4: up to the LFO target; the freeze byte is not read.
    {
        const auto r = readBlob(olderLayout(writeBlob(src), 0x00040000u, 196));
        ASSERT_TRUE(r.ok);
        BrunmoorParams want = src;
        want.preDelayMs = def.preDelayMs;
        want.preDelaySyncDiv = def.preDelaySyncDiv;
        want.stereoWidth = def.stereoWidth;
        // The source has freeze on and its byte at 102 lies within these 196 bytes, yet the result
        // must be off.
        want.magneticFreeze = false;
        want.hfDampingTilt = def.hfDampingTilt;
        want.outputTrimDb = def.outputTrimDb;
        EXPECT_EQ(r.p, want);
        EXPECT_EQ(r.pk, kPickups);
    }
    // Legacy (any other version word): up to the pickups.
    for (std::uint32_t version : {0u, 0x00010000u, 0x00030000u}) {
        const auto r = readBlob(olderLayout(writeBlob(src), version, 144));
        ASSERT_TRUE(r.ok) << version;
        // Built the other way round from the newer versions: defaults first, then the fields a
        // legacy record holds. The envelope, LFO and later fields stay at their defaults.
        BrunmoorParams want = def;
        want.topology = src.topology;
        want.driveCircuit = src.driveCircuit;
        want.tubeDriveDb = src.tubeDriveDb;
        want.ironSaturation = src.ironSaturation;
        want.nonLinearTension = src.nonLinearTension;
        want.decaySeconds = src.decaySeconds;
        want.filterCutoffHz = src.filterCutoffHz;
        want.filterResonance = src.filterResonance;
        want.filterMorph = src.filterMorph;
        want.feedbackAmount = src.feedbackAmount;
        want.lowCutHz = src.lowCutHz;
        want.dryWetMix = src.dryWetMix;
        want.autoGainEnabled = src.autoGainEnabled;
        want.zeroLatencyLiveMode = src.zeroLatencyLiveMode;
        EXPECT_EQ(r.p, want);  // freeze byte 102 is set in the source but ignored
        EXPECT_EQ(r.pk, kPickups);
    }
}

TEST(ParamBlobReader, ChoosesTheLayoutByVersionAndLength) {
    // A newer version word with a full record reads as the current layout.
    auto v7 = writeBlob(distinctiveParams());
    putU32(v7, 4, 0x00070000u);
    // The checksum covers the version word, so without this the record would be refused as
    // damaged.
    resealV6(v7);
    const auto r7 = readBlob(v7);
    ASSERT_TRUE(r7.ok);
    EXPECT_EQ(r7.p, distinctiveParams());

    // A version-5 record handed over with fewer than 216 bytes is tried as
    // legacy, whose checksum at 140 does not match.
    const auto v5 = olderLayout(writeBlob(distinctiveParams()), 0x00050000u, 216);
    EXPECT_FALSE(readBlob(v5.data(), 215).ok);

    // Trailing bytes beyond the chosen layout are not part of the record.
    auto longer = writeBlob(distinctiveParams());
    // The size word still says 232 and the checksum still sits at 228; the 248 added bytes must
    // not enter into either.
    longer.resize(480, 0xEE);
    const auto rl = readBlob(longer);
    ASSERT_TRUE(rl.ok);
    EXPECT_EQ(rl.p, distinctiveParams());
}

TEST(ParamBlobReader, RefusesTruncatedRecordsAndUndersizedHeaders) {
    const auto good = writeBlob(distinctiveParams());
    EXPECT_FALSE(readBlob(nullptr, 232).ok);
    // Tries each length from 0 to 231, which covers cuts inside the header as well as cuts long
    // enough for an older layout.
    for (std::size_t len = 0; len < kParamBlobSize; ++len)
        ASSERT_FALSE(readBlob(good.data(), len).ok) << len;

    // The size word must cover the chosen layout.
    auto small = good;
    // One less than the 232 bytes of the layout. The checksum is renewed, so the size word is the
    // only thing wrong.
    putU32(small, 8, 231);
    resealV6(small);
    EXPECT_FALSE(readBlob(small).ok);
    const auto legacy = olderLayout(good, 0x00020000u, 144);
    auto legacySmall = legacy;
    putU32(legacySmall, 8, 143);
    putU32(legacySmall, 140, computeCrc32(legacySmall.data(), 140));
    EXPECT_FALSE(readBlob(legacySmall).ok);
    // The unaltered legacy record is accepted, so the refusal just before it comes from the size
    // word and not from the way the record was built.
    EXPECT_TRUE(readBlob(legacy).ok);
}

TEST(ParamBlobReader, RepairsOutOfRangeAndNonFiniteValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Covers both kinds of bad pickup: NaN and minus infinity on the x values, finite numbers out
    // of range on the y values.
    auto b = writeBlob(BrunmoorParams{}, {nan, 2.0, -inf, -1.0});
    // Stored as 0xFFFFFFFD. The reader has to take it as signed to arrive at 0; read as unsigned
    // it would be huge and end at the upper limit.
    putU32(b, 12, static_cast<std::uint32_t>(-3));  // topology
    putU32(b, 16, 7);                                // circuit
    putU32(b, 164, 9);                               // envTarget
    putU32(b, 176, static_cast<std::uint32_t>(-1));  // lfoShape
    putU32(b, 200, 0x7FFFFFFF);                      // sync division
    putF64(b, 20, inf);                              // drive
    putF64(b, 44, 0.1);                              // decay
    putF64(b, 52, -nan);                             // cutoff
    putF64(b, 60, 1.5);                              // resonance
    putF64(b, 168, 1e300);                           // LFO rate
    putF64(b, 204, -inf);                            // width
    putF64(b, 220, -100.0);                          // trim
    b[100] = 0;
    b[101] = 0x80;                                   // any non-zero byte is on
    b[102] = 0xFF;
    resealV6(b);

    const auto r = readBlob(b);
    ASSERT_TRUE(r.ok);
    // Whole numbers go to the nearest limit: -3 becomes 0, 7 becomes 2, and the largest int
    // becomes 8 for the sync division.
    EXPECT_EQ(r.p.topology, 0);
    EXPECT_EQ(r.p.driveCircuit, 2);
    EXPECT_EQ(r.p.envTarget, 5);
    EXPECT_EQ(r.p.lfoShape, 0);
    EXPECT_EQ(r.p.preDelaySyncDiv, 8);
    // Infinity is not treated as a very large number: the drive falls back to a fixed 9, whereas
    // the finite 1e300 in the LFO rate is cut to its upper limit of 20. NaN in the cutoff and
    // minus infinity in the width fall back the same way.
    EXPECT_EQ(r.p.tubeDriveDb, 9.0);
    EXPECT_EQ(r.p.decaySeconds, 0.25);
    EXPECT_EQ(r.p.filterCutoffHz, 3600.0);
    EXPECT_EQ(r.p.filterResonance, 1.15);
    EXPECT_EQ(r.p.lfoRateHz, 20.0);
    EXPECT_EQ(r.p.stereoWidth, 1.0);
    EXPECT_EQ(r.p.outputTrimDb, -24.0);
    EXPECT_FALSE(r.p.autoGainEnabled);
    EXPECT_TRUE(r.p.zeroLatencyLiveMode);
    EXPECT_TRUE(r.p.magneticFreeze);
    // The x values fall back to 0.68 on the left and 0.32 on the right, while 2.0 and -1.0 are
    // held to 0.95 and 0.05. The extra parentheses are needed because the macro would otherwise
    // split its arguments at the commas inside the braces.
    EXPECT_EQ(r.pk, (Pickups{0.68, 0.95, 0.32, 0.05}));
}
