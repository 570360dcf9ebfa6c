/*
 * Builds the window, the bar, the editor and the dialogs, and turns bar actions into engine calls,
 * status texts and file requests. buildWindowUI() comes first; clicks then arrive in
 * performAction(), which calls the engine and mirrors the outcome in bar_->state. Sizes travel
 * both ways, from the editor through resizeStandaloneWindowForEditor() and from the desktop
 * through windowDidConfigure(), with a flag that keeps one from answering the other. Headless runs
 * take the same path without a window, using staged dialog answers. applicationWillTerminate()
 * takes it all down in a fixed order.
 */
#include "app/app_delegate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app/processed_stem_export.h"
#include "app/stereo_wav_writer.h"
#include "app/studio_stems.h"
#include "app/top_bar_texts.h"
#include "platform/graphics/canvas.h"
#include "plugin/ui_prefs.h"
#include "platform/window/x11_window.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"

namespace brunmoor::app {

namespace {

// A take's running time is refreshed five times a second by a loop timer; headless there is no
// timer and pumpAudioBlocksOffline() refreshes it.
constexpr double kRecDisplayIntervalSeconds = 0.2;

// The window's content: the bar on top, the editor below, the window's
// background behind both. It keeps the keyboard when no field has it, so
// Ctrl+Q always reaches the application.
class AppContentView final : public platform::View {
public:
    AppContentView() : View("OrvalisVantryContentView") {}
    std::function<void()> onQuit;

    bool acceptsFirstResponder() const override { return true; }
    bool isOpaque() const override { return true; }
    void draw(platform::Canvas& canvas) override {
        canvas.fillRect({0, 0, bounds().w, bounds().h}, {0.045, 0.052, 0.068, 1.0});
    }
    void keyDown(const platform::KeyEvent& event) override {
        if (event.keyCode == platform::keycode::kQ && event.modifiers.command && onQuit) {
            onQuit();
        }
    }
};

std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// The preferences are loaded before the cached value is read; 1 stands for Korean and everything
// else picks English.
bool uiLanguageIsKorean() {
    plugin::ensureGlobalUiPrefsLoaded();
    return plugin::globalUiLanguageCache() == 1;
}

AppDelegate::AppDelegate(std::unique_ptr<AppAudioEngine> engine, platform::PollRunLoop* loop)
    : engine_(std::move(engine)), loop_(loop) {}

// Covers an owner that did not call it; a second run finds the pointers already cleared.
AppDelegate::~AppDelegate() {
    applicationWillTerminate();
}

bool AppDelegate::buildWindowUI(bool headless) {
    // A null loop forces headless mode whatever the caller asked, because the window and the
    // desktop dialogs below are built on the loop.
    headlessMode_ = headless || loop_ == nullptr;
    const bool korean = uiLanguageIsKorean();

    auto root = std::make_unique<AppContentView>();
    root->onQuit = [this] { quit(); };
    root->setFrame({0, 0, float(kDesignEditorWidth), float(kDesignWindowHeight)});
    root_ = std::move(root);

    // The tree owns the bar and the holder; bar_ and editorHolder_ only point into it.
    bar_ = &root_->addSubview(std::make_unique<OrvalisBlindEvaluatorBar>());
    bar_->setFrame({0, 0, float(kDesignEditorWidth), float(kDesignBarHeight)});
    bar_->state = TopBarState{};
    bar_->statusText = kIdleStatusAtStartText.pick(korean);
    bar_->onDropAudioURL = [this](const std::string& path) { return loadCustomAudioURL(path); };
    bar_->onAction = [this](int code) { performAction(code); };

    editorHolder_ = &root_->addSubview(std::make_unique<platform::View>("OrvalisVantryEditorHolder"));
    editorHolder_->setFrame(
        {0, float(kDesignBarHeight), float(kDesignEditorWidth), float(kDesignEditorHeight)});

    ui::EditorHostCallbacks callbacks = ui::makeDefaultCallbacks(engine_->plugin());
    callbacks.requestHostResize = [this](int w, int h, float scale) { resizeStandaloneWindowForEditor(w, h, scale); };
    callbacks.onUiLanguageChanged = [this] { uiLanguageChanged(); };
    ui::RootEditorServices services;
    // The editor then reads mediaSeconds_, which pumpAudioBlocksOffline() advances, so its time
    // follows the rendered frames and not the wall clock.
    if (virtualClock_) {
        services.clock = [this] { return mediaSeconds_; };
    }
    if (headlessMode_) {
        // No desktop to open the manual or a web page on.
        services.openExternal = [](const std::string&) { return false; };
    }
    editor_ = ui::BrunmoorMacEditor::create(callbacks, 1.0f, ui::EditorFlavor::Application, std::move(services));
    // A false return leaves a partly built tree behind; applicationWillTerminate() copes with a
    // missing editor or window.
    if (editor_ == nullptr) {
        return false;
    }
    editor_->attachToParentView(*editorHolder_);

    if (headlessMode_) {
        auto staged = std::make_unique<platform::StagedFileDialogs>();
        // dialogs_ owns the object; this second pointer keeps its staging interface reachable, and
        // its being null makes stageDialogAnswer() do nothing when real dialogs are in use.
        stagedDialogs_ = staged.get();
        dialogs_ = std::move(staged);
        return true;
    }

    dialogs_ = std::make_unique<platform::ZenityFileDialogs>(*loop_);
    platform::WindowOptions options;
    options.title = kWindowTitle;
    options.width = kDesignEditorWidth;
    options.height = kDesignWindowHeight;
    const WindowSize minSize = windowSizeForScale(kMinWindowScale);
    const WindowSize maxSize = windowSizeForScale(kMaxWindowScale);
    options.minWidth = minSize.width;
    options.minHeight = minSize.height;
    options.maxWidth = maxSize.width;
    options.maxHeight = maxSize.height;
    options.displayName = displayName_;
    window_ = platform::X11Window::create(*loop_, options);
    if (!window_) {
        return false;
    }
    // The window gets a plain pointer and root_ keeps ownership; applicationWillTerminate()
    // detaches the tree before the window goes.
    window_->setContentView(root_.get());
    window_->router()->makeFirstResponder(root_.get());
    window_->onFrame = [this] {
        if (editor_ != nullptr) {
            editor_->frameTick();
        }
        // A field that gave up the keyboard leaves it to the content view.
        if (platform::EventRouter* r = window_->router(); r != nullptr && r->firstResponder() == nullptr) {
            r->makeFirstResponder(root_.get());
        }
    };
    window_->onCloseRequest = [this] { quit(); };
    window_->onResized = [this](int w, int h) { windowDidConfigure(w, h); };
    return true;
}

void AppDelegate::setupAudioEngine() {
    const AppAudioEngine::DeviceStatus status = engine_->setupAudioDevice();
    if (!status.running) {
        setStatus(kNoAudioOutputText.pick(uiLanguageIsKorean()));
    }
}

// The order matters: the timer and the audio streams stop first, so no device callback uses the
// instance during the rest; then the editor goes while its parent view and the plugin instance
// still exist, and the window goes last. Running it again is expected, as the destructor does so.
void AppDelegate::applicationWillTerminate() {
    cancelRecTimer();
    if (engine_) {
        engine_->shutdownAudio();
    }
    if (editor_ != nullptr) {
        ui::BrunmoorMacEditor::destroy(editor_);
        editor_ = nullptr;
    }
    dialogs_.reset();
    stagedDialogs_ = nullptr;
    if (window_) {
        window_->setContentView(nullptr);
        window_.reset();
    }
}

void AppDelegate::quit() {
    // Only asks the loop to end; teardown is left to applicationWillTerminate().
    if (loop_ != nullptr) {
        loop_->quit();
    }
}

void AppDelegate::stageDialogAnswer(platform::FileDialogRequest::Kind kind, std::string path) {
    if (stagedDialogs_ != nullptr) {
        if (kind == platform::FileDialogRequest::Kind::Open) {
            // An empty path counts as no file, so Load Audio then keeps its usual choice between
            // the last file and the dialog.
            openAnswerStaged_ = !path.empty();
        }
        stagedDialogs_->stage(kind, std::move(path));
    }
}

void AppDelegate::pumpAudioBlocksOffline(std::uint64_t frames) {
    engine_->pumpAudioBlocksOffline(frames);
    // 48000 frames at 48000 add one second; the floor of 1.0 keeps a zero rate from dividing.
    mediaSeconds_ += double(frames) / std::max(engine_->sampleRate(), 1.0);
    updateRecordingDisplay();
}

// ---- sizes ----

void AppDelegate::layoutViews(int editorWidth, int editorHeight, int barHeight) {
    root_->setFrame({0, 0, float(editorWidth), float(editorHeight + barHeight)});
    bar_->setFrame({0, 0, float(editorWidth), float(barHeight)});
    editorHolder_->setFrame({0, float(barHeight), float(editorWidth), float(editorHeight)});
    root_->setNeedsDisplay();
    redrawBar();
}

void AppDelegate::resizeStandaloneWindowForEditor(int width, int height, float scale) {
    if (root_ == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // Width and height are used as they come, while the bar's height still has to be scaled here,
    // to a whole pixel, and is added to the window's height.
    const int barHeight = static_cast<int>(std::lroundf(scale * float(kDesignBarHeight)));
    layoutViews(width, height, barHeight);
    // Kept even without a window: contentWidth_ is what windowDidConfigure() hands to the
    // correction of the next user resize.
    contentWidth_ = width;
    contentHeight_ = height + barHeight;
    if (window_ && (window_->width() != contentWidth_ || window_->height() != contentHeight_)) {
        // The window takes the size at once; a ConfigureNotify reporting it
        // later is no change to it and reaches windowDidConfigure only when
        // the desktop chose another size.
        inProgrammaticResize_ = true;
        window_->resize(contentWidth_, contentHeight_);
        inProgrammaticResize_ = false;
    }
}

// Corrects a size that came from the desktop, resizes the window if the correction changed it,
// then splits the result between the bar and the editor. Calls made while this class is itself
// resizing the window return early; they would otherwise start another correction inside the
// first.
void AppDelegate::windowDidConfigure(int width, int height) {
    if (root_ == nullptr || editor_ == nullptr || inProgrammaticResize_) {
        return;
    }
    // X11 has no will-resize: the user's size arrives after the fact and is
    // corrected to the editor's aspect here.
    WindowSize size = correctedUserResize(contentWidth_, {width, height});
    if (window_ && size != WindowSize{width, height}) {
        inProgrammaticResize_ = true;
        window_->resize(size.width, size.height);
        inProgrammaticResize_ = false;
        // The window is asked again, because the size it ended up with may differ from the one
        // requested.
        size = {window_->width(), window_->height()};
    } else {
        size = {width, height};
    }
    const ContentLayout layout = layoutForContent(size.width, size.height);
    if (!layout.valid) {
        return;
    }
    contentWidth_ = size.width;
    contentHeight_ = size.height;
    editor_->setLogicalSize(layout.editorWidth, layout.editorHeight);
    layoutViews(layout.editorWidth, layout.editorHeight, layout.barHeight);
}

void AppDelegate::uiLanguageChanged() {
    if (bar_ == nullptr) {
        return;
    }
    setStatus(kIdleStatusAfterLanguageText.pick(uiLanguageIsKorean()));
}

// ---- status ----

void AppDelegate::setStatus(std::string text) {
    if (bar_ != nullptr) {
        bar_->statusText = std::move(text);
        redrawBar();
    }
}

void AppDelegate::redrawBar() {
    if (bar_ != nullptr) {
        bar_->setNeedsDisplay();
    }
}

// ---- actions ----

void AppDelegate::performAction(int code) {
    // The range test comes before the cast, so a stray code never becomes an action. While an
    // export runs, clicks are dropped: the export is using the plugin instance, and its progress
    // fills the status text.
    if (bar_ == nullptr || code < 0 || code > static_cast<int>(TopBarAction::ExportWav) || exporting_) {
        return;
    }
    const bool korean = uiLanguageIsKorean();
    TopBarState& s = bar_->state;
    const auto action = static_cast<TopBarAction>(code);
    switch (action) {
        case TopBarAction::PlayStop:
            togglePlayback(korean);
            break;
        case TopBarAction::Stem1:
        case TopBarAction::Stem2:
        case TopBarAction::Stem3:
        case TopBarAction::Stem4:
        case TopBarAction::Stem5:
        case TopBarAction::Stem6: {
            // Turns Stem1..Stem6 into 0..5, which relies on the six codes being consecutive; the
            // same index selects the description.
            const int index = code - static_cast<int>(TopBarAction::Stem1);
            engine_->playBuiltInStem(index);
            s.isLiveInput = false;
            s.isPlaying = true;
            s.activeStemIdx = index;
            setStatus(korean ? kStemDescsKo[std::size_t(index)] : kStemDescsEn[std::size_t(index)]);
            break;
        }
        // A click goes back to the last loaded file if another stem is active; with that file
        // already active, or none loaded yet, it asks for a new one.
        case TopBarAction::LoadAudio:
            // Headless, a staged answer is the file the script wants loaded.
            if (!(headlessMode_ && openAnswerStaged_) && !lastCustomAudioURL_.empty() &&
                s.activeStemIdx != kCustomFileStemIndex) {
                loadCustomAudioURL(lastCustomAudioURL_.string());
            } else {
                loadCustomWavFile();
            }
            break;
        case TopBarAction::BlindTest:
            toggleBlindTest(korean);
            break;
        case TopBarAction::OptionX:
        case TopBarAction::OptionY:
        case TopBarAction::RevealAb:
            // The three actions share one guard: outside a blind test they only show a hint and
            // leave the listening choice alone.
            if (!engine_->blindTestActive()) {
                setStatus(kBlindHintText.pick(korean));
            } else if (action == TopBarAction::RevealAb) {
                setStatus((engine_->optionXIsWet() ? kRevealXWetText : kRevealXDryText).pick(korean));
            } else {
                const bool y = action == TopBarAction::OptionY;
                engine_->setListeningOptionY(y);
                s.listeningY = y;
                setStatus((y ? kListeningYText : kListeningXText).pick(korean));
            }
            break;
        case TopBarAction::LiveInput:
            toggleLiveInput(korean);
            break;
        case TopBarAction::RecordWav:
            toggleLiveWavRecording();
            break;
        case TopBarAction::ExportWav:
            exportActiveStemToWav();
            break;
    }
    redrawBar();
}

// The play flag is separate from live input and keeps its value through it, so what gets flipped
// is the stem's state from before.
void AppDelegate::togglePlayback(bool korean) {
    engine_->stopLiveInput();
    bar_->state.isLiveInput = false;
    const bool wasPlaying = engine_->isPlaying();
    engine_->setPlaying(!wasPlaying);
    bar_->state.isPlaying = !wasPlaying;
    setStatus((wasPlaying ? kPausedText : kResumedText).pick(korean));
}

void AppDelegate::toggleBlindTest(bool korean) {
    const bool on = !engine_->blindTestActive();
    bar_->state.blindActive = on;
    if (on) {
        // blindSource_, when set, decides the assignment in place of the random draw, so a caller
        // can fix the outcome.
        engine_->setBlindTest(true, blindSource_ ? blindSource_() : randomOptionXIsWet());
        engine_->setListeningOptionY(false);
        bar_->state.listeningY = false;
        setStatus(kBlindOnText.pick(korean));
    } else {
        // The assignment is handed back unchanged, so switching off alters nothing in the engine
        // but the active flag.
        engine_->setBlindTest(false, engine_->optionXIsWet());
        setStatus(kBlindOffText.pick(korean));
    }
}

void AppDelegate::toggleLiveInput(bool korean) {
    if (engine_->liveInputActive()) {
        engine_->stopLiveInput();
        bar_->state.isLiveInput = false;
        setStatus(kLiveInputOffText.pick(korean));
        if (editor_ != nullptr) {
            editor_->requestRedraw();  // Zero-Latency Live was restored
        }
        return;
    }
    // Only a start that succeeded marks the bar; the two failures leave its state as it was and
    // show why.
    switch (engine_->enableLiveInput(headlessMode_)) {
        case AppAudioEngine::LiveInputStart::On:
            bar_->state.isLiveInput = true;
            setStatus(kLiveInputOnText.pick(korean));
            if (editor_ != nullptr) {
                editor_->requestRedraw();  // Zero-Latency Live was forced on
            }
            break;
        case AppAudioEngine::LiveInputStart::NoInput:
            setStatus(kNoLiveInputText.pick(korean));
            break;
        case AppAudioEngine::LiveInputStart::NoEngine:
            setStatus(kNoAudioOutputText.pick(korean));
            break;
    }
}

bool AppDelegate::loadCustomAudioURL(const std::string& path) {
    const bool korean = uiLanguageIsKorean();
    // On failure the method returns before anything is remembered, so Load Audio still leads back
    // to the previous file.
    if (!engine_->playAudioFile(path)) {
        setStatus(kDecodeFailureText.pick(korean));
        return false;
    }
    std::string slug = audioFileSlug(path);
    // A name that leaves an empty slug still needs a title on the bar and a default name for the
    // export.
    if (slug.empty()) {
        slug = "CustomAudio";
    }
    customStemCleanSlug_ = slug;
    lastCustomAudioURL_ = path;
    if (bar_ != nullptr) {
        bar_->state.customFileTitle = customFileTitle(slug);
        bar_->state.activeStemIdx = kCustomFileStemIndex;
        bar_->state.isPlaying = true;
        bar_->state.isLiveInput = false;
        setStatus(fileLoadedText(fileNameOf(path), bar_->state.customFileTitle, korean));
    }
    return true;
}

void AppDelegate::loadCustomWavFile() {
    openAnswerStaged_ = false;  // a staged answer is taken by this request
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Open;
    request.title = kOpenPanelMessage;
    request.filters = {{"Audio files", {"*.wav", "*.WAV", "*.aif", "*.aiff", "*.m4a", "*.mp3", "*.flac", "*.caf",
                                        "*.ogg", "*.mp4", "*.mov"}}};
    const platform::DialogStart started =
        dialogs_->requestFile(request, [this](const std::string& path) { loadCustomAudioURL(path); });
    if (started == platform::DialogStart::Unavailable) {
        setStatus(kNoDialogText.pick(uiLanguageIsKorean()));
    }
}

void AppDelegate::promptSaveWavWithDefaultName(const std::string& defaultName,
                                               std::function<void(const std::string& path)> completion) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Save;
    request.title = kSavePanelTitle;
    request.initialPath = defaultName;
    request.filters = {{"WAV audio", {"*.wav", "*.WAV"}}};
    // Held by pointer because the question may be asked twice: the callback passes the same
    // completion on to the next round.
    auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(completion));
    const platform::DialogStart started = dialogs_->requestFile(request, [this, shared](const std::string& chosen) {
        const std::string forced = forceWavExtension(chosen);
        std::error_code ec;
        // If "take" was chosen and becomes "take.wav", an existing "take.wav" leads to a second
        // dialog under that name; an answer the extension step leaves unchanged goes straight to
        // the completion. With an error code exists() returns false on failure instead of
        // throwing, so the save then goes ahead.
        if (forced != chosen && std::filesystem::exists(forced, ec)) {
            // The dialog confirmed overwriting `chosen`, not the ".wav" file
            // that would be replaced: ask again under that name.
            promptSaveWavWithDefaultName(forced, *shared);
            return;
        }
        (*shared)(forced);
    });
    if (started == platform::DialogStart::Unavailable) {
        setStatus(kNoDialogText.pick(uiLanguageIsKorean()));
    }
}

// ---- take recorder ----

void AppDelegate::cancelRecTimer() {
    // 0 stands for no timer, which makes repeated calls harmless.
    if (recUiTimer_ != 0 && loop_ != nullptr) {
        loop_->cancel(recUiTimer_);
    }
    recUiTimer_ = 0;
}

void AppDelegate::updateRecordingDisplay() {
    if (bar_ == nullptr) {
        return;
    }
    LiveSessionWavRecorder& rec = engine_->recorder();
    // A take that filled up ends here on the display, with its time back at 0, though the recorder
    // still holds its frames for the next click.
    bar_->state.isRecording = rec.isRecording();
    bar_->state.recordingSec = rec.isRecording() ? rec.recordedSeconds() : 0.0;
    redrawBar();
}

void AppDelegate::toggleLiveWavRecording() {
    const bool korean = uiLanguageIsKorean();
    LiveSessionWavRecorder& rec = engine_->recorder();
    // A take that filled up stopped itself and is still held: finish it too.
    if (rec.isRecording() || rec.holdsFrames()) {
        cancelRecTimer();
        LiveSessionWavRecorder::Take take = rec.takeOnMainThread();
        bar_->state.isRecording = false;
        bar_->state.recordingSec = 0.0;
        redrawBar();
        if (take.frames() == 0) {
            setStatus(kNoFramesText.pick(korean));
            return;
        }
        // The callback shares ownership, so the frames stay alive until the dialog's answer, after
        // this method has returned.
        auto held = std::make_shared<LiveSessionWavRecorder::Take>(std::move(take));
        promptSaveWavWithDefaultName(kLiveTakeDefaultName, [this, held, korean](const std::string& path) {
            saveTake(*held, path, korean);
        });
        return;
    }
    // The take gets the engine's current rate, the one the rendered frames have.
    if (!rec.start(engine_->sampleRate())) {
        setStatus(kRecordStartFailedText.pick(korean));
        return;
    }
    bar_->state.isRecording = true;
    bar_->state.recordingSec = 0.0;
    setStatus(kRecordingText.pick(korean));
    if (!headlessMode_ && loop_ != nullptr && recUiTimer_ == 0) {
        recUiTimer_ = loop_->startTimer(kRecDisplayIntervalSeconds, [this] { updateRecordingDisplay(); });
    }
}

void AppDelegate::saveTake(const LiveSessionWavRecorder::Take& take, const std::string& path, bool korean) {
    const bool ok = writeStereoWav24Bit(path, take.left.data(), take.right.data(), take.frames(), take.sampleRate);
    if (ok) {
        // 96000 frames at 48000 give 2.0 seconds; the floor avoids a division by zero.
        const double seconds = double(take.frames()) / std::max(double(take.sampleRate), 1.0);
        setStatus(takeSavedText(fileNameOf(path), seconds, korean));
    } else {
        setStatus(kTakeWriteFailedText.pick(korean));
    }
}

// ---- export ----

void AppDelegate::exportActiveStemToWav() {
    // Works on a copy taken at the click, so choosing another stem while the dialog is open does
    // not change what gets written.
    StereoSignal stem = engine_->copyStem();
    if (stem.empty()) {
        return;
    }
    const bool korean = uiLanguageIsKorean();
    const std::string name = exportDefaultName(bar_->state.activeStemIdx, customStemCleanSlug_);
    auto held = std::make_shared<StereoSignal>(std::move(stem));
    promptSaveWavWithDefaultName(name, [this, held, korean](const std::string& path) {
        double seconds = 0.0;
        // Closes performAction() until the export returns; the callback below redraws the window
        // in the middle of it.
        exporting_.store(true);
        const bool ok = exportProcessedStemToWav24(
            engine_->plugin(), held->left, held->right, engine_->sampleRate(), path, seconds,
            [this, korean](double share) {
                setStatus(exportProgressText(share, korean));
                if (window_) {
                    // Nothing else is handled until the export ends: show
                    // the share done and tell the desktop we are alive.
                    window_->answerPings();
                    // The export keeps the loop from running, so the new progress text would stay
                    // invisible without drawing it here.
                    window_->renderIfNeeded();
                }
            });
        exporting_.store(false);
        setStatus(ok ? exportedText(fileNameOf(path), seconds, korean) : kExportFailedText.pick(korean));
    });
}

}  // namespace brunmoor::app
