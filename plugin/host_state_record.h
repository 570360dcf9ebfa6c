#pragma once
// The host-state record: the binary state a host keeps inside its project.
// The current layout is 480 bytes; four older layouts (448, 212, 156 and 144
// bytes) are still read. A record is recognised by its length.
//
// These functions only turn bytes into a HostStateRecord and back; applying a
// record to an instance is the instance's job.

#include "dsp/brunmoor_params.h"
#include "dsp/tank/pickup_defaults.h"

#include <cstddef>
#include <cstdint>

namespace brunmoor::plugin {

inline constexpr std::size_t kHostStateRecordSize = 480;
inline constexpr std::size_t kHostStateRecordSizeV5 = 448;
inline constexpr std::size_t kHostStateRecordSizeV4 = 212;
inline constexpr std::size_t kHostStateRecordSizeLegacy = 156;
inline constexpr std::size_t kHostStateBareBlobMin = 144;

inline constexpr int kHostStatePresetMax = 71;
inline constexpr float kHostStateScaleMin = 0.75f;
inline constexpr float kHostStateScaleMax = 2.0f;

// Which layout a record was read from. The layouts differ in what they hold:
//   Current480, V5_448: everything below;
//   V4_212:             current set, pickups, bypass, preset index, scale;
//   Legacy156:          current set, pickups, bypass, preset index;
//   BareBlob:           current set and pickups only.
enum class HostStateLayout { Current480, V5_448, V4_212, Legacy156, BareBlob };

struct HostStateRecord {
    dsp::BrunmoorParams current;
    double pickXL = dsp::kDefaultPickXL;
    double pickYL = dsp::kDefaultPickYL;
    double pickXR = dsp::kDefaultPickXR;
    double pickYR = dsp::kDefaultPickYR;
    bool bypass = false;
    bool mixLocked = false;
    bool activeSlotB = false;
    int presetIndex = 0;
    float uiScale = 1.0f;
    // The A/B slot that is not active. When reading, hasInactiveSlot tells
    // whether the record held one and its blob was accepted.
    bool hasInactiveSlot = false;
    dsp::BrunmoorParams inactiveSlot;
    HostStateLayout layout = HostStateLayout::Current480;

    bool holdsPresetIndex() const { return layout != HostStateLayout::BareBlob; }
    bool holdsScale() const { return holdsPresetIndex() && layout != HostStateLayout::Legacy156; }
    bool holdsSwitches() const {
        return layout == HostStateLayout::Current480 || layout == HostStateLayout::V5_448;
    }
};

// Preset index limited to 0..71.
int clampHostStatePreset(int index);
// Editor scale: 1.0 when not finite, else limited to 0.75..2.0.
float sanitizeHostStateScale(float scale);

// Writes the 480-byte layout of `r` (its `layout` and `hasInactiveSlot` are
// ignored; preset index and scale are limited as above) into out[0..480) and
// returns 480; returns 0 and writes nothing when out is null or cap < 480.
std::size_t serializeHostStateRecord(const HostStateRecord& r, std::uint8_t* out,
                                     std::size_t cap);

// Reads untrusted bytes. The starting layout is chosen by length (480 or
// more, 448.., 212.., 156.., 144..); a layout whose checksum or current-set
// blob is rejected falls through to the next smaller one, down to reading the
// whole input as a bare parameter blob. Only data[0..len) is read. Returns
// false and leaves `out` untouched when nothing is accepted; on true every
// field of `out` is filled (fields the layout lacks hold their defaults) and
// the preset index and scale are limited.
bool parseHostStateRecord(const std::uint8_t* data, std::size_t len, HostStateRecord& out);

}  // namespace brunmoor::plugin
