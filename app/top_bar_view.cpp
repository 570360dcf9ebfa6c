/*
 * Paints the top bar and turns mouse presses and file drops into callbacks. Drawing works in
 * design units under one scale taken from the view's width, using the button looks computed from
 * the current state; a press is divided by a scale from the same width before the hit test. The
 * view changes neither its state nor its status text here, so a press becomes visible only once
 * the owner has updated them and asked for a redraw.
 */
#include "app/top_bar_view.h"

namespace brunmoor::app {

namespace {

using platform::Color;
using platform::Rect;

// Opacity of the three option buttons while no blind test runs; they are dimmed but still report
// presses.
constexpr double kInactiveOptionAlpha = 0.36;

Rect toRect(const ui::UiRect& r) {
    return {r.x, r.y, r.w, r.h};
}

}  // namespace

OrvalisBlindEvaluatorBar::OrvalisBlindEvaluatorBar() : View("OrvalisBlindEvaluatorBar") {
    setAcceptsFileDrops(true);
}

// Active buttons get a fill at 30% of the accent, a thicker accent outline and full white text;
// the others use fixed greys. The rectangle is in the caller's current units, so any scaling must
// already be set on the canvas.
void drawBarButton(platform::Canvas& canvas, const ui::UiRect& rect, const std::string& label, bool active,
                   const Rgb& accent) {
    constexpr double kCorner = 5.0;
    const Rect r = toRect(rect);
    canvas.fillRoundedRect(r, kCorner,
                           active ? Color{0.3 * accent.r, 0.3 * accent.g, 0.3 * accent.b, 1.0}
                                  : Color{0.088, 0.108, 0.148, 1.0});
    // The save and restore keep the line width from leaking into later drawing.
    canvas.save();
    canvas.setLineWidth(active ? 1.25 : 0.85);
    canvas.strokeRoundedRect(r, kCorner,
                             active ? Color{accent.r, accent.g, accent.b, 0.92} : Color{0.22, 0.27, 0.35, 0.92});
    canvas.restore();
    const platform::Font font{platform::FontFamily::System, 9.1, platform::FontWeight::Bold};
    const double th = canvas.measureText(label, font).height;
    // The label is centred by its measured height: with a 26-unit button and 12-unit text it
    // starts 7 units down. The box is inset 2 units at each side.
    canvas.drawTextLine(label, {r.x + 2.0, r.y + (r.h - th) / 2.0, r.w - 4.0, th + 2.0}, font,
                        active ? Color{1, 1, 1, 1} : Color{1, 1, 1, 0.8}, platform::TextAlign::Center);
}

void OrvalisBlindEvaluatorBar::draw(platform::Canvas& canvas) {
    canvas.save();
    // One factor serves both axes, so the bar keeps its proportions and its drawn height follows
    // the width, not the view's height.
    const double s = bounds().w / topbar::kDesignWidth;
    canvas.scale(s, s);
    canvas.fillRect({0, 0, topbar::kDesignWidth, topbar::kDesignHeight}, {0.032, 0.038, 0.05, 1.0});
    canvas.fillRect({0, 55, topbar::kDesignWidth, 1}, {0.16, 0.22, 0.3, 1.0});
    const auto looks = barButtonLooks(state);
    for (std::size_t i = 0; i < topbar::kFirstOptionButton; ++i) {
        drawBarButton(canvas, looks[i].rect, looks[i].label, looks[i].active, looks[i].accent);
    }
    // This inner save limits the alpha to the option group; without its restore the status line
    // would be dimmed too.
    canvas.save();
    if (!state.blindActive) {
        canvas.setAlpha(kInactiveOptionAlpha);
    }
    for (std::size_t i = topbar::kFirstOptionButton; i < looks.size(); ++i) {
        drawBarButton(canvas, looks[i].rect, looks[i].label, looks[i].active, looks[i].accent);
    }
    canvas.restore();
    if (!statusText.empty()) {
        const platform::Font font{platform::FontFamily::System, 10.0, platform::FontWeight::Medium};
        canvas.drawTextLine(statusText, toRect(topbar::kStatusLine), font,
                            state.isRecording ? Color{1.0, 0.58, 0.58, 1.0} : Color{0.46, 0.92, 0.72, 1.0},
                            platform::TextAlign::Left);
    }
    canvas.restore();
}

void OrvalisBlindEvaluatorBar::mouseDown(const platform::MouseEvent& event) {
    if (event.button != platform::MouseButton::Left) {
        return;
    }
    const float s = topbar::hitScaleForWidth(bounds().w);
    // At a width of 2160 the scale is 2, so a press at (900, 40) becomes (450, 20), which lies in
    // the load button. Gaps between buttons give -1 and are ignored.
    const int code = topbar::hitTestAction(event.position.x / s, event.position.y / s);
    if (code >= 0 && onAction) {
        onAction(code);
    }
}

// Every drag is accepted on entry; whether the file is usable is decided only at the drop.
bool OrvalisBlindEvaluatorBar::fileDragEntered(const platform::FileDragEvent&) {
    return true;
}

bool OrvalisBlindEvaluatorBar::performFileDrop(const platform::FileDropEvent& event) {
    if (event.paths.empty() || !onDropAudioURL) {
        return false;
    }
    // Only the first path is used when several files are dropped, and the callback's answer
    // becomes the result of the drop.
    return onDropAudioURL(event.paths.front());
}

}  // namespace brunmoor::app
