#pragma once
// The layer above the panel and the visualiser for the zoom, language and
// help menus and the hover card. Transparent: presses go through it to the
// views below except where an open menu takes them. The root view copies its
// menu state in (refresh) and installs the five actions.

#include <functional>

#include "platform/window/view.h"
#include "ui/editor_flavor.h"

namespace brunmoor::ui {

// What the overlay shows, copied from the root view on every refresh.
struct HudOverlayState {
    float uiScale = 1.0f;
    bool zoomMenuOpen = false;
    bool langMenuOpen = false;
    bool helpMenuOpen = false;
    friend bool operator==(const HudOverlayState&, const HudOverlayState&) = default;
};

class HudOverlayView : public platform::View {
public:
    explicit HudOverlayView(EditorFlavor flavor);

    std::function<void(float scale)> onSelectZoomScale;
    std::function<void()> onToggleHints;
    std::function<void(int lang)> onSelectLanguage;
    std::function<void()> onResetAutoLanguage;
    std::function<void()> onOpenManual;

    void setState(const HudOverlayState& state);
    const HudOverlayState& state() const { return state_; }

    // Nothing of its own takes a press yet: they reach the panel below.
    platform::View* hitTest(platform::PointF p) override;

private:
    HudOverlayState state_;
};

}  // namespace brunmoor::ui
