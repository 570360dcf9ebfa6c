#pragma once
// Four parallel lanes of 160 first-order all-pass stages (80 second-order
// sections each) that smear a click into the falling chirp of a spring.
// The lanes sit side by side so one four-float vector step updates one
// section of every lane.

namespace brunmoor::dsp {

class QuadDispersiveChirpChain160 {
public:
    static constexpr int kSections = 80;
    static constexpr int kLanes = 4;
    static constexpr double kLaneDetune[kLanes] = {1.0, 0.938, 1.072, 0.892};

    // Derives the section coefficients from four first-order coefficients
    // (each limited to -0.992..0.95). The states are left as they are. With a
    // step ratio of 2 or 4 the chain runs at that fraction of the rate the
    // coefficients were fitted for: each stage's pole -a moves to (-a)^ratio,
    // where one long step lands (for the negative coefficients the fit gives).
    void configureSections(const double coeff[4], int stepRatio = 1);

    // Clears the section states.
    void clear();

    // One sample: io holds the four lane inputs and receives the outputs.
    void processSample(float io[kLanes]);
    // The same with fused multiply-adds, which halves the latency of the
    // chain from one section to the next. Only where cpuHasAvx2Fma() holds.
    void processSampleFma(float io[kLanes]);
    // N (1, 2 or 4) consecutive samples, oldest first: the same as N calls of
    // processSample (or processSampleFma), with their work overlapped.
    template <int N>
    void processSamples(float (&io)[N][kLanes]);
    template <int N>
    void processSamplesFma(float (&io)[N][kLanes]);

    // Section k, lane l coefficients: b0 = product, b1 = sum of the two
    // first-order coefficients.
    float b0(int k, int l) const { return b0_[k][l]; }
    float b1(int k, int l) const { return b1_[k][l]; }

private:
    alignas(64) float b0_[kSections][kLanes] = {};
    alignas(64) float b1_[kSections][kLanes] = {};
    alignas(64) float s1_[kSections][kLanes] = {};
    alignas(64) float s2_[kSections][kLanes] = {};
};

}  // namespace brunmoor::dsp
