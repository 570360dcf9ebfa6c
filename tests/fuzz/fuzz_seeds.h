#pragma once
// Seed inputs of a fuzz target, built from code so they follow the formats.

#include <cstdint>
#include <vector>

namespace orvalis_fuzz {

using Seed = std::vector<std::uint8_t>;

// Defined once by each *_fuzz.cpp.
std::vector<Seed> seeds();

}  // namespace orvalis_fuzz
