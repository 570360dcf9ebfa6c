#pragma once
// The bar above the editor: a passive view. The application sets its state
// and asks for a redraw; the view reports left-button presses as action codes
// through onAction and the first dropped file through onDropAudioURL.

#include <functional>
#include <string>

#include "app/top_bar_layout.h"
#include "platform/graphics/canvas.h"
#include "platform/window/view.h"

namespace brunmoor::app {

class OrvalisBlindEvaluatorBar final : public platform::View {
public:
    OrvalisBlindEvaluatorBar();

    // Copies of what the application shows; call setNeedsDisplay after changes.
    TopBarState state;
    // The status line; empty draws no line.
    std::string statusText;

    std::function<void(int action)> onAction;
    // A local path of a dropped file; the answer says whether it was taken.
    std::function<bool(const std::string& path)> onDropAudioURL;

    void draw(platform::Canvas& canvas) override;
    bool isOpaque() const override { return true; }
    void mouseDown(const platform::MouseEvent& event) override;
    bool fileDragEntered(const platform::FileDragEvent& event) override;
    bool performFileDrop(const platform::FileDropEvent& event) override;
};

// One rounded bar button with its centred label.
void drawBarButton(platform::Canvas& canvas, const ui::UiRect& rect, const std::string& label, bool active,
                   const Rgb& accent);

}  // namespace brunmoor::app
