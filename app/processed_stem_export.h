#pragma once
// Bounces a dry stem through the effect with the live instance's settings,
// reverb tail included, into a 24-bit stereo WAV file.
//
// Works on a private clone made through the 480-byte host state, so the live
// instance and the audio thread are untouched. The oversampling latency is
// dropped from the front, the tail length follows the routing mode and decay,
// trailing silence below -78 dBFS is trimmed (never before 0.1 s after the
// stem) and the end fades out over 35 ms with a raised cosine. Synchronous,
// main thread; never throws.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"

namespace brunmoor::app {

inline constexpr std::size_t kExportBlockFrames = 512;
inline constexpr double kExportTrimLevel = 0.000125;  // about -78 dBFS
inline constexpr double kExportMinTailSeconds = 0.1;
inline constexpr double kExportFadeSeconds = 0.035;
inline constexpr double kPureCircuitTailSeconds = 0.15;
inline constexpr double kFreezeTailSeconds = 4.0;
inline constexpr double kMinReverbTailSeconds = 0.5;
inline constexpr double kMaxReverbTailSeconds = 10.0;
inline constexpr double kExportProgressInterval = 0.1;  // seconds between progress calls

// Called on the exporting thread with the share rendered so far (0..1), at
// most every 100 ms of wall time, so the owner can show progress and answer
// the window manager during a long export.
using ExportProgress = std::function<void(double share)>;

// The tail the export renders for the instance's settings, in seconds.
double exportTailSeconds(const plugin::BrunmoorPluginInstance& inst);

// True when the file was written completely. outSeconds gets the written
// length whenever a file is attempted. False without a file for empty or
// unequal stems, a trimmed length of zero, or memory that cannot be had.
bool exportProcessedStemToWav24(const plugin::BrunmoorPluginInstance& live, const std::vector<float>& left,
                                const std::vector<float>& right, double sampleRate,
                                const std::filesystem::path& path, double& outSeconds,
                                const ExportProgress& progress = {}) noexcept;

}  // namespace brunmoor::app
