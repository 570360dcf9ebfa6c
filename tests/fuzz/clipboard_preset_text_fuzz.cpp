// Fuzzes the clipboard preset text reader with untrusted text.
// fuzz-max-len: 17000
//
// Properties checked for every input:
// - the reader never crashes; a refused text leaves the output untouched;
// - an accepted text is 1..16,384 bytes and holds the tag word; its name is
//   clean UTF-8 of 1..80 bytes;
// - the accepted preset, exported again, reads back to the same setting, and
//   the name comes back with the characters export replaces turned to spaces
//   (whatever the name holds, e.g. a final `data=`).

#include "dsp/state/crc32.h"
#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "plugin/clipboard_preset_text.h"

#include <string>
#include <string_view>

using namespace brunmoor::plugin;
using orvalis_fuzz::check;
using orvalis_fuzz::isCleanUtf8;

namespace {

orvalis_fuzz::Seed asSeed(const std::string& s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    brunmoor::dsp::BrunmoorParams p;
    p.topology = 2;
    p.driveCircuit = 1;
    p.decaySeconds = 8.0;
    const std::string text = buildClipboardPresetText("Big Plate *", p, 0.1, 0.2, 0.3, 0.4);
    std::vector<Seed> out;
    out.push_back(asSeed(text));
    const std::string hex = extractClipboardAttribute(text, "data");
    out.push_back(asSeed("pasted: <OrvalisPreset data=\"" + hex + "\" name=\"보컬 <b>\" v=\"2\"/> thanks"));
    out.push_back(asSeed("OrvalisPreset name=\"\" data=\"" + hex.substr(0, 463) + "\""));
    return out;
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ClipboardPreset got;
    got.name = "sentinel";
    got.params.decaySeconds = 11.0;
    if (!parseClipboardPresetText(text, got)) {
        check(got.name == "sentinel" && got.params.decaySeconds == 11.0);
        return 0;
    }
    check(size >= 1 && size <= 16384 && text.find("OrvalisPreset") != std::string_view::npos);
    check(!got.name.empty() && got.name.size() <= 80 && isCleanUtf8(got.name));

    const std::string again = buildClipboardPresetText(got.name, got.params, got.pickXL, got.pickYL, got.pickXR,
                                                       got.pickYR);
    ClipboardPreset back;
    check(parseClipboardPresetText(again, back));
    check(back.params == got.params);
    check(back.pickXL == got.pickXL && back.pickYL == got.pickYL && back.pickXR == got.pickXR &&
          back.pickYR == got.pickYR);
    std::string want = got.name;
    if (std::string_view(want).ends_with(" *")) want.resize(want.size() - 2);
    for (char& c : want)
        if (c == '<' || c == '>' || c == '"') c = ' ';
    if (!want.empty() && want.back() == '=') want.back() = ' ';
    if (want.empty()) want = kImportedClipboardPresetName;
    check(back.name == want);
    return 0;
}

#ifndef ORVALIS_FUZZ_SEEDS_ONLY
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Mutated hex almost never carries a matching blob checksum: in half of the
// mutants a well-formed data attribute gets its checksum digits rewritten.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if ((seed & 1u) == 0) return size;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t at = text.find("data=\"");
    if (at == std::string_view::npos || at + 6 + 464 > size) return size;
    char* hex = reinterpret_cast<char*>(data) + at + 6;
    std::uint8_t blob[232];
    for (int i = 0; i < 232; ++i) {
        const int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return size;
        blob[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    const std::uint32_t crc = brunmoor::dsp::computeCrc32(blob, 228);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint8_t>(crc >> (8 * i));
        hex[2 * (228 + i)] = kDigits[b >> 4];
        hex[2 * (228 + i) + 1] = kDigits[b & 15];
    }
    return size;
}
#endif
