#pragma once
// Minimal stand-in; the full stage replaces this file.
// Modal spring/plate resonator of 1,024 modes. This stand-in keeps the
// configuration the engine writes and produces silence.

namespace brunmoor::dsp {

// Values of BrunmoorParams::topology: 1 selects the spring, anything else the plate.
enum class TankTopology : int { PureCircuit = 0, Spring = 1, Plate = 2 };

template <class T>
class MechanicalResonatorTankT {
public:
    static constexpr int kModeCount = 1024;

    explicit MechanicalResonatorTankT(double sampleRate) { prepare(sampleRate); }

    // Rate, fitted references, chirp chain, modes, then a cleared state.
    void prepare(double sampleRate) {
        fs_ = sampleRate;
        dt_ = 1.0 / sampleRate;
        configureTopology(static_cast<TankTopology>(topology_), decayScale_, false);
        clearState();
    }
    // Clears the running state (modes, tension, strike, bow, delay lines).
    void clearState() noexcept {
        for (int k = 0; k < kModeCount; ++k) {
            q_[k] = T(0);
            p_[k] = T(0);
        }
    }

    void configureTopology(TankTopology topology, double decaySeconds, bool zeroDamping) {
        topology_ = static_cast<int>(topology);
        decayScale_ = decaySeconds < 0.25 ? 0.25 : (decaySeconds > 12.0 ? 12.0 : decaySeconds);
        zeroDamping_ = zeroDamping;
    }
    void updateSpatialCoupling() noexcept {}
    void updateDecayAndTilt(double decaySeconds, double tilt) noexcept {
        decayScale_ = decaySeconds;
        hfDampingTilt_ = tilt;
        refreshPrecomputedDiagonal();
    }
    void refreshPrecomputedDiagonal() noexcept {}

    void processSampleMidSide(double /*mid*/, double /*side*/, double /*tension*/, double& outL,
                              double& outR) noexcept {
        outL = 0.0;
        outR = 0.0;
    }

    // The wave-field picture: 256 values.
    void sampleWaveFieldGrid256(float* out) const noexcept {
        for (int i = 0; i < 256; ++i) out[i] = 0.0f;
    }

    double fs_ = 48000.0;
    double dt_ = 1.0 / 48000.0;
    int topology_ = 2;
    double decayScale_ = 2.8;
    double hfDampingTilt_ = 0.0;
    bool zeroDamping_ = false;
    bool magneticFreeze_ = false;
    T omega2_[kModeCount] = {};
    T q_[kModeCount] = {};
    T p_[kModeCount] = {};
    double pickXL_ = 0.68;
    double pickYL_ = 0.34;
    double pickXR_ = 0.32;
    double pickYR_ = 0.71;
};

}  // namespace brunmoor::dsp
