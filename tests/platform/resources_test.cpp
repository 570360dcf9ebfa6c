// Shipped files are found where the manual is.

#include <gtest/gtest.h>

#include "platform/window/resources.h"

namespace brunmoor::platform {
namespace {

TEST(Resources, CandidatesFollowTheBundleTheProgramAndThePrefixAndRefuseFolderNames) {
    plugin::ManualSearchRoots roots;
    roots.pluginBundleResources = "/b/Orvalis.vst3/Contents/Resources";
    roots.installPrefix = "/usr/local";
    roots.appDataDirectory = "/home/mia/.local/share/Orvalis";  // never a resource folder
    // The order is the search order: bundle, then the program's folder, then share/orvalis under
    // the prefix.
    EXPECT_EQ(resourceCandidates("art.png", roots, "/usr/local/bin"),
              (std::vector<std::filesystem::path>{"/b/Orvalis.vst3/Contents/Resources/art.png", "/usr/local/bin/art.png",
                                                  "/usr/local/share/orvalis/art.png"}));
    // Only a bare file name is accepted, so a name cannot lead out of the resource folders.
    for (const char* bad : {"", ".", "..", "../etc/passwd", "a/b.png", "/etc/passwd"}) {
        EXPECT_TRUE(resourceCandidates(bad, roots, "/usr/local/bin").empty()) << bad;
    }
    // Unset roots must add nothing; joined to an empty folder, the name would become a path
    // relative to the working directory.
    EXPECT_TRUE(resourceCandidates("art.png", {}, {}).empty());
}

}  // namespace
}  // namespace brunmoor::platform
