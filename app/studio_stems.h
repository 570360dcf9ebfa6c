#pragma once
// The six built-in dry stems, and any audio file turned into the playing
// signal: two equally long float channels at the engine's rate.
//
// A built-in stem is looked for as "<name>.m4a" in each folder of a search
// list (see builtInStemFolders); when none decodes, a synthetic 220 Hz pluck
// plays instead. Files are decoded by platform/audio and brought to the
// engine's rate by linear interpolation. Main thread only.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brunmoor::app {

inline constexpr int kBuiltInStemCount = 6;
// The bar shows a loaded file as this stem index.
inline constexpr int kCustomFileStemIndex = 6;
// Engine rates below this count as it when resampling.
inline constexpr double kMinResampleTargetRate = 8000.0;
// Frames a decoded file yields at least after resampling.
inline constexpr std::size_t kMinResampledFrames = 64;
inline constexpr double kPluckSeconds = 4.0;

extern const std::array<const char*, kBuiltInStemCount> kBundledStemFilenames;
extern const std::array<const char*, kBuiltInStemCount> kStemExportSlugs;
extern const std::array<const char*, kBuiltInStemCount> kStemDescsEn;
extern const std::array<const char*, kBuiltInStemCount> kStemDescsKo;

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const noexcept { return left.size(); }
    bool empty() const noexcept { return left.empty(); }
};

// Where built-in stems are looked for, in order: "Stems" beside the running
// program, "share/orvalis/Stems" of its install prefix (the program's
// folder's parent), then "app/stems" relative to the working directory.
std::vector<std::filesystem::path> builtInStemFolders();

// Where a loaded built-in stem came from: its index, the rate of its file
// (0 for the synthetic pluck) and the rate it was brought to.
struct BuiltInStemOrigin {
    int index = 0;
    double fileRate = 0.0;
    double sampleRate = 0.0;
};

// Stem `index` (clamped to 0..5) at `sampleRate`: the first folder whose
// file decodes, else the synthetic pluck. Always fills a non-empty signal,
// except when memory runs out (empty then). `origin`, when given, tells
// where the signal came from.
StereoSignal loadBuiltInStudioStem(int index, double sampleRate, const std::vector<std::filesystem::path>& folders,
                                   BuiltInStemOrigin* origin = nullptr) noexcept;

// The built-in stem `left`/`right` (loaded as `origin` says) at
// `targetRate`, as loadBuiltInStudioStem(origin.index, targetRate, folders)
// gives it. A stem decoded at its file's own rate holds the file's samples,
// so it is resampled from them instead of being decoded again; the pluck is
// synthesised again; only a stem already resampled once is decoded again.
StereoSignal builtInStemAtRate(const std::vector<float>& left, const std::vector<float>& right,
                               const BuiltInStemOrigin& origin, double targetRate,
                               const std::vector<std::filesystem::path>& folders) noexcept;

// 4 s of a 220 Hz tone plucked every half second, both channels equal.
StereoSignal synthesizePluckStem(double sampleRate);

// Decodes a file to the target rate. False (out untouched) for a file that
// cannot be opened, is not a regular file, is refused by the decoder or
// decodes to nothing, and when memory runs out.
bool decodeAudioFileToStereoRate(const std::filesystem::path& path, double targetRate, StereoSignal& out) noexcept;

// Linear interpolation from `fileRate` to `targetRate` (at least 64 frames
// out). A rate difference under 1 Hz copies.
std::vector<float> resampleToRate(const std::vector<float>& in, double fileRate, double targetRate);

// The file name without its extension, "Audio" when that is empty: the name
// a loaded file carries in export names and on the bar.
std::string audioFileSlug(const std::filesystem::path& path);

}  // namespace brunmoor::app
