#pragma once
// Minimal stand-in; the full stage replaces this file.
// Envelope follower on the raw stereo input; output 0..1. This stand-in
// reports no envelope.

namespace brunmoor::dsp {

class AudioEnvelopeFollower {
public:
    // Set-up for a rate (coefficients for 12 ms / 180 ms, envelopes 0).
    void prepare(double /*sampleRate*/) noexcept { reset(); }
    // Attack and release in ms, already clamped by the caller.
    void updateTimes(double /*attackMs*/, double /*releaseMs*/) noexcept {}
    void reset() noexcept {}
    // One step on the two input samples; returns the shaped envelope.
    double process(double /*xL*/, double /*xR*/) noexcept { return 0.0; }
    double value() const noexcept { return 0.0; }
};

}  // namespace brunmoor::dsp
