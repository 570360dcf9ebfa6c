#pragma once

namespace brunmoor::dsp {

// Material of a transformer core (Jiles-Atherton parameters) and the corner
// and depth of the shelving filters around it.
struct MagneticCoreAlloySpec {
    double Ms = 350000.0;       // saturation magnetisation (field units)
    double a = 140.0;           // anhysteretic shape (field units)
    double alpha = 1.4e-4;      // inter-domain coupling
    double k = 180.0;           // pinning, width of the loop (field units)
    double c = 0.35;            // reversible share 0..1
    double cornerHz = 155.0;    // shelf corner (Hz)
    double shelfRatio = 18.0;   // how much less the highs drive the core
};

}  // namespace brunmoor::dsp
