#pragma once
// Hover help: which help card belongs to a point of the 1080 x 720 design
// surface, filled from the current language's pack and the live values, and
// when a card may show at all. The overlay draws the card; the root view keeps
// the hover point and asks again after anything that can change the card.
// Main thread only; nothing is cached between calls.

#include <cstdint>
#include <string>

#include "dsp/metal_visual_telemetry.h"
#include "plugin/ui_language.h"
#include "ui/i18n/language_pack.h"
#include "ui/ui_rect.h"

namespace brunmoor::ui {

struct HoverPopoverCardInfo {
    bool valid = false;        // false: there is no card
    bool isWarmAmber = false;  // drawn in the warm amber accent instead of cyan
    UiRect anchor{};           // what the card points at, in design units
    std::string title;
    std::string badge;  // short tag or live value
    std::string body;
    std::string shortcut;
    friend bool operator==(const HoverPopoverCardInfo&, const HoverPopoverCardInfo&) = default;
};

// Fills a card from a control's doc. The badge is badgeOverride when that is
// non-null, else the doc's own badge.
void fillCardFromDoc(HoverPopoverCardInfo& card, const UiRect& anchor, const i18n::LocalizedButtonDoc& doc,
                     bool warm, const char* badgeOverride);

// A borrowed "plain value of parameter id" callable, so the card search is one
// function whatever reader each caller brings. The callable must outlive it.
class ParamReaderRef {
public:
    template <typename Reader>
    ParamReaderRef(const Reader& reader)  // NOLINT: implicit on purpose
        : object_(&reader), call_([](const void* o, std::uint32_t id) {
              return static_cast<double>((*static_cast<const Reader*>(o))(id));
          }) {}

    double operator()(std::uint32_t id) const { return call_(object_, id); }

private:
    const void* object_;
    double (*call_)(const void*, std::uint32_t);
};

// The card search in a given language. Reader values pass the parameter table
// first: a non-finite value reads as the default, others are clamped.
HoverPopoverCardInfo findHoverCard(i18n::UiLang lang, float lx, float ly, ParamReaderRef reader,
                                   float autoGainDb, bool mixLocked);

// The card under (lx, ly), in the current interface language. reader(id)
// returns the current plain value of parameter id.
template <typename Reader>
HoverPopoverCardInfo queryHoverPopoverInfo(float lx, float ly, const Reader& reader,
                                           const dsp::MetalVisualTelemetry& telemetry, bool mixLocked);

// What decides whether the hover card may show at all.
struct HoverCardGate {
    bool browserVisible = false;
    bool menuOpen = false;  // zoom, help or language menu
    bool knobDragActive = false;
    bool canvasGestureActive = false;
    bool cornerResizeActive = false;
    bool hasHoverPoint = false;  // the pointer is over the editor
    int popoverHintsState = 1;   // the hints preference; 0 = off
};

// True when nothing hides the card.
constexpr bool hoverCardMayShow(const HoverCardGate& g) {
    return !g.browserVisible && !g.menuOpen && !g.knobDragActive && !g.canvasGestureActive &&
           !g.cornerResizeActive && g.hasHoverPoint && g.popoverHintsState != 0;
}

// The card the overlay shows: an invalid card while something hides it, else
// the card under the hover point. The overlay's visibility is the card's valid.
template <typename Reader>
HoverPopoverCardInfo hudOverlayCard(const HoverCardGate& gate, float lx, float ly, const Reader& reader,
                                    const dsp::MetalVisualTelemetry& telemetry, bool mixLocked) {
    if (!hoverCardMayShow(gate)) return {};
    return queryHoverPopoverInfo(lx, ly, reader, telemetry, mixLocked);
}

// The interface language the cards use now (loads the preferences once).
i18n::UiLang currentCardLanguage();

template <typename Reader>
HoverPopoverCardInfo queryHoverPopoverInfo(float lx, float ly, const Reader& reader,
                                           const dsp::MetalVisualTelemetry& telemetry, bool mixLocked) {
    return findHoverCard(currentCardLanguage(), lx, ly, ParamReaderRef(reader), telemetry.autoGainDb, mixLocked);
}

}  // namespace brunmoor::ui
