#pragma once
// The effect's 30 host parameters: one constant table read by the instance,
// the editor and the host adapter, the plain <-> normalised mapping, the
// choice labels of the stepped parameters and the value text conversions.
// Every function here is pure, allocation-free and locale-independent.

#include <array>
#include <cstddef>
#include <cstdint>

namespace brunmoor::plugin {

inline constexpr unsigned kNumParams = 30;

// Parameter ids (also the host's parameter ids and indices into the table).
namespace param {
inline constexpr unsigned kRoutingMode = 0;
inline constexpr unsigned kCircuit = 1;
inline constexpr unsigned kDrive = 2;
inline constexpr unsigned kIron = 3;
inline constexpr unsigned kShimmer = 4;
inline constexpr unsigned kDecay = 5;
inline constexpr unsigned kCutoff = 6;
inline constexpr unsigned kResonance = 7;
inline constexpr unsigned kMorph = 8;
inline constexpr unsigned kFeedback = 9;
inline constexpr unsigned kLowCut = 10;
inline constexpr unsigned kMix = 11;
inline constexpr unsigned kLevelMatch = 12;
inline constexpr unsigned kZeroLatency = 13;
inline constexpr unsigned kBypass = 14;
inline constexpr unsigned kEnvAttack = 15;
inline constexpr unsigned kEnvRelease = 16;
inline constexpr unsigned kEnvDepth = 17;
inline constexpr unsigned kEnvTarget = 18;
inline constexpr unsigned kLfoRate = 19;
inline constexpr unsigned kLfoShape = 20;
inline constexpr unsigned kLfoDepth = 21;
inline constexpr unsigned kLfoTarget = 22;
inline constexpr unsigned kPreDelay = 23;
inline constexpr unsigned kPreDelaySync = 24;
inline constexpr unsigned kWidth = 25;
inline constexpr unsigned kFreeze = 26;
inline constexpr unsigned kSpringCrash = 27;
inline constexpr unsigned kTailBrightness = 28;
inline constexpr unsigned kOutputTrim = 29;
}  // namespace param

// One row of the table. Rows are written with designated initialisers; a
// field a row leaves out takes the default given here.
struct ParamMeta {
    std::uint32_t id = 0;
    const char* name = "";
    const char* shortName = "";
    const char* group = "";
    const char* unit = "";  // may be empty, never null
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;  // the values of factory preset 0
    int stepCount = 0;          // 0 = continuous; else values min, min + 1, ..., min + stepCount
    bool isBypass = false;      // the host's bypass switch
    double skew = 1.0;          // exponent of the normalised mapping of a continuous row
    double engineScale = 1.0;   // engine value = plain value x engineScale (percent rows: 0.01)
    const char* tooltip = "";
};

using ParamTable = std::array<ParamMeta, kNumParams>;

// The static table, indexed by id.
const ParamTable& getParameterMetadata();

// A non-finite value becomes the row's default; a finite one is clamped to
// the range and, for a stepped row, rounded half away from zero.
double sanitizePlainValue(const ParamMeta& row, double plain);

// Normalised 0..1 -> plain. A non-finite or negative n counts as 0, above 1 as 1.
double normalizedToPlain(const ParamMeta& row, double normalized);

// Plain -> normalised 0..1 (the plain value is sanitised first).
double plainToNormalized(const ParamMeta& row, double plain);

// Label of a stepped value, or nullptr for an id without labels. The value is
// limited to 0..(largest label index).
const char* enumChoiceString(unsigned id, int value);

// Writes the display text of a plain value into buf (always terminated,
// cut to size - 1 bytes). Leaves an empty text for an id above 29.
void formatPlainValueText(unsigned id, double plain, char* buf, std::size_t size);

// Reads a typed value. True with `plain` set when the text was understood;
// false leaves `plain` untouched.
bool parseTextToPlain(unsigned id, const char* text, double& plain);

}  // namespace brunmoor::plugin
