#pragma once
// Status texts of the application's audio side (stems, audio files, live
// input), in English and Korean. The bar shows the Korean text when the
// process-wide interface language is Korean, the English one otherwise.

#include <string>
#include <string_view>

namespace brunmoor::app {

struct BilingualText {
    const char* en;
    const char* ko;
    const char* pick(bool korean) const noexcept { return korean ? ko : en; }
};

inline constexpr BilingualText kDecodeFailureText = {
    "✕ Could not decode audio file (Supported: WAV, AIFF, M4A, MP3, FLAC, CAF).",
    "✕ 오디오 파일을 읽을 수 없습니다 (지원 포맷: WAV, AIFF, M4A, MP3, FLAC, CAF).",
};

inline constexpr BilingualText kLiveInputOnText = {
    "🎙 LIVE INPUT ON (0 ms Live Mode engaged — use headphones or an audio interface to avoid speaker feedback!)",
    "🎙 실시간 마이크/악기 입력 ON (0ms 라이브 모드 자동 적용 — 스피커 하울링 방지를 위해 헤드폰 사용을 권장합니다!)",
};

inline constexpr BilingualText kNoLiveInputText = {
    "✕ No active microphone or audio interface input found.",
    "✕ 연결된 마이크 또는 오디오 인터페이스 입력 채널을 찾을 수 없습니다.",
};

inline constexpr BilingualText kNoAudioOutputText = {
    "✕ No audio output device found — running silently.",
    "✕ 오디오 출력 장치를 찾을 수 없습니다 — 소리 없이 실행 중입니다.",
};

inline constexpr const char* kOpenPanelMessage =
    "Select any Dry Studio Stem (WAV, AIFF, M4A, MP3, FLAC, CAF) — or drag & drop audio onto the top bar";
inline constexpr const char* kSavePanelTitle = "Save 24-Bit Stereo Studio WAV";
inline constexpr const char* kDefaultSaveName = "ORVALIS_Output.wav";

// "🎵 <slug>": the bar's title for a loaded file.
std::string customFileTitle(std::string_view slug);
// The text after a file loaded: its file name (extension included) and, in
// English, the bar title that returns to it.
std::string fileLoadedText(std::string_view fileName, std::string_view title, bool korean);

}  // namespace brunmoor::app
