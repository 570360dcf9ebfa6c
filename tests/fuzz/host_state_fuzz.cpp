// Fuzzes the instance's host-state load with untrusted bytes.
// fuzz-max-len: 1024
//
// Properties checked for every input:
// - loadState never crashes or reads past the input;
// - a rejected input leaves the instance exactly as it was (same saved
//   record, edited mark, undo position and snap request);
// - an accepted input leaves a state whose saved record loads into a second
//   instance and saves back to the same state (the current set within the
//   rounding of the percent fields, everything else exactly).

#include "dsp/state/crc32.h"
#include "dsp/state/factory_presets.h"
#include "fuzz_seeds.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/host_state_record.h"
#include "tests/plugin/host_state_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

using Record = std::vector<std::uint8_t>;

Record save(const BrunmoorPluginInstance& inst) {
    Record r(kHostStateRecordSize);
    check(inst.saveState(r.data(), r.size()) == kHostStateRecordSize);
    return r;
}

HostStateRecord parse(const Record& bytes) {
    HostStateRecord r;
    check(parseHostStateRecord(bytes.data(), bytes.size(), r));
    check(r.layout == HostStateLayout::Current480 && r.hasInactiveSlot);
    return r;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fmax(1.0, std::fabs(b)); }

bool sameSet(const BrunmoorParams& a, const BrunmoorParams& b) {
    double BrunmoorParams::*const doubles[] = {
        &BrunmoorParams::tubeDriveDb,    &BrunmoorParams::ironSaturation, &BrunmoorParams::nonLinearTension,
        &BrunmoorParams::decaySeconds,   &BrunmoorParams::filterCutoffHz, &BrunmoorParams::filterResonance,
        &BrunmoorParams::filterMorph,    &BrunmoorParams::feedbackAmount, &BrunmoorParams::lowCutHz,
        &BrunmoorParams::dryWetMix,      &BrunmoorParams::envAttackMs,    &BrunmoorParams::envReleaseMs,
        &BrunmoorParams::envDepth,       &BrunmoorParams::lfoRateHz,      &BrunmoorParams::lfoDepth,
        &BrunmoorParams::preDelayMs,     &BrunmoorParams::stereoWidth,    &BrunmoorParams::hfDampingTilt,
        &BrunmoorParams::outputTrimDb};
    for (auto m : doubles)
        if (!near(a.*m, b.*m)) return false;
    BrunmoorParams x = a, y = b;
    for (auto m : doubles) x.*m = y.*m = 0;
    return x == y;
}

struct Snapshot {
    Record record;
    bool dirty, snap;
    int base, top, index;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(BrunmoorPluginInstance& inst) {
    return {save(inst), inst.presetDirty_.load(), inst.snapPending_.load(), inst.undoBase_, inst.undoTop_,
            inst.undoIndex_};
}

// The instances are heavy to build, so they live across inputs: the state
// each input meets is whatever the last accepted input left.
BrunmoorPluginInstance& target() {
    static auto inst = std::make_unique<BrunmoorPluginInstance>();
    return *inst;
}
BrunmoorPluginInstance& mirror() {
    static auto inst = std::make_unique<BrunmoorPluginInstance>();
    return *inst;
}


}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    using orvalis_test::recordBytes;
    orvalis_test::RecordFields f;
    f.current = brunmoor::dsp::getFactoryPresets()[33].params;
    f.inactive = brunmoor::dsp::getFactoryPresets()[61].params;
    f.bypass = f.mixLocked = f.activeSlotB = true;
    f.preset = 33;
    f.scale = 1.75f;
    std::vector<Seed> out;
    for (std::size_t len : {480u, 448u, 212u, 156u, 144u}) out.push_back(recordBytes(len, f));
    orvalis_test::RecordFields odd = f;
    odd.preset = -40;
    odd.scale = std::nanf("");
    odd.pickups = {std::nan(""), 2.0, -1.0, 0.5};
    odd.current.topology = 9;
    odd.current.decaySeconds = 1e9;
    out.push_back(recordBytes(480, odd));
    Seed padded = recordBytes(212, f);
    padded.resize(300, 0x5A);
    out.push_back(padded);
    return out;
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrunmoorPluginInstance& inst = target();
    inst.snapPending_.store(false);
    const Snapshot before = snapshot(inst);
    // An exact-size copy, so a read past the input is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(size, 1)]);
    if (size != 0) std::memcpy(exact.get(), data, size);

    if (!inst.loadState(exact.get(), size)) {
        check(snapshot(inst) == before);
        return 0;
    }
    check(inst.snapPending_.load());

    const Record first = save(inst);
    check(mirror().loadState(first.data(), first.size()));
    const Record second = save(mirror());
    const HostStateRecord a = parse(first), b = parse(second);
    check(sameSet(b.current, a.current));
    check(b.inactiveSlot == a.inactiveSlot);
    check(b.pickXL == a.pickXL && b.pickYL == a.pickYL && b.pickXR == a.pickXR && b.pickYR == a.pickYR);
    check(b.bypass == a.bypass && b.mixLocked == a.mixLocked && b.activeSlotB == a.activeSlotB);
    check(b.presetIndex == a.presetIndex && b.uiScale == a.uiScale);
    check(a.presetIndex >= 0 && a.presetIndex <= 71 && a.uiScale >= 0.75f && a.uiScale <= 2.0f);
    return 0;
}

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
namespace {

// Checksums of a record of this length, innermost first: the embedded blobs,
// then the record. Offsets of each checksum and the bytes it covers start at 0
// of the covered range.
struct Seal {
    std::size_t start, crcAt;
};
std::vector<Seal> sealsFor(std::size_t len) {
    if (len >= 480) return {{0, 228}, {244, 244 + 228}, {0, 476}};
    if (len >= 448) return {{0, 212}, {228, 228 + 212}, {0, 444}};
    if (len >= 212) return {{0, 192}, {0, 208}};
    if (len >= 156) return {{0, 140}, {0, 152}};
    if (len >= 144) return {{0, 140}};
    return {};
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Random bytes almost never carry matching checksums; resealing most mutants
// lets the fuzzer reach the field handling behind them.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if ((seed & 3u) != 0) {
        for (const Seal& s : sealsFor(size)) {
            const std::uint32_t crc = brunmoor::dsp::computeCrc32(data + s.start, s.crcAt - s.start);
            for (int i = 0; i < 4; ++i) data[s.crcAt + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
    }
    return size;
}
#endif
