// Writes a fuzz target's seeds: fuzz_seeds <seed dir> [<dir to empty>...].
// The seed directory and every further directory are emptied first.

#include "fuzz_seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Empties the directories named on the command line, then asks the linked fuzz target's seeds()
// for its inputs and writes them to the first directory as seed-0, seed-1 and so on. Bad usage
// returns 2, and a directory or file that cannot be made returns 1 at once.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed dir> [<dir to empty>...]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        fs::remove_all(argv[i], ec);
        fs::create_directories(argv[i], ec);
        if (ec) {
            std::fprintf(stderr, "cannot create %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
    }
    const auto all = orvalis_fuzz::seeds();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const fs::path file = fs::path(argv[1]) / ("seed-" + std::to_string(i));
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(all[i].data()),
                  static_cast<std::streamsize>(all[i].size()));
        // Closing flushes the buffered bytes, so the test below catches a failed open, write or
        // flush.
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", all.size(), argv[1]);
    return 0;
}
