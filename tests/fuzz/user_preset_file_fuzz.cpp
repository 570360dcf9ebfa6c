// Fuzzes the user preset file reader with untrusted bytes.
// fuzz-max-len: 1200
//
// Properties checked for every input:
// - the full reader and the listing's quick look never crash or read past
//   the input; a rejected input leaves the output untouched;
// - whatever the quick look accepts starts with the magic and is at least
//   436 bytes, and every accepted text is clean UTF-8 of at most 95 bytes;
// - an accepted record written again reads back to the same record.

#include "dsp/state/crc32.h"
#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "plugin/user_preset_record.h"

#include <cstring>

using namespace brunmoor::plugin;
using orvalis_fuzz::check;
using orvalis_fuzz::isCleanUtf8;

namespace {

bool sameRecord(const UserPresetRecord& a, const UserPresetRecord& b) {
    return a.name == b.name && a.category == b.category && a.params == b.params && a.pickXL == b.pickXL &&
           a.pickYL == b.pickYL && a.pickXR == b.pickXR && a.pickYR == b.pickYR;
}

void putCrc(std::uint8_t* data) {
    const std::uint32_t crc = brunmoor::dsp::computeCrc32(data, 432);
    for (int i = 0; i < 4; ++i) data[432 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    UserPresetRecord r;
    r.name = "Warm Vox!";
    r.category = "Drums | tight room";
    r.params.topology = 1;
    r.params.tubeDriveDb = 19.0;
    r.pickXL = 0.2;
    std::vector<Seed> out;
    const UserPresetBytes a = encodeUserPresetRecord(r);
    out.emplace_back(a.begin(), a.end());
    r.name = "따뜻한 보컬 夜のルーム";
    r.category = "";
    const UserPresetBytes b = encodeUserPresetRecord(r);
    out.emplace_back(b.begin(), b.end());
    Seed longer(b.begin(), b.end());
    longer.resize(600, 0xEE);
    out.push_back(longer);
    Seed noNul(a.begin(), a.end());
    std::memset(noNul.data() + 8, 0xC3, 192);
    putCrc(noNul.data());
    out.push_back(noNul);
    return out;
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name = "sentinel", category = "sentinel";
    if (peekUserPresetTexts(data, size, name, category)) {
        check(size >= kUserPresetRecordSize && std::memcmp(data, "OVXP", 4) == 0);
        check(name.size() <= 95 && isCleanUtf8(name));
        check(category.size() <= 95 && isCleanUtf8(category));
    } else {
        check(name == "sentinel" && category == "sentinel");
    }

    UserPresetRecord r;
    r.name = "sentinel";
    if (!decodeUserPresetRecord(data, size, r)) {
        check(r.name == "sentinel");
        return 0;
    }
    check(r.name == name && r.category == category);
    const UserPresetBytes again = encodeUserPresetRecord(r);
    UserPresetRecord back;
    check(decodeUserPresetRecord(again.data(), again.size(), back));
    // An empty stored category is written back as the default one.
    if (r.category.empty()) r.category = kDefaultUserPresetCategory;
    check(sameRecord(back, r));
    return 0;
}

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Random bytes almost never carry matching checksums: resealing the file and
// the blob inside it in half of the mutants reaches the checks behind them.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if ((seed & 1u) != 0 && size >= kUserPresetRecordSize) {
        const std::uint32_t blobCrc = brunmoor::dsp::computeCrc32(data + 200, 228);
        for (int i = 0; i < 4; ++i) data[428 + i] = static_cast<std::uint8_t>(blobCrc >> (8 * i));
        putCrc(data);
    }
    return size;
}
#endif
