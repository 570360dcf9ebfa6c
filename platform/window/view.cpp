/*
 * Keeps a tree of views and routes window events into it. Parents own their children, and only the
 * root of a tree points to its EventRouter, which views find by walking up. The router turns
 * window positions into view coordinates and holds bare pointers to the pressed, hovered, focused
 * and drag-target views. Those must be dropped through forget() when a subtree leaves the tree.
 * Redraw requests go the opposite way: a view marks itself dirty, and the router tells the window
 * services.
 */
#include "platform/window/view.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::platform {

View::View(std::string className) : className_(std::move(className)) {}

View::~View() {
    if (EventRouter* r = router()) {
        r->forget(*this);
        // The router may outlive its root view. A null root_ makes its pointer handling find no
        // view instead of reaching a destroyed one.
        if (r->root() == this) {
            r->root_ = nullptr;
        }
    }
    // The children are gone with this view; they must not look for a
    // router through a parent that is being destroyed.
    for (auto& child : children_) {
        child->parent_ = nullptr;
    }
}

void View::setFrame(RectF frame) {
    const bool moved = frame.x != frame_.x || frame.y != frame_.y || frame.w != frame_.w || frame.h != frame_.h;
    // The parent shows again what the view covered where it was.
    if (moved && parent_ && !hidden_) {
        // Has to come before frame_ is overwritten, while the old area is still known.
        parent_->setNeedsDisplayInRect(frame_);
    }
    frame_ = frame;
    setNeedsDisplay();
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    if (hidden) {
        // Without this, keys would still go to a view nobody can see. The test covers the hidden
        // view itself and everything below it.
        if (EventRouter* r = router(); r && r->firstResponder() && r->firstResponder()->isDescendantOf(*this)) {
            r->makeFirstResponder(nullptr);
        }
    }
    // The parent draws where this view was (or now is).
    if (parent_) {
        parent_->setNeedsDisplayInRect(frame_);
    } else {
        setNeedsDisplay();
    }
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->parent_) {
        if (v->hidden_) {
            return true;
        }
    }
    return false;
}

void View::adopt(std::unique_ptr<View> child) {
    if (!child) {
        return;
    }
    if (child->router_) {  // a root joining another tree leaves its own router
        child->router_->root_ = nullptr;
        child->router_ = nullptr;
    }
    child->parent_ = this;
    children_.push_back(std::move(child));
    setNeedsDisplay();
}

std::unique_ptr<View> View::removeSubview(View& child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const std::unique_ptr<View>& c) { return c.get() == &child; });
    if (it == children_.end()) {
        return nullptr;
    }
    if (EventRouter* r = router()) {
        // Once detached, the child no longer finds this router, so its destructor could not clear
        // the router's pointers. It has to happen here, before the caller gets the view and may
        // destroy it.
        r->forget(child);
    }
    std::unique_ptr<View> out = std::move(*it);
    children_.erase(it);
    out->parent_ = nullptr;
    setNeedsDisplay();
    return out;
}

// A view counts as its own descendant; forget() and setHidden() rely on that to cover the top of
// the subtree.
bool View::isDescendantOf(const View& ancestor) const {
    for (const View* v = this; v; v = v->parent_) {
        if (v == &ancestor) {
            return true;
        }
    }
    return false;
}

View& View::root() {
    View* v = this;
    while (v->parent_) {
        v = v->parent_;
    }
    return *v;
}

const View& View::root() const {
    const View* v = this;
    while (v->parent_) {
        v = v->parent_;
    }
    return *v;
}

// Null while the tree has no router, so callers check it. A router_ is looked up only at the root,
// which is why adopt() clears it on a root that becomes a child.
EventRouter* View::router() const { return root().router_; }

void View::setNeedsDisplay() {
    dirty_ = true;
    // A fully dirty view needs no list of parts, and setNeedsDisplayInRect() adds none until
    // clearNeedsDisplay().
    dirtyRects_.clear();
    if (EventRouter* r = router()) {
        r->viewNeedsDisplay();
    }
}

void View::setNeedsDisplayInRect(RectF rect) {
    // Written as !(w > 0) so that NaN sizes are refused along with zero and negative ones.
    if (dirty_ || !(rect.w > 0.0f) || !(rect.h > 0.0f)) {
        return;
    }
    // Many small parts cost more to track than the view costs to draw.
    constexpr std::size_t kMaxDirtyRects = 32;
    // With 32 parts stored, the next one marks the whole view dirty instead.
    if (dirtyRects_.size() >= kMaxDirtyRects) {
        setNeedsDisplay();
        return;
    }
    dirtyRects_.push_back(rect);
    if (EventRouter* r = router()) {
        r->viewNeedsDisplay();
    }
}

bool View::needsDisplay() const {
    if (dirty_ || !dirtyRects_.empty()) {
        return true;
    }
    return std::any_of(children_.begin(), children_.end(),
                       [](const std::unique_ptr<View>& c) { return c->needsDisplay(); });
}

void View::clearNeedsDisplay() {
    dirty_ = false;
    dirtyRects_.clear();
    for (auto& child : children_) {
        child->clearNeedsDisplay();
    }
}

// Each frame is in its parent's coordinates, so the origins up to the root are subtracted. With a
// root at (0, 0), a parent at (20, 30) and this view at (5, 6), window point (40, 50) becomes (15,
// 14).
PointF View::convertFromWindow(PointF p) const {
    for (const View* v = this; v; v = v->parent_) {
        p.x -= v->frame_.x;
        p.y -= v->frame_.y;
    }
    return p;
}

PointF View::convertToWindow(PointF p) const {
    for (const View* v = this; v; v = v->parent_) {
        p.x += v->frame_.x;
        p.y += v->frame_.y;
    }
    return p;
}

// Takes p in the parent's coordinates. A point outside the frame never reaches the children, so a
// child that sticks out of its parent cannot be hit there.
View* View::hitTest(PointF p) {
    if (hidden_ || !frame_.contains(p)) {
        return nullptr;
    }
    const PointF local{p.x - frame_.x, p.y - frame_.y};
    // Walks backwards so that the later child wins where siblings overlap.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (View* hit = (*it)->hitTest(local)) {
            return hit;
        }
    }
    return this;
}

// The defaults ignore events and refuse file drags, so a subclass overrides only what it handles.
void View::draw(Canvas&) {}
void View::mouseDown(const MouseEvent&) {}
void View::mouseDragged(const MouseEvent&) {}
void View::mouseUp(const MouseEvent&) {}
void View::mouseMoved(const MouseEvent&) {}
void View::mouseExited(const MouseEvent&) {}
void View::scrollWheel(const WheelEvent&) {}
void View::magnify(const PinchEvent&) {}
void View::keyDown(const KeyEvent&) {}
void View::focusLost() {}
bool View::fileDragEntered(const FileDragEvent&) { return false; }
void View::fileDragExited() {}
bool View::performFileDrop(const FileDropEvent&) { return false; }

// ---------------------------------------------------------------------------

EventRouter::EventRouter(View& root, WindowServices* services) : root_(&root), services_(services) {
    // A view serves one router at a time. The former router loses its root here, so its destructor
    // leaves the new link alone.
    if (root.router_) {
        root.router_->root_ = nullptr;
    }
    root.router_ = this;
}

EventRouter::~EventRouter() {
    if (root_ && root_->router_ == this) {
        root_->router_ = nullptr;
    }
}

void EventRouter::mouseDown(MouseEvent event) {
    if (!root_) {
        return;
    }
    // While a button is held, further presses go to the same view wherever the pointer is. Only
    // releasing the button that began the press ends it: with left held, a right click is
    // delivered to that view but the press goes on.
    if (!pressed_) {
        // The root's hit test takes points in its parent's coordinates,
        // which are the window's.
        pressed_ = root_->hitTest(event.windowPosition);
        pressedButton_ = event.button;
    }
    if (pressed_) {
        event.position = pressed_->convertFromWindow(event.windowPosition);
        pressed_->mouseDown(event);
    }
}

// Goes to the pressed view even outside its frame, so the position may be negative or beyond its
// size.
void EventRouter::mouseDragged(MouseEvent event) {
    if (pressed_) {
        event.position = pressed_->convertFromWindow(event.windowPosition);
        pressed_->mouseDragged(event);
    }
}

void EventRouter::mouseUp(MouseEvent event) {
    View* target = pressed_;
    if (!target) {
        return;
    }
    // The press ends before the handler runs, so a handler that opens
    // something new starts from a clean state.
    if (event.button == pressedButton_) {
        pressed_ = nullptr;
    }
    event.position = target->convertFromWindow(event.windowPosition);
    target->mouseUp(event);
}

// Unlike hitTest(), this gathers several views, parents before children. A parent that does not
// track the pointer, or does not contain it, still has its children searched; only a hidden view
// cuts off its subtree.
void EventRouter::collectTracking(View& view, PointF windowPos, std::vector<View*>& out) {
    if (view.isHidden()) {
        return;
    }
    if (view.tracksPointer()) {
        const PointF local = view.convertFromWindow(windowPos);
        if (view.bounds().contains(local)) {
            out.push_back(&view);
        }
    }
    for (auto& child : view.subviews()) {
        collectTracking(*child, windowPos, out);
    }
}

void EventRouter::mouseMoved(MouseEvent event) {
    if (!root_) {
        return;
    }
    std::vector<View*> now;
    collectTracking(*root_, event.windowPosition, now);
    // Views left behind hear of it first, so a view that is both left and
    // entered by neighbours sees a consistent order.
    const std::vector<View*> before = hovered_;
    for (View* v : before) {
        // An exit goes to a view in the old list but not in the new one. The second search skips a
        // view that an earlier exit handler removed, because forget() has taken it out of
        // hovered_.
        if (std::find(now.begin(), now.end(), v) == now.end() &&
            std::find(hovered_.begin(), hovered_.end(), v) != hovered_.end()) {
            MouseEvent e = event;
            e.position = v->convertFromWindow(event.windowPosition);
            v->mouseExited(e);
        }
    }
    hovered_ = now;
    for (View* v : now) {
        // A handler may remove views; skip those already forgotten.
        if (std::find(hovered_.begin(), hovered_.end(), v) == hovered_.end()) {
            continue;
        }
        MouseEvent e = event;
        e.position = v->convertFromWindow(event.windowPosition);
        v->mouseMoved(e);
    }
}

void EventRouter::mouseExited(MouseEvent event) {
    const std::vector<View*> before = std::move(hovered_);
    hovered_.clear();
    for (View* v : before) {
        MouseEvent e = event;
        e.position = v->convertFromWindow(event.windowPosition);
        v->mouseExited(e);
    }
}

void EventRouter::scrollWheel(WheelEvent event) {
    // Has to precede the clamp, which would let NaN through.
    if (!root_ || !std::isfinite(event.deltaX) || !std::isfinite(event.deltaY)) {
        return;
    }
    event.deltaX = std::clamp(event.deltaX, -kMaxWheelDelta, kMaxWheelDelta);
    event.deltaY = std::clamp(event.deltaY, -kMaxWheelDelta, kMaxWheelDelta);
    // The wheel follows the pointer, not the pressed view or the first responder.
    if (View* target = root_->hitTest(event.windowPosition)) {
        event.position = target->convertFromWindow(event.windowPosition);
        target->scrollWheel(event);
    }
}

void EventRouter::pinch(PinchEvent event) {
    if (!root_ || !std::isfinite(event.magnification)) {
        return;
    }
    if (View* target = root_->hitTest(event.windowPosition)) {
        event.position = target->convertFromWindow(event.windowPosition);
        target->magnify(event);
    }
}

void EventRouter::keyDown(const KeyEvent& event) {
    // Keys are not passed on to parents; without a first responder they are dropped.
    if (firstResponder_) {
        firstResponder_->keyDown(event);
    }
}

namespace {
void tellFocusLost(View& view) {
    view.focusLost();
    // A handler may change the children; walk by index.
    for (std::size_t i = 0; i < view.subviews().size(); ++i) {
        tellFocusLost(*view.subviews()[i]);
    }
}
}  // namespace

void EventRouter::focusLost() {
    // Cleared before the views are told, so drags and releases that arrive later find no target.
    // The first responder is kept.
    pressed_ = nullptr;
    if (root_) {
        tellFocusLost(*root_);
    }
}

namespace {
// The innermost visible view under p that takes dropped files.
View* dropTargetAt(View& view, PointF p) {
    if (view.isHidden() || !view.frame().contains(p)) {
        return nullptr;
    }
    const PointF local{p.x - view.frame().x, p.y - view.frame().y};
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it) {
        if (View* hit = dropTargetAt(**it, local)) {
            return hit;
        }
    }
    // Tested only after the children. A child that takes no files lets the search go on to the
    // siblings beneath it and then to the parent, where hitTest() would have stopped at the child.
    return view.acceptsFileDrops() ? &view : nullptr;
}
}  // namespace

bool EventRouter::fileDragMoved(PointF windowPosition) {
    View* target = root_ ? dropTargetAt(*root_, windowPosition) : nullptr;
    // Enter and exit are sent only when the target changes. While the drag stays over one view,
    // the answer from its fileDragEntered() is reused.
    if (target != dragTarget_) {
        if (dragTarget_) {
            View* old = dragTarget_;
            dragTarget_ = nullptr;
            old->fileDragExited();
        }
        dragTarget_ = target;
        dragAccepted_ = false;
        if (target) {
            FileDragEvent e{target->convertFromWindow(windowPosition), windowPosition};
            dragAccepted_ = target->fileDragEntered(e);
        }
    }
    // Both are needed: if the enter handler removes its own view, forget() clears dragTarget_ even
    // though the handler may return true.
    return dragTarget_ && dragAccepted_;
}

void EventRouter::fileDragExited() {
    if (View* old = dragTarget_) {
        dragTarget_ = nullptr;
        dragAccepted_ = false;
        old->fileDragExited();
    }
}

bool EventRouter::performFileDrop(PointF windowPosition, std::vector<std::string> paths) {
    // Brings the target up to date for the drop point, so a drop without an earlier move still
    // sends fileDragEntered() first.
    const bool accepted = fileDragMoved(windowPosition);
    View* target = dragTarget_;
    dragTarget_ = nullptr;
    dragAccepted_ = false;
    if (!accepted || !target || paths.empty()) {
        // A target that refused, or a drop with no paths, ends with fileDragExited(). An accepted
        // drop ends with performFileDrop() alone.
        if (target) {
            target->fileDragExited();
        }
        return false;
    }
    FileDropEvent e{target->convertFromWindow(windowPosition), windowPosition, std::move(paths)};
    return target->performFileDrop(e);
}

bool EventRouter::makeFirstResponder(View* view) {
    // Null always succeeds and clears the focus. A view from another tree is refused, since this
    // router's forget() would not hear of its removal; a refusal leaves the current responder in
    // place.
    if (view && (!view->acceptsFirstResponder() || view->router() != this)) {
        return false;
    }
    firstResponder_ = view;
    return true;
}

// Clears the pointers without calling any handler, so a removed view gets no mouseExited() or
// fileDragExited(). The subtree must still be alive, because the tests walk its parent links.
void EventRouter::forget(const View& subtree) {
    if (pressed_ && pressed_->isDescendantOf(subtree)) {
        pressed_ = nullptr;
    }
    if (firstResponder_ && firstResponder_->isDescendantOf(subtree)) {
        firstResponder_ = nullptr;
    }
    std::erase_if(hovered_, [&](View* v) { return v->isDescendantOf(subtree); });
    if (dragTarget_ && dragTarget_->isDescendantOf(subtree)) {
        dragTarget_ = nullptr;
        dragAccepted_ = false;
    }
}

void EventRouter::viewNeedsDisplay() {
    // A router may be built without services; redraw requests then only leave the views marked
    // dirty.
    if (services_) {
        services_->viewsNeedDisplay();
    }
}

}  // namespace brunmoor::platform
