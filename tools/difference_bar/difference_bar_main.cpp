// orvalis_difference_bar: records and compares the whole effect's output over
// the settings table of difference_bar.h.
//
//   orvalis_difference_bar record <file>   render every case and write the references
//   orvalis_difference_bar compare <file>  print each case's difference against the file
//   orvalis_difference_bar nudge           print how far a one-step input change carries
//                                          (the floor any change to the engine meets)
//   orvalis_difference_bar render <case-index> <repeats>
//                                          render one case, for a profiler
//
// The references live in tests/data/difference_bar.f32; see the test
// tests/dsp/difference_bar_test.cpp.

#include "plugin/atomic_file.h"
#include "tools/difference_bar/difference_bar.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace difference_bar;

bool parseInt(std::string_view s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<Recording> renderAll() {
    std::vector<Recording> all;
    for (const Case& c : cases()) all.push_back(render(c));
    return all;
}

int usage() {
    std::fputs("usage: orvalis_difference_bar record <file> | compare <file> | nudge | render <case> <repeats>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view mode = argv[1];
    if (mode == "record" && argc == 3) {
        if (!brunmoor::plugin::writeFileAtomically(argv[2], encodeReferences(renderAll()))) {
            std::fputs("could not write the references\n", stderr);
            return 1;
        }
        return 0;
    }
    if (mode == "compare" && argc == 3) {
        std::string bytes;
        if (brunmoor::plugin::readFileBounded(argv[2], std::size_t{64} << 20, bytes) != brunmoor::plugin::ReadStatus::Ok)
            return 1;
        const auto refs = decodeReferences(bytes);
        if (refs.empty()) {
            std::fputs("the file does not hold this table\n", stderr);
            return 1;
        }
        double worst = -400.0;
        for (std::size_t i = 0; i < cases().size(); ++i) {
            const double d = differenceDb(render(cases()[i]), refs[i]);
            worst = std::max(worst, d);
            std::printf("%-28s %8.1f dB\n", caseName(cases()[i]).c_str(), d);
        }
        std::printf("worst %.1f dB\n", worst);
        return 0;
    }
    if (mode == "nudge" && argc == 2) {
        for (const Case& c : cases())
            std::printf("%-28s %8.1f dB\n", caseName(c).c_str(), differenceDb(render(c, true), render(c)));
        return 0;
    }
    int index = 0, repeats = 0;
    if (mode == "render" && argc == 4 && parseInt(argv[2], index) && parseInt(argv[3], repeats) && index >= 0 &&
        index < static_cast<int>(cases().size())) {
        double level = 0.0;
        for (int i = 0; i < repeats; ++i) level += rmsDb(render(cases()[static_cast<std::size_t>(index)]));
        std::printf("%s %.3f dB\n", caseName(cases()[static_cast<std::size_t>(index)]).c_str(), level / repeats);
        return 0;
    }
    return usage();
}
