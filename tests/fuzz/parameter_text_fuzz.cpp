// Fuzzes the typed-value reader with untrusted text and the display text
// writer with what it reads.
// fuzz-max-len: 256
//
// Input: the first byte picks the parameter id (ids above 29 included), the
// rest is the text. Properties checked for every input:
// - the reader never crashes or reads past the text; a rejected text leaves
//   the value untouched; an accepted one is finite and inside the row's range
//   (a whole number on a stepped row);
// - the display text of that value is terminated inside the buffer, also when
//   the buffer is too small, and reads back to the same value (stepped rows)
//   or to within the printed precision (continuous rows).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "plugin/parameter_table.h"

using namespace brunmoor::plugin;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned id = data[0] % 32;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // terminated copy

    double plain = -777.0;
    const bool ok = parseTextToPlain(id, text.c_str(), plain);
    if (!ok) {
        check(plain == -777.0);
        return 0;
    }
    check(id < kNumParams);
    const ParamMeta& row = getParameterMetadata()[id];
    check(std::isfinite(plain) && plain >= row.min && plain <= row.max);
    if (row.stepCount > 0) check(plain == std::round(plain));

    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    formatPlainValueText(id, plain, buf, sizeof buf);
    check(std::memchr(buf, '\0', sizeof buf) != nullptr);
    char small[5];
    formatPlainValueText(id, plain, small, sizeof small);
    check(std::memchr(small, '\0', sizeof small) != nullptr && std::strncmp(small, buf, std::strlen(small)) == 0);

    double back = -777.0;
    check(parseTextToPlain(id, buf, back));
    if (row.stepCount > 0) {
        check(back == plain);
    } else {
        // Two decimals of kHz or s are the coarsest steps printed.
        check(std::fabs(back - plain) <= 0.51 + 0.0051 * std::fabs(plain));
    }
    return 0;
}

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    const struct {
        unsigned id;
        const char* text;
    } texts[] = {
        {6, "5.8 kHz"},    {6, "50"},        {5, "800 ms"},       {16, "1.2 s"},
        {24, "1/8D"},      {24, "3"},        {0, "mode a1: 160-stage helical spring"},
        {12, "On"},        {26, "none"},     {3, "abc"},          {29, "-3.0 dB"},
        {17, "+0 %"},      {13, "ZERO-LATENCY LIVE (0 SMP)"},    {19, "1e308 k"},
        {11, "\xc3\xa9 38"}, {31, "1"},
    };
    std::vector<Seed> out;
    for (const auto& t : texts) {
        Seed s{static_cast<std::uint8_t>(t.id)};
        s.insert(s.end(), t.text, t.text + std::strlen(t.text));
        out.push_back(s);
    }
    return out;
}

}  // namespace orvalis_fuzz
