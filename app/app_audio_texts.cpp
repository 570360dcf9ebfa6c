/*
 * Assembles the bar strings that carry a loaded file's name, piece by piece around fixed wording;
 * the Korean branch leaves `title` unused, since its text names no button to click for the return.
 */
#include "app/app_audio_texts.h"

namespace brunmoor::app {

std::string customFileTitle(std::string_view slug) {
    std::string s = "🎵 ";
    s += slug;
    return s;
}

std::string fileLoadedText(std::string_view fileName, std::string_view title, bool korean) {
    std::string s;
    if (korean) {
        s = "✓ '";
        s += fileName;
        s += "' 로드 완료 — 내장 샘플과 1클릭 비교 가능 (다시 클릭 시 다른 파일 열기) • [💾 Export WAV] 지원";
    } else {
        s = "✓ Loaded '";
        s += fileName;
        s += "' — Switch stems anytime & click [";
        s += title;
        s += "] to return (click again while active to pick a new file)!";
    }
    return s;
}

}  // namespace brunmoor::app
