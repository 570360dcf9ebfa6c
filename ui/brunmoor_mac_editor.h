#pragma once
// The owner-facing editor: what the VST3 editor view and the application
// need to create the editor, put it into a window, size it and take it down.
// The owner never sees the view tree; it keeps only this object.
//
//   BrunmoorMacEditor* e = BrunmoorMacEditor::create(callbacks, scale, EditorFlavor::Plugin);
//   e->attachToHostWindow(xid, loop);  // shown, frames running on the loop
//   e->setLogicalSize(w, h);           // the host resized the frame
//   BrunmoorMacEditor::destroy(e);     // gestures ended, pointer freed, frames
//                                      // stopped, window released, then the view
//
// create needs no display: a headless editor draws on request only.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/editor_flavor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

namespace brunmoor::platform {
class Canvas;
class RunLoop;
class View;
class Window;
}

namespace brunmoor::ui {

class BrunmoorMacEditor {
public:
    // A new editor whose root view is made from the callbacks (copied) and the
    // initial scale (non-finite: 1; kept within 0.75..2). Null only when out
    // of memory.
    static BrunmoorMacEditor* create(const EditorHostCallbacks& callbacks, float initialScale,
                                     EditorFlavor flavor = EditorFlavor::Plugin,
                                     RootEditorServices services = {}) noexcept;
    // Null is ignored. Ends every gesture and frees the pointer, detaches
    // (frames stop before the window goes), then frees the view and the editor.
    static void destroy(BrunmoorMacEditor* editor) noexcept;
    // Frees what the process's editors share and keep from one editor to the
    // next (laid-out text and its fonts, resampled pictures), for a module
    // about to be unloaded. An editor still open sets them up again when it
    // next draws. Safe to call twice, and when no editor ever ran.
    static void releaseSharedCaches() noexcept;

    // The root view (null once destroyed).
    RootEditorView* rootView() const { return liveView_; }

    // Plug-in: shows the editor in a new child window of the host's window
    // (an X11 window id), its events and frames on the host's run loop. False
    // (nothing attached) when there is no parent, no display or the parent
    // window does not exist. An editor already attached is detached first.
    // displayName: the X display ("" takes $DISPLAY, as hosts want).
    bool attachToHostWindow(std::uint64_t parentWindowId, platform::RunLoop& loop,
                            const std::string& displayName = {});
    // Shows the editor as the whole content of a window the owner keeps (the
    // application's, or a headless one); the window's frames tick the editor.
    // The window must outlive the attachment.
    void attachToWindow(platform::Window& window);
    // Places the editor's view at (0, 0) inside a view of the owner's; the
    // owner's frame clock calls frameTick. The parent must outlive the
    // attachment.
    void attachToParentView(platform::View& parent);
    // Ends every gesture and frees the pointer, stops the frames and leaves
    // the window or parent view; the editor keeps its view and may be
    // attached again.
    void detachFromParent();
    bool isAttached() const { return window_ != nullptr || parentView_ != nullptr; }

    // One display frame: the view takes the newest telemetry and, attached to
    // a window, the window shows whatever changed. Windows with a frame clock
    // of their own call it themselves.
    void frameTick();

    // The host or window gave the editor a new size: the zoom follows, and
    // nothing is reported back.
    void setLogicalSize(int width, int height);
    // The view's size in points; 1080 x 720 without a view.
    void getLogicalSize(int& width, int& height) const;
    // 1 without a view.
    float currentScale() const;
    void requestRedraw();
    // The live panel, in design units, into the caller's canvas.
    void drawLiveSnapshot(platform::Canvas& canvas);
    // Off-screen renders (see offscreen_renders.h): the 2x panel PNG, the
    // manual's screenshots into a folder, and the live editor with its
    // overlays into a canvas whose user space is the view's bounds in points.
    // False (nothing drawn) without a view.
    bool renderOffscreenPng(const std::string& path);
    bool renderManualShowcasePngs(const std::string& folder);
    void drawLiveSnapshotInFlippedContext(platform::Canvas& canvas);

    ~BrunmoorMacEditor();
    BrunmoorMacEditor(const BrunmoorMacEditor&) = delete;
    BrunmoorMacEditor& operator=(const BrunmoorMacEditor&) = delete;

private:
    explicit BrunmoorMacEditor(std::unique_ptr<RootEditorView> view);
    // The window follows the view's size (zoom changes made in the editor).
    void syncWindowSize();

    // The view: owned here, or by the parent view while attached to one.
    std::unique_ptr<RootEditorView> view_;
    RootEditorView* liveView_ = nullptr;
    platform::Window* window_ = nullptr;
    // The child window made for a host (plug-in); released after detaching.
    std::unique_ptr<platform::Window> ownedWindow_;
    platform::View* parentView_ = nullptr;
};

}  // namespace brunmoor::ui
