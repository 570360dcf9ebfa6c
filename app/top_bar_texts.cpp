/*
 * Builds the user-visible strings for saving and exporting, in Korean or English by flag, plus the
 * file names those actions start from. The functions share no state and can be called in any
 * order; the two "saved" messages format their durations through one helper. The last function
 * draws the random bit that decides which blind-test option carries the effect.
 */
#include "app/top_bar_texts.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "app/studio_stems.h"

namespace brunmoor::app {

namespace {

// One decimal, independent of the process locale.
std::string oneDecimal(double value) {
    // NaN and infinity would print as words, so they are shown as 0.0.
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string takeSavedText(std::string_view fileName, double seconds, bool korean) {
    // An empty name gets a generic one, so the quotes in the message are never empty.
    const std::string name = fileName.empty() ? std::string("Take.wav") : std::string(fileName);
    if (korean) {
        return "✓ 실시간 녹음 WAV 저장 완료: '" + name + "' (24-bit Stereo, " + oneDecimal(seconds) + "초)";
    }
    return "✓ Saved Live Recording: '" + name + "' (24-bit Stereo WAV, " + oneDecimal(seconds) + "s)";
}

std::string exportedText(std::string_view fileName, double seconds, bool korean) {
    const std::string name = fileName.empty() ? std::string("Export.wav") : std::string(fileName);
    if (korean) {
        return "✓ 고속 WAV 변환 저장 완료: '" + name + "' (24-bit Stereo, 잔향 꼬리 포함 " + oneDecimal(seconds) +
               "초)";
    }
    return "✓ Exported Processed 24-Bit WAV: '" + name + "' (" + oneDecimal(seconds) + "s incl. reverb tail)";
}

std::string exportProgressText(double share, bool korean) {
    // The finite check comes first because std::clamp passes NaN through, and converting NaN to
    // int is undefined.
    const double clamped = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    // The cast truncates, so 0.999 shows 99% and 100% appears only at a full share.
    const int percent = static_cast<int>(clamped * 100.0);
    char buf[8];
    const auto r = std::to_chars(buf, buf + sizeof buf, percent);
    const std::string digits(buf, r.ptr);
    return korean ? "처리된 WAV 내보내는 중… " + digits + "%" : "Exporting processed WAV… " + digits + "%";
}

std::string forceWavExtension(const std::string& path) {
    std::filesystem::path p(path);
    const std::string ext = p.extension().string();
    // Only these two spellings pass unchanged: "a.Wav" becomes "a.wav", "take" becomes "take.wav",
    // and "mix.v2" becomes "mix.wav", losing its "v2".
    if (ext == ".wav" || ext == ".WAV") {
        return path;
    }
    p.replace_extension(".wav");
    return p.string();
}

std::string exportDefaultName(int activeStemIdx, std::string_view customSlug) {
    std::string slug;
    if (activeStemIdx == kCustomFileStemIndex && !customSlug.empty()) {
        slug = customSlug;
    } else {
        // A loaded file without a slug also lands here, and the clamp keeps its out-of-range index
        // inside the table by picking the last built-in stem.
        slug = kStemExportSlugs[static_cast<std::size_t>(std::clamp(activeStemIdx, 0, kBuiltInStemCount - 1))];
    }
    return slug + "_ORVALIS.wav";
}

bool randomOptionXIsWet() noexcept {
    unsigned char byte = 0;
    if (::getrandom(&byte, 1, 0) != 1) {
        // The generator is always there on supported kernels; the time's
        // low bit is a fair stand-in should a call be interrupted.
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        byte = static_cast<unsigned char>(ts.tv_nsec);
    }
    return (byte & 1u) == 1u;
}

}  // namespace brunmoor::app
