#pragma once
// The 72 factory presets, a constant table shared by every instance. Row
// indices are stable: host state, favourites and host program numbers store
// them.

#include "dsp/brunmoor_params.h"

#include <array>
#include <string_view>
#include <vector>

namespace brunmoor::dsp {

struct FactoryPreset {
    const char* name;         // "NN. Title", NN = row + 1 in two digits
    PresetCategory category;
    const char* tags;         // space-separated; the first word names the routing
    const char* description;  // one sentence
    BrunmoorParams params;
};

inline constexpr int kFactoryPresetCount = 72;

const std::array<FactoryPreset, kFactoryPresetCount>& getFactoryPresets();

// Row indices, in table order, of the presets that pass every filter: a
// category (any negative value means all), a tag and a free text. Tag and text
// match as substrings, ASCII letters compared without case; the text is looked
// for in the name, the tags and the description. Empty needles match all.
std::vector<int> filterPresets(int category, std::string_view tag, std::string_view text);

}  // namespace brunmoor::dsp
