/*
 * Checks how a host state record is written and read back, and how damaged, short or older bytes
 * are handled. The reading tests fill a RecordFields, let recordBytes turn it into an image of a
 * chosen length and pass that to parseHostStateRecord; the writing tests go through
 * serializeHostStateRecord. The parser returns whether it accepted the bytes, and the record's
 * layout names the form it recognised: 480, 448, 212 or 156 bytes, or a bare blob that holds
 * little more than the parameter set.
 */
#include "plugin/host_state_record.h"

#include "host_state_bytes.h"
#include "params_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;
using orvalis_test::Bytes;
using orvalis_test::recordBytes;
using orvalis_test::RecordFields;

namespace {

// A set in which every field differs from the BrunmoorParams defaults, so a
// field that is dropped or defaulted shows.
BrunmoorParams richSet() {
    BrunmoorParams p;
    p.topology = 1;
    p.driveCircuit = 2;
    p.tubeDriveDb = 21.5;
    p.ironSaturation = 1.1;
    p.nonLinearTension = 64;
    p.decaySeconds = 7.25;
    p.filterCutoffHz = 1234.5;
    p.filterResonance = 0.9;
    p.filterMorph = 0.4;
    p.feedbackAmount = 1.2;
    p.lowCutHz = 310;
    p.dryWetMix = 0.8;
    p.autoGainEnabled = false;
    p.zeroLatencyLiveMode = true;
    p.envAttackMs = 40;
    p.envReleaseMs = 900;
    p.envDepth = -0.6;
    p.envTarget = 3;
    p.lfoRateHz = 4.5;
    p.lfoShape = 4;
    p.lfoDepth = 0.7;
    p.lfoTarget = 5;
    p.preDelayMs = 88;
    p.preDelaySyncDiv = 6;
    p.stereoWidth = 1.4;
    p.magneticFreeze = true;
    p.hfDampingTilt = -0.5;
    p.outputTrimDb = -7.5;
    return p;
}

// Differs from richSet in four fields, for instance decay 1.5 against 7.25 and trim 3 against
// -7.5, so a parser that fills one slot from the other slot's bytes fails the comparison.
BrunmoorParams otherSet() {
    BrunmoorParams p = richSet();
    p.topology = 0;
    p.decaySeconds = 1.5;
    p.dryWetMix = 0.2;
    p.outputTrimDb = 3;
    return p;
}

// The pickups stay at the RecordFields defaults, and the test of the older layouts expects those
// numbers (pickXL 0.2, pickYR 0.9). Changing the defaults breaks that test.
RecordFields richFields() {
    RecordFields f;
    f.current = richSet();
    f.bypass = true;
    f.mixLocked = true;
    f.activeSlotB = true;
    f.preset = 42;
    f.scale = 1.5f;
    f.inactive = otherSet();
    return f;
}

// Output record for parses that may fail. A successful parse limits the preset index to 0..71, so
// -99 is still there only if the parser left the record alone.
HostStateRecord sentinel() {
    HostStateRecord r;
    r.presetIndex = -99;
    r.pickXL = -1;
    return r;
}

void expectUntouched(const HostStateRecord& r) {
    EXPECT_EQ(r.presetIndex, -99);
    EXPECT_EQ(r.pickXL, -1);
}

}  // namespace

// Compares the written bytes with an image from recordBytes before reading them back. A round trip
// alone would pass if writer and parser swapped the same two fields; the byte comparison would
// not.
TEST(HostStateRecord, WrittenRecordReadsBackEveryField) {
    HostStateRecord in;
    in.current = richSet();
    // Four different numbers, so exchanged pickups show. The exact comparisons below also need
    // them kept as doubles: 0.11 narrowed to float and widened again no longer equals 0.11.
    in.pickXL = 0.11;
    in.pickYL = 0.22;
    in.pickXR = 0.77;
    in.pickYR = 0.88;
    in.bypass = true;
    in.mixLocked = true;
    in.activeSlotB = true;
    in.presetIndex = 57;
    in.uiScale = 1.25f;
    in.inactiveSlot = otherSet();

    Bytes buf(480);
    ASSERT_EQ(serializeHostStateRecord(in, buf.data(), buf.size()), 480u);
    EXPECT_EQ(std::memcmp(buf.data(), recordBytes(480, [&] {
                              RecordFields f;
                              f.current = in.current;
                              f.pickups = {0.11, 0.22, 0.77, 0.88};
                              f.bypass = f.mixLocked = f.activeSlotB = true;
                              f.preset = 57;
                              f.scale = 1.25f;
                              f.inactive = in.inactiveSlot;
                              return f;
                          }()).data(), 480),
              0)
        << "the writer lays the bytes out at the documented offsets";

    HostStateRecord out;
    ASSERT_TRUE(parseHostStateRecord(buf.data(), buf.size(), out));
    EXPECT_EQ(out.layout, HostStateLayout::Current480);
    EXPECT_EQ(out.current, in.current);
    EXPECT_EQ(out.pickXL, 0.11);
    EXPECT_EQ(out.pickYL, 0.22);
    EXPECT_EQ(out.pickXR, 0.77);
    EXPECT_EQ(out.pickYR, 0.88);
    EXPECT_TRUE(out.bypass);
    EXPECT_TRUE(out.mixLocked);
    EXPECT_TRUE(out.activeSlotB);
    EXPECT_EQ(out.presetIndex, 57);
    EXPECT_EQ(out.uiScale, 1.25f);
    ASSERT_TRUE(out.hasInactiveSlot);
    EXPECT_EQ(out.inactiveSlot, in.inactiveSlot);
}

// The result is the number of bytes written, 480 or 0. With one byte too few the 479 fill bytes
// stay as they were, so a refused write leaves no partial record; with 600 bytes the last 120 keep
// their fill.
TEST(HostStateRecord, WriterNeedsRoomForTheWholeRecordAndWritesNoMore) {
    HostStateRecord r;
    Bytes small(479, 0xAB);
    EXPECT_EQ(serializeHostStateRecord(r, small.data(), small.size()), 0u);
    EXPECT_EQ(small, Bytes(479, 0xAB));
    EXPECT_EQ(serializeHostStateRecord(r, nullptr, 4096), 0u);

    Bytes big(600, 0xAB);
    EXPECT_EQ(serializeHostStateRecord(r, big.data(), big.size()), 480u);
    EXPECT_EQ(Bytes(big.begin() + 480, big.end()), Bytes(120, 0xAB));
}

// The index is clamped to 0..71 and a finite scale to 0.75..2.0. A scale that is not finite
// becomes 1.0, not the nearest limit: -inf gives 1.0, while 0.5 gives 0.75.
TEST(HostStateRecord, PresetIndexAndScaleAreLimitedOnBothSides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::int32_t preset;
        float scale;
        int wantPreset;
        float wantScale;
    };
    // NaN needs its own row because ordering comparisons with it are false, so a limit made of
    // plain less-than and greater-than tests would let it through.
    const Case cases[] = {
        {200, 0.5f, 71, 0.75f}, {-3, 3.0f, 0, 2.0f},   {71, nan, 71, 1.0f},
        {0, -inf, 0, 1.0f},     {33, 0.75f, 33, 0.75f}, {INT32_MIN, 2.0f, 0, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " scale " << c.scale);
        // Reading a record that holds the raw values...
        RecordFields f;
        f.preset = c.preset;
        f.scale = c.scale;
        // These are the layouts that hold both an index and a scale; the 156-byte one has no
        // scale.
        for (std::size_t len : {480u, 448u, 212u}) {
            const Bytes b = recordBytes(len, f);
            HostStateRecord r;
            ASSERT_TRUE(parseHostStateRecord(b.data(), b.size(), r));
            EXPECT_EQ(r.presetIndex, c.wantPreset);
            EXPECT_EQ(r.uiScale, c.wantScale);
        }
        // ...and writing them.
        HostStateRecord w;
        w.presetIndex = c.preset;
        w.uiScale = c.scale;
        Bytes b(480);
        ASSERT_EQ(serializeHostStateRecord(w, b.data(), b.size()), 480u);
        HostStateRecord r;
        ASSERT_TRUE(parseHostStateRecord(b.data(), b.size(), r));
        EXPECT_EQ(r.presetIndex, c.wantPreset);
        EXPECT_EQ(r.uiScale, c.wantScale);
    }
}

// Every older layout loads what it holds; what it lacks keeps its default.
TEST(HostStateRecord, OlderLayoutsLoadWithDefaultsForMissingFields) {
    const BrunmoorParams def;
    // The flags say what a layout holds; switches covers Mix Lock, the active slot and the
    // inactive slot together. As expected is a plain function pointer, the lambdas in the table
    // must stay captureless.
    struct Case {
        std::size_t length;
        HostStateLayout layout;
        bool switches, preset, scale, bypass;
        BrunmoorParams (*expected)();
    };
    const Case cases[] = {
        {448, HostStateLayout::V5_448, true, true, true, true,
         [] {
             BrunmoorParams p = richSet();
             p.hfDampingTilt = BrunmoorParams{}.hfDampingTilt;
             p.outputTrimDb = BrunmoorParams{}.outputTrimDb;
             return p;
         }},
        {212, HostStateLayout::V4_212, false, true, true, true,
         [] {
             // Lacks four more fields than the 448-byte layout but still carries the envelope and
             // LFO settings, which the 156-byte one does not.
             const BrunmoorParams d;
             BrunmoorParams p = richSet();
             p.preDelayMs = d.preDelayMs;
             p.preDelaySyncDiv = d.preDelaySyncDiv;
             p.stereoWidth = d.stereoWidth;
             p.magneticFreeze = d.magneticFreeze;
             p.hfDampingTilt = d.hfDampingTilt;
             p.outputTrimDb = d.outputTrimDb;
             return p;
         }},
        {156, HostStateLayout::Legacy156, false, true, false, true,
         [] {
             BrunmoorParams p;  // legacy blobs end at the pickups
             const BrunmoorParams r = richSet();
             p.topology = r.topology;
             p.driveCircuit = r.driveCircuit;
             p.tubeDriveDb = r.tubeDriveDb;
             p.ironSaturation = r.ironSaturation;
             p.nonLinearTension = r.nonLinearTension;
             p.decaySeconds = r.decaySeconds;
             p.filterCutoffHz = r.filterCutoffHz;
             p.filterResonance = r.filterResonance;
             p.filterMorph = r.filterMorph;
             p.feedbackAmount = r.feedbackAmount;
             p.lowCutHz = r.lowCutHz;
             p.dryWetMix = r.dryWetMix;
             p.autoGainEnabled = r.autoGainEnabled;
             p.zeroLatencyLiveMode = r.zeroLatencyLiveMode;
             return p;
         }},
    };
    const RecordFields f = richFields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes b = recordBytes(c.length, f);
        HostStateRecord r;
        ASSERT_TRUE(parseHostStateRecord(b.data(), b.size(), r));
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.current, c.expected());
        EXPECT_EQ(r.pickXL, 0.2);
        EXPECT_EQ(r.pickYR, 0.9);
        EXPECT_EQ(r.bypass, c.bypass);
        EXPECT_EQ(r.holdsSwitches(), c.switches);
        // richFields turns both switches on, so the presence flag is also the expected value: true
        // where the layout holds them, the default false where it does not.
        EXPECT_EQ(r.mixLocked, c.switches);
        EXPECT_EQ(r.activeSlotB, c.switches);
        EXPECT_EQ(r.hasInactiveSlot, c.switches);
        EXPECT_EQ(r.holdsPresetIndex(), c.preset);
        EXPECT_EQ(r.presetIndex, c.preset ? 42 : 0);
        EXPECT_EQ(r.holdsScale(), c.scale);
        EXPECT_EQ(r.uiScale, c.scale ? 1.5f : 1.0f);
        // The inactive slot lacks the same two fields as the current set in this layout, so its
        // trim of 3 comes back as the default.
        if (c.switches) {
            BrunmoorParams inactive = otherSet();
            inactive.hfDampingTilt = def.hfDampingTilt;
            inactive.outputTrimDb = def.outputTrimDb;
            EXPECT_EQ(r.inactiveSlot, inactive);
        }
    }

    // A bare blob carries the set and pickups only; the bypass ends off.
    const Bytes bare = recordBytes(144, f);
    HostStateRecord r;
    ASSERT_TRUE(parseHostStateRecord(bare.data(), bare.size(), r));
    EXPECT_EQ(r.layout, HostStateLayout::BareBlob);
    // Reuses the expectation of the 156-byte entry: the 144-byte blob holds the same parameters,
    // and the 12 further bytes of that record add none.
    EXPECT_EQ(r.current, cases[2].expected());
    EXPECT_FALSE(r.bypass);
    EXPECT_FALSE(r.holdsPresetIndex());
    EXPECT_FALSE(r.hasInactiveSlot);
}

// A flipped bit inside the current set breaks both checksums: refused. A
// flipped bit after it breaks only the record's checksum, and what remains
// valid is the current set as a bare blob, with the bypass off.
TEST(HostStateRecord, EveryFlippedBitIsRefusedOrFallsBackToTheBareSet) {
    const Bytes good = recordBytes(480, richFields());
    for (std::size_t byte = 0; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = good;
            b[byte] ^= static_cast<std::uint8_t>(1u << bit);
            HostStateRecord r = sentinel();
            const bool ok = parseHostStateRecord(b.data(), b.size(), r);
            // The current set's blob takes bytes 0 to 231. Once it is damaged no shorter layout
            // can step in, because they too read from byte 0.
            if (byte < 232) {
                ASSERT_FALSE(ok) << "byte " << byte << " bit " << bit;
                expectUntouched(r);
            } else {
                ASSERT_TRUE(ok) << "byte " << byte << " bit " << bit;
                ASSERT_EQ(r.layout, HostStateLayout::BareBlob) << "byte " << byte;
                EXPECT_EQ(r.current, richSet());
                EXPECT_FALSE(r.bypass);
            }
        }
    }
}

// The inactive slot's blob has its own checksum, and the flipped byte is number 304. Without the
// reseal the record's checksum would fail too and the parser would fall back to the bare set. The
// active-slot switch stays true although that slot's set is missing, so hasInactiveSlot has to be
// checked before inactiveSlot is used.
TEST(HostStateRecord, DamagedInactiveSlotLeavesOnlyTheSlotOut) {
    Bytes b = recordBytes(480, richFields());
    b[244 + 60] ^= 0x10;  // inside the second blob
    orvalis_test::reseal(b);
    HostStateRecord r;
    ASSERT_TRUE(parseHostStateRecord(b.data(), b.size(), r));
    EXPECT_EQ(r.layout, HostStateLayout::Current480);
    EXPECT_FALSE(r.hasInactiveSlot);
    EXPECT_EQ(r.current, richSet());
    EXPECT_TRUE(r.bypass);
    EXPECT_TRUE(r.mixLocked);
    EXPECT_TRUE(r.activeSlotB);
    EXPECT_EQ(r.presetIndex, 42);
}

// The layout is chosen by length and falls through to smaller ones, each
// reading from the start; nothing past the given length is ever read.
TEST(HostStateRecord, LengthChoosesTheLayoutAndFailuresFallThrough) {
    const RecordFields f = richFields();
    auto padded = [](Bytes b, std::size_t len, std::uint8_t fill) {
        b.resize(len, fill);
        return b;
    };
    auto cut = [](Bytes b, std::size_t len) {
        b.resize(len);
        return b;
    };
    const Bytes full = recordBytes(480, f);
    // The layout counts only when ok is true; refused rows pass {} and are checked against the
    // sentinel instead.
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        HostStateLayout layout;
    };
    // At 480 bytes the padded 448 record first fails as a 480 record, then matches at 448. The
    // 211-byte row is one short of the 212 layout, so it goes on to 156. A 480 record cut to 479
    // fits no whole record, but its first 232 bytes are still a valid blob. Cut to 231, that blob
    // is one byte short and the parse is refused, as with 143 bytes for the 144-byte blob.
    const Case cases[] = {
        {"480 record with trailing bytes", padded(full, 1000, 0x77), true, HostStateLayout::Current480},
        {"448 record padded to 480", padded(recordBytes(448, f), 480, 0), true, HostStateLayout::V5_448},
        {"212 record padded to 300", padded(recordBytes(212, f), 300, 0x55), true, HostStateLayout::V4_212},
        {"156 record padded to 211", padded(recordBytes(156, f), 211, 0x55), true, HostStateLayout::Legacy156},
        {"current blob followed by junk, 300 bytes",
         padded(orvalis_test::blobBytes(richSet(), {}, 232), 300, 0x55), true, HostStateLayout::BareBlob},
        {"480 record cut to 479", cut(full, 479), true, HostStateLayout::BareBlob},
        {"480 record cut to 231", cut(full, 231), false, {}},
        {"448 record cut to 215", cut(recordBytes(448, f), 215), false, {}},
        {"156 record cut to 143", cut(recordBytes(156, f), 143), false, {}},
        {"480 zero bytes", Bytes(480, 0), false, {}},
        {"empty", Bytes{}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy lets AddressSanitizer catch any read past it.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(c.bytes.size(), 1)]);
        // An empty vector may return a null pointer, which memcpy must not get even for zero
        // bytes. The array has at least one byte, so the empty row tests length 0 with a pointer
        // that is not null.
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        HostStateRecord r = sentinel();
        ASSERT_EQ(parseHostStateRecord(exact.get(), c.bytes.size(), r), c.ok);
        if (c.ok) EXPECT_EQ(r.layout, c.layout);
        else expectUntouched(r);
    }
    // The length given is one the parser accepts, which leaves the null pointer as the only reason
    // to refuse.
    HostStateRecord r = sentinel();
    EXPECT_FALSE(parseHostStateRecord(nullptr, 480, r));
    expectUntouched(r);
}
