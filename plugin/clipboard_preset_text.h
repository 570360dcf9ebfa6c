#pragma once
// The one-line text a preset is shared as through the clipboard:
//
//   <OrvalisPreset v="1.0" name="NAME" data="HEX"/>
//
// HEX is the 232-byte parameter blob (with the pickups) as 464 upper-case
// hexadecimal digits, high nibble first. The clipboard itself belongs to the
// editor; these functions only build and read the text.

#include "dsp/brunmoor_params.h"
#include "dsp/state/param_blob.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace brunmoor::plugin {

inline constexpr std::size_t kClipboardTextMaxBytes = 16384;
inline constexpr std::size_t kClipboardNameMaxBytes = 80;
inline constexpr std::size_t kClipboardHexDigits = 2 * dsp::kParamBlobSize;
inline constexpr std::string_view kClipboardTagWord = "OrvalisPreset";
inline constexpr std::string_view kImportedClipboardPresetName = "Imported Clipboard Preset";

struct ClipboardPreset {
    std::string name;
    dsp::BrunmoorParams params{};
    double pickXL = dsp::kDefaultPickXL;
    double pickYL = dsp::kDefaultPickYL;
    double pickXR = dsp::kDefaultPickXR;
    double pickYR = dsp::kDefaultPickYR;
};

// The text for a set. `displayName` loses one trailing " *"; carriage
// returns, line feeds, double quotes, "<" and ">" become spaces, and so does
// a final "=" (it would make the text unreadable).
std::string buildClipboardPresetText(std::string_view displayName, const dsp::BrunmoorParams& params,
                                     double pickXL, double pickYL, double pickXR, double pickYR);

// The value of the first `key="..."` anywhere in the text, up to the next
// double quote; empty when the key or the closing quote is missing. No
// entities are decoded.
std::string extractClipboardAttribute(std::string_view text, std::string_view key);

// Reads untrusted text. Refused (false, `out` unchanged): a length outside
// 1..16,384 bytes, no "OrvalisPreset" anywhere, a data attribute that is not
// exactly 464 hex digits (either case), or a blob the reader rejects. The
// name is repaired (control bytes to spaces, invalid UTF-8 to U+FFFD) and cut
// to 80 bytes on a character boundary; empty becomes "Imported Clipboard
// Preset". Attribute order and surrounding text do not matter.
bool parseClipboardPresetText(std::string_view text, ClipboardPreset& out);

}  // namespace brunmoor::plugin
