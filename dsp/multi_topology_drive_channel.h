#pragma once
// Minimal stand-in; the full stage replaces this file.
// Preamp circuit (pentode, dual triode or diode bridge) into the output
// transformer, run at the oversampled rate. This stand-in passes the signal
// through and reports the circuits' rest values.

namespace brunmoor::dsp {

class MultiTopologyDriveChannel {
public:
    // fs is the oversampled rate.
    void prepare(double fs) noexcept { osRate_ = fs; }
    // Circuit 0, 1 or 2 also selects its core alloy; other values keep it.
    void selectCircuit(int circuit) noexcept { topology_ = circuit; }
    // Clears every circuit, filter and core state; coefficients stay.
    void reset() noexcept {}

    // One sample at the oversampled rate; x already carries the drive gain.
    double processOversampledSample(double x, double /*hScale*/) noexcept { return x; }

    // The diode bridge's chaotic modulation of a feedback sample (host rate).
    double stepChaosFeedback(double x, double /*amount*/, double /*dt*/) noexcept { return x; }

    // Read by the engine for its telemetry.
    int circuit() const noexcept { return topology_; }
    float lastNormH() const noexcept { return 0.0f; }     // core field, normalised
    float lastNormB() const noexcept { return 0.0f; }     // core flux, normalised
    double pentodeScreenVolts() const noexcept { return 136.0; }
    double triodeSupplyVolts() const noexcept { return 238.0; }
    double diodeBridgeVolts() const noexcept { return 0.0; }

private:
    double osRate_ = 192000.0;
    int topology_ = 1;
};

}  // namespace brunmoor::dsp
