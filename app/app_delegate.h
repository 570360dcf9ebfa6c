#pragma once
// The application's owner: the audio engine (effect instance, stem, live
// input, recorder, device streams), the editor, the top bar, the window and
// the file dialogs. It builds the window, keeps window, editor and bar sized
// together, and carries out the bar's actions. Main thread only.
//
// Windowed: construct with a run loop, buildWindowUI(false), setupAudioEngine(),
// run the loop, applicationWillTerminate(). Headless (no X connection):
// buildWindowUI(true); dialogs answer from staged paths and no timer runs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_audio_engine.h"
#include "app/top_bar_view.h"
#include "app/window_sizing.h"
#include "platform/window/file_dialogs.h"
#include "platform/window/run_loop.h"
#include "platform/window/view.h"

namespace brunmoor::ui {
class BrunmoorMacEditor;
}
namespace brunmoor::platform {
class X11Window;
}

namespace brunmoor::app {

inline constexpr const char* kWindowTitle =
    "ORVALIS Vantry — Standalone Analog Saturation, Physical Reverb & WAV Recorder";

class AppDelegate {
public:
    // loop: the application's loop (windowed); null for a headless run.
    AppDelegate(std::unique_ptr<AppAudioEngine> engine, platform::PollRunLoop* loop);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Builds bar and editor; unless headless also the window. False when the
    // window cannot be made (no display) or the editor is out of memory.
    bool buildWindowUI(bool headless);
    // Opens the audio device; without one the status line says so.
    void setupAudioEngine();
    // Stops the timer, live input and the device, and destroys the editor.
    void applicationWillTerminate();

    // The bar's action codes (TopBarAction); unknown codes do nothing.
    void performAction(int code);
    // A file to play: false (the old stem plays on) when it cannot be decoded.
    bool loadCustomAudioURL(const std::string& path);

    // The editor changed its own zoom: window and bar follow.
    void resizeStandaloneWindowForEditor(int width, int height, float scale);
    // The window manager changed the content size.
    void windowDidConfigure(int width, int height);
    // Picks up the UI language after the editor changed it.
    void uiLanguageChanged();

    OrvalisBlindEvaluatorBar* bar() const { return bar_; }
    ui::BrunmoorMacEditor* editor() const { return editor_; }
    platform::View* contentView() const { return root_.get(); }
    platform::X11Window* window() const { return window_.get(); }
    AppAudioEngine& engine() { return *engine_; }
    bool inProgrammaticResize() const { return inProgrammaticResize_; }
    // A processed export is running (it holds the main thread); any thread.
    bool isExporting() const { return exporting_.load(); }
    // Headless runs: the answer of the next open or save dialog.
    void stageDialogAnswer(platform::FileDialogRequest::Kind kind, std::string path);
    void quit();
    // The X display for the window ("" takes $DISPLAY); before buildWindowUI.
    void setDisplayName(std::string name) { displayName_ = std::move(name); }

    // ---- headless runs (session scripts) ----
    // Before buildWindowUI(true): the editor's clock becomes the media time,
    // advanced only by pumpAudioBlocksOffline, and the blind test draws its
    // assignment from `optionXIsWet` instead of the system's randomness.
    void useVirtualMediaClock() { virtualClock_ = true; }
    void setBlindAssignmentSource(std::function<bool()> optionXIsWet) { blindSource_ = std::move(optionXIsWet); }
    // Renders `frames` frames with no device (the session's audio time), then
    // shows the recorder's state on the bar.
    void pumpAudioBlocksOffline(std::uint64_t frames);
    double mediaClockSeconds() const { return mediaSeconds_; }

private:
    void layoutViews(int editorWidth, int editorHeight, int barHeight);
    void setStatus(std::string text);
    void redrawBar();
    void togglePlayback(bool korean);
    void toggleBlindTest(bool korean);
    void toggleLiveInput(bool korean);
    void toggleLiveWavRecording();
    void saveTake(const LiveSessionWavRecorder::Take& take, const std::string& path, bool korean);
    void exportActiveStemToWav();
    void loadCustomWavFile();
    void updateRecordingDisplay();
    void cancelRecTimer();
    // Asks for a ".wav" file; when the name had to be changed and that file
    // exists, asks again with the changed name.
    void promptSaveWavWithDefaultName(const std::string& defaultName,
                                      std::function<void(const std::string& path)> completion);

    std::unique_ptr<AppAudioEngine> engine_;
    platform::PollRunLoop* loop_;
    std::unique_ptr<platform::View> root_;
    OrvalisBlindEvaluatorBar* bar_ = nullptr;
    platform::View* editorHolder_ = nullptr;
    ui::BrunmoorMacEditor* editor_ = nullptr;
    std::unique_ptr<platform::X11Window> window_;
    std::unique_ptr<platform::FileDialogs> dialogs_;
    platform::StagedFileDialogs* stagedDialogs_ = nullptr;
    platform::RunLoop::Handle recUiTimer_ = 0;
    std::string customStemCleanSlug_ = "CustomAudio";
    std::filesystem::path lastCustomAudioURL_;
    bool headlessMode_ = false;
    bool inProgrammaticResize_ = false;
    int contentWidth_ = kDesignEditorWidth;
    int contentHeight_ = kDesignWindowHeight;
    std::atomic<bool> exporting_{false};
    std::string displayName_;
    bool virtualClock_ = false;
    double mediaSeconds_ = 0.0;
    std::function<bool()> blindSource_;
    // A headless open answer is waiting: LoadAudio asks for it instead of
    // returning to the last file.
    bool openAnswerStaged_ = false;
};

// The UI language is Korean (read after loading the preferences).
bool uiLanguageIsKorean();

}  // namespace brunmoor::app
