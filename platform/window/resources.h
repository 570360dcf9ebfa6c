#pragma once
// Files shipped with Orvalis, found where the user manual is: the plug-in
// bundle's Contents/Resources, then <install prefix>/share/orvalis, and for
// the application also the folder of its executable.

#include <filesystem>
#include <string_view>
#include <vector>

#include "plugin/user_manual.h"

namespace brunmoor::platform {

// The places a resource called `name` may be, in search order. Empty when
// `name` is not a plain file name (a folder part, "." or "..").
std::vector<std::filesystem::path> resourceCandidates(std::string_view name, const plugin::ManualSearchRoots& roots,
                                                      const std::filesystem::path& executableDirectory);

// The first candidate that is a regular file, for this process; empty when none.
std::filesystem::path findResourceFile(std::string_view name, plugin::ManualLookup who);

}  // namespace brunmoor::platform
