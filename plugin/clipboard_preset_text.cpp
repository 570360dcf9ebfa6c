/*
 * Turns a parameter set, its pickup positions and a name into one line of text and back. Building
 * serialises the set to a fixed-size blob, replaces characters in the name that would break the
 * quoting and writes the blob as hex. Reading finds the attributes by plain text search, not with
 * an XML parser, then decodes the hex and hands the blob to the deserialiser. The functions share
 * no changing state.
 */
#include "plugin/clipboard_preset_text.h"

#include "plugin/preset_names.h"

#include <array>
#include <cstdint>

namespace brunmoor::plugin {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Returns 0 to 15, or -1 for a character that is no hex digit. Lower case is accepted although the
// builder writes upper case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string buildClipboardPresetText(std::string_view displayName, const dsp::BrunmoorParams& params,
                                     double pickXL, double pickYL, double pickXR, double pickYR) {
    dsp::ParamBlob blob{};
    dsp::serializeParamsToBuffer(params, pickXL, pickYL, pickXR, pickYR, blob.data(), blob.size());

    if (displayName.ends_with(" *")) displayName.remove_suffix(2);
    std::string name(displayName);
    for (char& c : name)
        if (c == '\r' || c == '\n' || c == '"' || c == '<' || c == '>') c = ' ';
    // A name ending in "=" would form `data="` with the closing quote (for a
    // name such as "my data="), and the reader would take that as the data.
    if (!name.empty() && name.back() == '=') name.back() = ' ';

    std::string text = "<OrvalisPreset v=\"1.0\" name=\"";
    // The 12 covers the 11 characters still to come besides name and digits: 8 that close the name
    // and open the data, and 3 that end the tag.
    text.reserve(text.size() + name.size() + kClipboardHexDigits + 12);
    text += name;
    text += "\" data=\"";
    for (std::uint8_t b : blob) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 0x0F];
    }
    text += "\"/>";
    return text;
}

std::string extractClipboardAttribute(std::string_view text, std::string_view key) {
    const std::string opener = std::string(key) + "=\"";
    const std::size_t at = text.find(opener);
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + opener.size();
    const std::size_t close = text.find('"', start);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(start, close - start));
}

bool parseClipboardPresetText(std::string_view text, ClipboardPreset& out) {
    try {
        if (text.empty() || text.size() > kClipboardTextMaxBytes) return false;
        if (text.find(kClipboardTagWord) == std::string_view::npos) return false;

        const std::string hex = extractClipboardAttribute(text, "data");
        // The exact length keeps index 2 * i + 1 inside the string for every blob byte.
        if (hex.size() != kClipboardHexDigits) return false;
        dsp::ParamBlob blob{};
        for (std::size_t i = 0; i < blob.size(); ++i) {
            const int hi = hexValue(hex[2 * i]);
            const int lo = hexValue(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            // '3' and 'F' give 3 << 4 | 15, which is 63.
            blob[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }

        // A separate result is filled first, so out is assigned only once every step has
        // succeeded.
        ClipboardPreset read;
        if (!dsp::deserializeParamsFromBuffer(blob.data(), blob.size(), read.params, read.pickXL, read.pickYL,
                                              read.pickXR, read.pickYR))
            return false;
        read.name = sanitizePresetText(extractClipboardAttribute(text, "name"), kClipboardNameMaxBytes);
        // This also covers text without a name attribute.
        if (read.name.empty()) read.name = kImportedClipboardPresetName;
        out = std::move(read);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::plugin
