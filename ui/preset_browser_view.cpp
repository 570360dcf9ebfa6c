#include "ui/preset_browser_view.h"

namespace brunmoor::ui {

PresetBrowserView::PresetBrowserView(EditorFlavor flavor) : View(editorClassName("OrvalisPresetBrowserView", flavor)) {
    setHidden(true);
}

void PresetBrowserView::updateScaleLayout(float scale, int activePreset, plugin::BrunmoorPluginInstance* instance) {
    scale_ = scale;
    activePreset_ = activePreset;
    instance_ = instance;
    setNeedsDisplay();
}

}  // namespace brunmoor::ui
