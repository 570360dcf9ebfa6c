#pragma once
// The owner-facing editor: what the VST3 editor view and the application
// need to create the editor, put it into a window, size it and take it down.
// The owner never sees the view tree; it keeps only this object.
//
//   BrunmoorMacEditor* e = BrunmoorMacEditor::create(callbacks, scale, EditorFlavor::Plugin);
//   e->attach...(parent);          // shown, frames running
//   e->setLogicalSize(w, h);       // the host resized the frame
//   BrunmoorMacEditor::destroy(e); // gestures ended, pointer freed, frames
//                                  // stopped, window gone, then the view
//
// create needs no display: a headless editor draws on request only.
// Main thread only.

#include <memory>

#include "ui/editor_flavor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

namespace brunmoor::platform {
class Canvas;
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

    // The root view (null once destroyed).
    RootEditorView* rootView() const { return view_.get(); }

    // Ends every gesture and frees the pointer, stops the frames and drops
    // the window; the editor keeps its view and may be attached again.
    void detachFromParent();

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

    ~BrunmoorMacEditor();
    BrunmoorMacEditor(const BrunmoorMacEditor&) = delete;
    BrunmoorMacEditor& operator=(const BrunmoorMacEditor&) = delete;

private:
    explicit BrunmoorMacEditor(std::unique_ptr<RootEditorView> view);

    std::unique_ptr<RootEditorView> view_;
};

}  // namespace brunmoor::ui
