#pragma once
// Status texts of the bar's actions (English and Korean) and the small rules
// around saving: default file names and the ".wav" extension.

#include <string>
#include <string_view>

#include "app/app_audio_texts.h"

namespace brunmoor::app {

inline constexpr BilingualText kIdleStatusAtStartText = {
    "Playing: [Studio Lead Vocal] • [REC WAV] Live Tape Recorder • [Export WAV] 1s File Bounce • Drag WAV/MP3 here!",
    "재생 중: [스튜디오 보컬] • 상단 [REC WAV] 실시간 연주 녹음 • [Export WAV] 1초 파일 변환 • WAV/MP3 드래그 지원",
};
inline constexpr BilingualText kIdleStatusAfterLanguageText = {
    "Playing Studio Stem • [REC WAV] Live Tape Recorder • [Export WAV] 1s File Bounce • Drag WAV/MP3 here!",
    "재생 중: 스튜디오 샘플 • 상단 [REC WAV] 실시간 연주 녹음 • [Export WAV] 1초 파일 변환 • WAV/MP3 드래그 지원",
};
inline constexpr BilingualText kPausedText = {
    "⏹ Stem paused — Play the Dudedavu Tank directly with your mouse & record via [⏺ REC WAV]!",
    "⏹ 샘플 일시정지 — 마우스로 두데다부 탱크를 직접 연주하고 [⏺ REC WAV]로 녹음할 수 있습니다!",
};
inline constexpr BilingualText kResumedText = {
    "▶ Studio Stem playback resumed.",
    "▶ 샘플 재생을 다시 시작했습니다.",
};
inline constexpr BilingualText kBlindOnText = {
    "🎲 BLIND DRY/WET TEST ON: Opt X & Opt Y randomized (LUFS Matched) — compare X vs Y, click [Reveal X/Y], or "
    "click [Blind ON] again to exit!",
    "🎲 블라인드 원음/이펙트 비교 ON: Opt X와 Opt Y에 원음(Dry)과 ORVALIS가 무작위 배정되었습니다 — 클릭해 비교 후 "
    "[Reveal X/Y]로 확인! (재클릭 시 종료)",
};
inline constexpr BilingualText kBlindOffText = {
    "✓ Exited Blind Test — Returned to normal ORVALIS studio output.",
    "✓ 블라인드 테스트 종료 — 일반 스튜디오 출력(ORVALIS 활성) 모드로 복귀했습니다.",
};
inline constexpr BilingualText kListeningXText = {
    "🎧 Listening to [Opt X] — compare with [Opt Y], then click [Reveal X/Y] to unveil.",
    "🎧 현재 [Opt X] 청음 중 — [Opt Y]와 번갈아 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요.",
};
inline constexpr BilingualText kListeningYText = {
    "🎧 Listening to [Opt Y] — compare with [Opt X], then click [Reveal X/Y] to unveil.",
    "🎧 현재 [Opt Y] 청음 중 — [Opt X]와 번갈아 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요.",
};
inline constexpr BilingualText kRevealXWetText = {
    "👁 REVEALED: [Opt X = ORVALIS ON]  |  [Opt Y = Original Dry]",
    "👁 정답 공개: [Opt X = ORVALIS 이펙트 ON]  |  [Opt Y = 원본 Dry]",
};
inline constexpr BilingualText kRevealXDryText = {
    "👁 REVEALED: [Opt X = Original Dry]  |  [Opt Y = ORVALIS ON]",
    "👁 정답 공개: [Opt X = 원본 Dry]  |  [Opt Y = ORVALIS 이펙트 ON]",
};
inline constexpr BilingualText kBlindHintText = {
    "💡 Click [🎲 Blind A/B] first to start a randomized Dry vs. ORVALIS blind listening test!",
    "💡 먼저 좌측 [🎲 Blind A/B] 버튼을 눌러 무작위 원음/이펙트 블라인드 비교 모드를 시작해 주세요!",
};
inline constexpr BilingualText kLiveInputOffText = {
    "🎙 Live Input OFF — Returned to Studio Stem playback.",
    "🎙 실시간 입력 종료 — 내장 스튜디오 샘플 재생 모드로 복귀했습니다.",
};
inline constexpr BilingualText kNoFramesText = {
    "✕ No audio frames were captured.",
    "✕ 녹음된 오디오 샘플이 없습니다.",
};
inline constexpr BilingualText kRecordingText = {
    "⏺ RECORDING LIVE... Tweak knobs or play the Dudedavu Tank live. Click [⏹ 00:xx] again to save 24-bit WAV!",
    "⏺ 실시간 녹음 중... 노브 조작·탱크 마우스 연주·Crash/Freeze 소리가 그대로 녹음됩니다. [⏹ 00:xx] 클릭 시 WAV로 "
    "저장!",
};
inline constexpr BilingualText kRecordStartFailedText = {
    "✕ Not enough memory to record a take.",
    "✕ 메모리가 부족하여 녹음을 시작할 수 없습니다.",
};
inline constexpr BilingualText kTakeWriteFailedText = {
    "✕ Failed to write WAV file — check destination folder permissions.",
    "✕ WAV 파일 저장에 실패했습니다. 폴더 쓰기 권한을 확인해 주세요.",
};
inline constexpr BilingualText kExportFailedText = {
    "✕ Failed to export WAV — check destination folder permissions.",
    "✕ WAV 변환 저장에 실패했습니다. 폴더 쓰기 권한을 확인해 주세요.",
};
inline constexpr BilingualText kNoDialogText = {
    "✕ No file dialog available (install zenity).",
    "✕ 파일 대화 상자를 열 수 없습니다 (zenity를 설치해 주세요).",
};

inline constexpr const char* kLiveTakeDefaultName = "ORVALIS_Live_Take.wav";

// "✓ Saved Live Recording: '<name>' (24-bit Stereo WAV, 12.3s)".
std::string takeSavedText(std::string_view fileName, double seconds, bool korean);
// "✓ Exported Processed 24-Bit WAV: '<name>' (12.3s incl. reverb tail)".
std::string exportedText(std::string_view fileName, double seconds, bool korean);
// "Exporting processed WAV… 40%".
std::string exportProgressText(double share, bool korean);

// The path with ".wav" in place of any extension other than ".wav"/".WAV".
std::string forceWavExtension(const std::string& path);

// "<slug>_ORVALIS.wav": the loaded file's slug when a file is active and its
// slug is known, else the built-in stem's (index clamped to 0..5).
std::string exportDefaultName(int activeStemIdx, std::string_view customSlug);

// A uniformly random choice from the system generator: is option X the
// processed signal?
bool randomOptionXIsWet() noexcept;

}  // namespace brunmoor::app
