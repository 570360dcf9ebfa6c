/*
 * Produces the stereo signal to play from a bundled stem, a chosen file or a synthetic pluck. Both
 * file routes meet in decodeToStereoRate, which decodes and then passes each channel through
 * resampleToRate. loadBuiltInStudioStem records in BuiltInStemOrigin how its signal arose, and
 * builtInStemAtRate reads that record later to reach a new rate without interpolating twice.
 */
#include "app/studio_stems.h"

#include "platform/audio/audio_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

namespace brunmoor::app {

namespace {

// Rates closer than this count as equal: resampleToRate copies.
constexpr double kSameRateHz = 1.0;

}  // namespace

// The position is the stem index, so the four tables here must keep one order. These names carry
// no extension; loadBuiltInStudioStem adds it.
const std::array<const char*, kBuiltInStemCount> kBundledStemFilenames = {
    "01_vocal_dry", "02_drums_dry", "03_guitar_dry", "04_keys_dry", "05_bass_dry", "06_mixbus_dry"};

const std::array<const char*, kBuiltInStemCount> kStemExportSlugs = {"Vocal", "Drums",  "Guitar",
                                                                     "Keys",  "Bass",   "MixBus"};

const std::array<const char*, kBuiltInStemCount> kStemDescsEn = {
    "🎤 Solo Studio Lead Vocal — Try 'Vocal Plate' presets or Wet Ducking!",
    "🥁 Studio Acoustic Drum Kit — Try Spring Crash or Tight Snare Plate!",
    "🎸 Clean Electric Guitar — Try Vintage Coiled Spring or Shimmer Plate!",
    "🎹 Polyphonic Studio Keys & Synth — Try Plate Shimmer or ❄ Freeze!",
    "🎸 Studio Electric Bass Groove — Try Pure Analog Drive & Transformer Iron!",
    "🎚 Full-Band Stereo 2-Bus Mix — Try Pure Analog Drive Mode for Mix Glue!",
};

const std::array<const char*, kBuiltInStemCount> kStemDescsKo = {
    "🎤 스튜디오 리드 보컬 — 보컬 플레이트 프리셋이나 Wet Duck(자동 더킹)을 테스트해 보세요!",
    "🥁 어쿠스틱 드럼 킷 — ⚡ CRASH 스프링 타격이나 타이트한 스네어 플레이트에 제격입니다!",
    "🎸 클린 일렉트릭 기타 — 빈티지 코일 스프링(Mode A1)이나 쉬머 플레이트를 걸어보세요!",
    "🎹 폴리포닉 건반 & 신스 — 하모닉 쉬머 또는 ❄ FREEZE 무한 패드를 테스트해 보세요!",
    "🎸 일렉트릭 베이스 그루브 — Mode B 순수 진공관 드라이브 & 트랜스포머 저역 밀도를 확인하세요!",
    "🎚 풀밴드 2-Bus 마스터링 스템 — Mode B 순수 아날로그 회로로 믹스 글루감을 비교해 보세요!",
};

std::vector<std::filesystem::path> builtInStemFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // The link gives the program's location whatever the working directory: /opt/x/bin/app yields
    // /opt/x/bin/Stems first. If it cannot be read, only the relative folder is left.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
        const std::filesystem::path dir = exe.parent_path();
        folders.push_back(dir / "Stems");
        folders.push_back(dir.parent_path() / "share" / "orvalis" / "Stems");
    }
    folders.push_back(std::filesystem::path("app") / "stems");
    return folders;
}

StereoSignal synthesizePluckStem(double sampleRate) {
    // Zero, negative, infinite and NaN rates fall back to 48,000 Hz, which gives 192,000 frames.
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) sampleRate = 48000.0;
    const auto n = static_cast<std::size_t>(kPluckSeconds * sampleRate);
    StereoSignal s;
    s.left.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double u = std::fmod(t, 0.5);
        // The last factor starts each pluck from silence and lets it peak near 0.28 after some 10
        // ms. Half a second holds 110 whole cycles of 220 Hz, so the sine is at zero at each
        // restart and the envelope's jump makes no click.
        const double envelope = 0.3 * std::exp(-6.0 * u) * (1.0 - std::exp(-400.0 * u));
        s.left[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * t) * envelope);
    }
    s.right = s.left;
    return s;
}

std::vector<float> resampleToRate(const std::vector<float>& in, double fileRate, double targetRate) {
    if (in.empty()) return {};
    // Returned before the 64-frame minimum applies: a shorter input at the same rate keeps its
    // length.
    if (std::fabs(fileRate - targetRate) < kSameRateHz) return in;
    const double ratio = fileRate / std::max(targetRate, kMinResampleTargetRate);
    const std::size_t frames = in.size();
    const auto count = std::max<std::size_t>(
        static_cast<std::size_t>(std::llround(static_cast<double>(frames) / ratio)), kMinResampledFrames);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // From 44,100 to 48,000 Hz the ratio is 0.91875, so output frame 100 reads position
        // 91.875: frame 91 plus 0.875 of the step to frame 92.
        const double p = ratio * static_cast<double>(i);
        // When the minimum raises the count, positions can run past the input. Both indexes then
        // stop at the last frame, their difference is 0 and that frame is held.
        const std::size_t i0 = std::min(static_cast<std::size_t>(p), frames - 1);
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        const float f = static_cast<float>(p - static_cast<double>(i0));
        out[i] = in[i0] + f * (in[i1] - in[i0]);
    }
    return out;
}

namespace {

// decodeAudioFileToStereoRate, telling the file's own rate.
bool decodeToStereoRate(const std::filesystem::path& path, double targetRate, StereoSignal& out,
                        double& fileRate) noexcept {
    try {
        platform::DecodedAudio decoded;
        if (platform::decodeAudioFile(path, decoded) != platform::DecodeStatus::Ok || decoded.frames() == 0)
            return false;
        // A file at 8 kHz or less is read at its own rate like any other.
        StereoSignal s;
        s.left = resampleToRate(decoded.left, decoded.sampleRate, targetRate);
        s.right = resampleToRate(decoded.right, decoded.sampleRate, targetRate);
        if (s.left.empty() || s.left.size() != s.right.size()) return false;
        // Assigned last, so a failure at any earlier point leaves out and fileRate as the caller
        // had them.
        out = std::move(s);
        fileRate = decoded.sampleRate;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool decodeAudioFileToStereoRate(const std::filesystem::path& path, double targetRate, StereoSignal& out) noexcept {
    double fileRate = 0.0;
    return decodeToStereoRate(path, targetRate, out, fileRate);
}

StereoSignal loadBuiltInStudioStem(int index, double sampleRate, const std::vector<std::filesystem::path>& folders,
                                   BuiltInStemOrigin* origin) noexcept {
    try {
        const int i = std::clamp(index, 0, kBuiltInStemCount - 1);
        // Filled in for the pluck first: the file rate of 0 stays if no folder yields a signal,
        // and builtInStemAtRate takes it as the sign to synthesise.
        if (origin != nullptr) *origin = BuiltInStemOrigin{i, 0.0, sampleRate};
        const std::string file = std::string(kBundledStemFilenames[static_cast<std::size_t>(i)]) + ".m4a";
        for (const auto& folder : folders) {
            StereoSignal s;
            double fileRate = 0.0;
            if (decodeToStereoRate(folder / file, sampleRate, s, fileRate)) {
                if (origin != nullptr) origin->fileRate = fileRate;
                return s;
            }
        }
        return synthesizePluckStem(sampleRate);
    } catch (...) {
        return {};
    }
}

StereoSignal builtInStemAtRate(const std::vector<float>& left, const std::vector<float>& right,
                               const BuiltInStemOrigin& origin, double targetRate,
                               const std::vector<std::filesystem::path>& folders) noexcept {
    try {
        if (origin.fileRate <= 0.0) return synthesizePluckStem(targetRate);
        // Holds when loading copied the file's samples. A 44,100 Hz file held at 44,100 can go to
        // 48,000 from memory; once held at 48,000, it is decoded again for 96,000.
        if (std::fabs(origin.fileRate - origin.sampleRate) < kSameRateHz && !left.empty() &&
            left.size() == right.size()) {
            StereoSignal s;
            s.left = resampleToRate(left, origin.fileRate, targetRate);
            s.right = resampleToRate(right, origin.fileRate, targetRate);
            return s;
        }
        return loadBuiltInStudioStem(origin.index, targetRate, folders);
    } catch (...) {
        return {};
    }
}

std::string audioFileSlug(const std::filesystem::path& path) {
    // Only the last extension goes: take.final.wav gives take.final. A bare .wav stays whole,
    // since a leading dot starts no extension.
    const std::string stem = path.stem().string();
    return stem.empty() ? "Audio" : stem;
}

}  // namespace brunmoor::app
