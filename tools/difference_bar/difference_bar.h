#pragma once
// The whole effect's output for a fixed table of settings (every routing and
// circuit, two drive settings, three rates), rendered from a deterministic
// stereo input after a warm-up that lets the tank build up. The recorded
// output of each case is kept under tests/data/ so a change meant to keep the
// sound can be held to it: RMS(output - reference) / RMS(reference).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace difference_bar {

struct Case {
    int routing;     // brunmoor::dsp::kRouting*
    int circuit;     // brunmoor::dsp::kCircuit*
    double driveDb;  // BrunmoorParams::tubeDriveDb
    double rate;     // Hz
};

// Every routing x circuit x drive (7.5, 30 dB) x rate (44.1, 48, 96 kHz), in
// the order the reference file stores them.
const std::vector<Case>& cases();
std::string caseName(const Case& c);  // e.g. "plate/triode/30dB/48000"

// Warm-up before the recorded stretch: the tank has built up and the level
// matcher has a gain. The recorded stretch continues the same input.
inline constexpr double kWarmUpSeconds = 0.35;
inline constexpr int kRecordedFrames = 2048;

// Output of one case: the kRecordedFrames frames after the warm-up, left then right.
struct Recording {
    std::vector<float> l, r;
};
// `inputNudge` adds one float step to the left input at one sample early in
// the warm-up (0 for the plain render): how far a last-bit change in the
// state carries to the recorded stretch.
Recording render(const Case& c, bool inputNudge = false);

// RMS(a - b) / RMS(b) in dB over both channels (-400 when a equals b; +400
// when b is silent and a is not).
double differenceDb(const Recording& a, const Recording& b);
double rmsDb(const Recording& a);

// Reference file: "ORVDBAR1", then the case and frame counts (uint32, little
// endian), then for each case the left then the right frames as float32.
std::string encodeReferences(const std::vector<Recording>& recordings);
// Empty when the bytes do not hold a recording of every case of the table.
std::vector<Recording> decodeReferences(std::string_view bytes);

}  // namespace difference_bar
