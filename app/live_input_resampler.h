#pragma once
// Brings live input from the input device's rate to the engine's rate and
// queues it in the live-input ring, on the input device's thread.
//
// One stateful linear interpolator for the whole stream: the read position
// and the previous buffer's last frame carry over, so buffers of any length
// join without a seam and the long-run output rate is exactly
// input rate x engine rate / input rate. Output goes to the ring in pieces of
// at most kPieceFrames from two stack buffers (no allocation).
//
// Two device clocks never run at exactly their nominal rates, so the ring's
// fill would creep up (or down) forever. After a short settling time the fill
// is held at the level it settled to: when its running average leaves a
// band around that level, one output frame is dropped or repeated.

#include <cstddef>
#include <cstdint>

#include "app/live_input_ring_buffer.h"

namespace brunmoor::app {

class LiveInputResampler {
public:
    static constexpr std::size_t kPieceFrames = 2048;
    // The fill target is the mean fill between these two input times.
    static constexpr double kIgnoreSeconds = 0.5;
    static constexpr double kSettleSeconds = 2.0;
    // Half width of the band around the target, in frames.
    static constexpr double kFillBand = 64.0;

    // Main thread, before the input stream starts. Rates below 8 kHz count
    // as 8 kHz for the engine.
    void configure(double inputRate, double engineRate) noexcept;

    // Input thread: converts n frames (right may equal left or be null) and
    // pushes them; returns the frames the ring accepted.
    std::size_t processInto(LiveInputRingBuffer& ring, const float* left, const float* right,
                            std::size_t n) noexcept;

    double ratio() const noexcept { return ratio_; }
    bool fillHeld() const noexcept { return targetSet_; }
    double targetFill() const noexcept { return targetFill_; }
    std::uint64_t droppedFrames() const noexcept { return dropped_; }
    std::uint64_t repeatedFrames() const noexcept { return repeated_; }

private:
    // +1 repeat a frame, -1 drop one, 0 neither, from the ring's current fill.
    int driftCorrection(const LiveInputRingBuffer& ring, std::size_t inputFrames) noexcept;

    double ratio_ = 1.0;        // input frames per output frame
    double inputRate_ = 48000.0;
    double pos_ = 0.0;          // next output position, in input frames from this buffer's start
    float lastL_ = 0.0f;        // the previous buffer's last frame (position -1)
    float lastR_ = 0.0f;
    double fillAverage_ = 0.0;
    double settledInput_ = 0.0; // input frames seen while settling
    double settleSum_ = 0.0;
    double settleCount_ = 0.0;
    double targetFill_ = 0.0;
    bool targetSet_ = false;
    std::uint64_t dropped_ = 0;
    std::uint64_t repeated_ = 0;
};

}  // namespace brunmoor::app
