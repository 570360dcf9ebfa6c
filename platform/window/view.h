#pragma once
// The view tree: plain C++ objects with frames in their parent's coordinates
// (y down), a hidden flag, children in z-order (last on top), a redraw flag,
// an overridable hit test and event methods taking the structs of events.h.
// An EventRouter delivers a window's events into one tree:
//   - a press goes to the topmost view under the pointer; drags and the
//     release go to that same view, wherever the pointer is by then;
//   - wheel and pinch go to the view under the pointer;
//   - moves go to every view that tracks the pointer and lies under it, and
//     such a view gets mouseExited when the pointer leaves it (or the window);
//   - keys go to the first responder;
//   - dragged files go to the innermost view under the pointer that accepts
//     file drops (found by its flag, not by its hit test);
//   - an event the receiving view ignores is dropped, never passed up to its
//     parent, and an event with no receiver is dropped.

#include <memory>
#include <string>
#include <vector>

#include "platform/window/events.h"

namespace brunmoor::platform {

class Canvas;
class EventRouter;

// What the window under a view tree does for it.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    // A view wants to be drawn again: schedule a frame.
    virtual void viewsNeedDisplay() = 0;
    // Hides the cursor and keeps the pointer in place while reporting its
    // motion as drag deltas. Only granted while the window has focus.
    virtual bool lockPointer() = 0;
    virtual void unlockPointer() = 0;
    virtual bool isPointerLocked() const = 0;
    // The window (or the host window holding it) has the keyboard focus.
    virtual bool isFocused() const = 0;
    // A text field starts editing: a window inside a host's window asks the
    // X server for the keyboard, which hosts never hand to a child by
    // themselves. Nothing for windows the desktop focuses.
    virtual void takeKeyboardFocus() {}
};

class View {
public:
    explicit View(std::string className = "View");
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const std::string& className() const { return className_; }

    RectF frame() const { return frame_; }
    void setFrame(RectF frame);
    // The view's own rectangle: origin 0, 0 and the frame's size.
    RectF bounds() const { return {0.0f, 0.0f, frame_.w, frame_.h}; }

    bool isHidden() const { return hidden_; }
    // Hiding a view also takes the first responder status from it (or from
    // a view inside it).
    void setHidden(bool hidden);
    // Hidden itself or inside a hidden ancestor.
    bool isHiddenOrHasHiddenAncestor() const;

    View* parent() const { return parent_; }
    const std::vector<std::unique_ptr<View>>& subviews() const { return children_; }
    // Adds on top of the existing children; returns the added view.
    template <typename T>
    T& addSubview(std::unique_ptr<T> child) {
        T& ref = *child;
        adopt(std::move(child));
        return ref;
    }
    // Detaches a direct child (null when `child` is not one).
    std::unique_ptr<View> removeSubview(View& child);
    bool isDescendantOf(const View& ancestor) const;  // true for the view itself

    // Drawing is asked for, not done: the window draws on its next frame.
    void setNeedsDisplay();
    // Only part of the view (in its own coordinates) changed: the window
    // redraws and shows just that part, with whatever lies above and below it.
    void setNeedsDisplayInRect(RectF rect);
    // This view or one inside it waits to be drawn.
    bool needsDisplay() const;
    void clearNeedsDisplay();  // the whole subtree, after a frame was drawn
    // What this view alone waits for: all of it, or the parts listed.
    bool needsDisplayEverywhere() const { return dirty_; }
    const std::vector<RectF>& dirtyRects() const { return dirtyRects_; }
    // Called by the window on every visible view before it works out what a
    // frame redraws: a view whose picture follows outside state marks what
    // changed here, so the frame draws exactly that.
    virtual void viewWillDraw() {}

    // Between the window's content coordinates and this view's own.
    PointF convertFromWindow(PointF p) const;
    PointF convertToWindow(PointF p) const;

    // The view that takes a press at `p` (in this view's parent's
    // coordinates): the topmost visible child that takes it, else this view
    // when p lies in its frame, else null. Override to let presses through.
    virtual View* hitTest(PointF p);

    // The view receives mouseMoved and mouseExited while the pointer is over it.
    void setTracksPointer(bool tracks) { tracksPointer_ = tracks; }
    bool tracksPointer() const { return tracksPointer_; }

    virtual bool acceptsFirstResponder() const { return false; }

    // The view is a destination for dragged files.
    void setAcceptsFileDrops(bool accepts) { acceptsFileDrops_ = accepts; }
    bool acceptsFileDrops() const { return acceptsFileDrops_; }

    // Draws this view alone, in its own coordinates; children draw themselves.
    virtual void draw(Canvas& canvas);
    // The view paints every pixel of its bounds opaquely: nothing below it
    // needs clearing first.
    virtual bool isOpaque() const { return false; }

    virtual void mouseDown(const MouseEvent& event);
    virtual void mouseDragged(const MouseEvent& event);
    virtual void mouseUp(const MouseEvent& event);
    virtual void mouseMoved(const MouseEvent& event);
    virtual void mouseExited(const MouseEvent& event);
    virtual void scrollWheel(const WheelEvent& event);
    virtual void magnify(const PinchEvent& event);
    virtual void keyDown(const KeyEvent& event);
    // The window or the application lost the keyboard focus, or the window
    // was unmapped. Every view of the tree is told.
    virtual void focusLost();
    // A file drag entered the view: true to accept it (as a copy).
    virtual bool fileDragEntered(const FileDragEvent& event);
    virtual void fileDragExited();
    // Files were dropped on the view after it accepted the drag: true when
    // it took them.
    virtual bool performFileDrop(const FileDropEvent& event);

    // The router of the window showing this tree; null while detached.
    EventRouter* router() const;

private:
    friend class EventRouter;
    void adopt(std::unique_ptr<View> child);
    View& root();
    const View& root() const;

    std::string className_;
    RectF frame_;
    bool hidden_ = false;
    bool dirty_ = true;
    std::vector<RectF> dirtyRects_;  // parts waiting while dirty_ is false
    bool tracksPointer_ = false;
    bool acceptsFileDrops_ = false;
    View* parent_ = nullptr;
    EventRouter* router_ = nullptr;  // set on a root view only
    std::vector<std::unique_ptr<View>> children_;
};

// Delivers one window's events into a view tree; see the top of this file.
// The router never owns the views: a view removed or destroyed while it
// holds the press, the first responder status or the pointer is forgotten.
class EventRouter {
public:
    explicit EventRouter(View& root, WindowServices* services = nullptr);
    ~EventRouter();
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    View* root() const { return root_; }
    WindowServices* services() const { return services_; }

    // Positions in the events are read from windowPosition.
    void mouseDown(MouseEvent event);
    void mouseDragged(MouseEvent event);
    void mouseUp(MouseEvent event);
    void mouseMoved(MouseEvent event);
    void mouseExited(MouseEvent event);  // the pointer left the window
    void scrollWheel(WheelEvent event);
    void pinch(PinchEvent event);
    void keyDown(const KeyEvent& event);
    // Ends any press without a release (later drags are dropped) and tells
    // every view.
    void focusLost();

    // A file drag at a window position: true while the view under it accepts.
    bool fileDragMoved(PointF windowPosition);
    void fileDragExited();
    // The drop: true when the accepting view took the files.
    bool performFileDrop(PointF windowPosition, std::vector<std::string> paths);

    // Null resigns; a view that does not accept the status is refused.
    bool makeFirstResponder(View* view);
    View* firstResponder() const { return firstResponder_; }
    View* pressedView() const { return pressed_; }

    // Called by views leaving the tree.
    void forget(const View& subtree);
    void viewNeedsDisplay();

private:
    friend class View;
    void collectTracking(View& view, PointF windowPos, std::vector<View*>& out);

    View* root_;
    WindowServices* services_;
    View* pressed_ = nullptr;
    MouseButton pressedButton_ = MouseButton::Left;
    View* firstResponder_ = nullptr;
    std::vector<View*> hovered_;
    View* dragTarget_ = nullptr;
    bool dragAccepted_ = false;
};

}  // namespace brunmoor::platform
