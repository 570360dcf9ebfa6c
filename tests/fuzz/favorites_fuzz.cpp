// Fuzzes the readers of both favourites files with untrusted text.
// fuzz-max-len: 33000
//
// Properties checked for every input:
// - neither reader crashes;
// - the stems are at most 512 non-empty lines without line feeds or trailing
//   white space, each a piece of the input;
// - writing either list and reading it back is a fixed point.

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "plugin/favorites.h"

#include <string>
#include <string_view>

using namespace brunmoor::plugin;
using orvalis_fuzz::check;

namespace {

orvalis_fuzz::Seed asSeed(std::string_view s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    return {asSeed("0\n9\n71\n"), asSeed("3\n72\n-1\n5\nx\n7\n"), asSeed("Warm_Vox_\n보컬\r\n\n  spaced \t\nWarm_Vox_\n"),
            asSeed("+12 99999999999999999999 4")};
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto flags = parseFactoryFavorites(text);
    check(parseFactoryFavorites(formatFactoryFavorites(flags)) == flags);

    const auto stems = parseUserFavorites(text);
    check(stems.size() <= 512);
    for (const std::string& s : stems) {
        check(!s.empty() && s.find('\n') == std::string::npos && !isBlank(s.back()));
        check(text.find(s) != std::string_view::npos);
    }
    check(parseUserFavorites(formatUserFavorites(stems)) == stems);
    return 0;
}
