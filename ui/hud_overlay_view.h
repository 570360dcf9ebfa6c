#pragma once
// The layer above the panel and the visualiser for the zoom, language and
// help menus and the hover card. Transparent: presses go through it to the
// views below except inside an open menu's panel. It decides nothing beyond
// which row a press hit: the root view copies its menu state and the card in
// (refreshHudOverlay), installs the five actions and closes the menus.

#include <array>
#include <functional>

#include "platform/window/view.h"
#include "ui/editor_flavor.h"
#include "ui/hover_help.h"
#include "ui/ui_rect.h"

namespace brunmoor::ui {

// The zoom menu's six rows.
inline constexpr std::array<float, 6> kPresetZoomScales{0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};

// Where the hover card lies for a control at `anchor` (design units): centred
// on it, inside the top of tall zones, above controls in the lower half and
// below the others, kept inside the 1080 x 720 surface.
UiRect computeClampedPopoverFrame(const UiRect& anchor, float width, float height);

inline constexpr float kPopoverWidth = 352.0f;
inline constexpr float kPopoverHeight = 104.0f;

// What the overlay shows, copied from the root view on every refresh.
struct HudOverlayState {
    float uiScale = 1.0f;
    bool zoomMenuOpen = false;
    bool langMenuOpen = false;
    bool helpMenuOpen = false;
    friend bool operator==(const HudOverlayState&, const HudOverlayState&) = default;
};

// The language facts the menus show; read from the preferences when drawn.
struct HudMenuLanguage {
    i18n::UiLang lang = i18n::kUiLangEnglish;
    bool followsSystem = true;  // false once the user chose a language
    bool hintsOn = true;
    friend bool operator==(const HudMenuLanguage&, const HudMenuLanguage&) = default;
};

class HudOverlayView : public platform::View {
public:
    explicit HudOverlayView(EditorFlavor flavor);

    // Each is called only when set.
    std::function<void(float scale)> onSelectZoomScale;
    std::function<void()> onToggleHints;
    std::function<void(int lang)> onSelectLanguage;
    std::function<void()> onResetAutoLanguage;
    std::function<void()> onOpenManual;

    void setState(const HudOverlayState& state);
    const HudOverlayState& state() const { return state_; }
    // The card to draw; shown while `visible` and the card is valid.
    void setPopover(HoverPopoverCardInfo&& card, bool visible);
    const HoverPopoverCardInfo& popover() const { return popover_; }
    bool popoverVisible() const { return popoverVisible_; }

    // The overlay itself only inside the open menu's panel; null elsewhere.
    platform::View* hitTest(platform::PointF p) override;
    // Runs the action of the row under the press (nothing between rows).
    void mouseDown(const platform::MouseEvent& event) override;
    void draw(platform::Canvas& canvas) override;
    // An open menu drawn in another language or hints setting than now is
    // marked for redraw.
    void viewWillDraw() override;
    // The same drawing in design units with the language facts given.
    void drawInDesignSpace(platform::Canvas& canvas, const HudMenuLanguage& language) const;

private:
    float divisor() const;
    // What the overlay draws now, in its own coordinates (empty: nothing).
    platform::RectF drawnExtent() const;
    // Redraws where the overlay drew before a change and where it draws now.
    void markChange(const platform::RectF& before);
    static HudMenuLanguage currentLanguage();

    HudOverlayState state_;
    bool popoverVisible_ = false;
    HoverPopoverCardInfo popover_;
    HudMenuLanguage drawnLanguage_;  // the facts the open menu was last drawn with
};

}  // namespace brunmoor::ui
