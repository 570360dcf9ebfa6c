#pragma once
// The preset browser over the middle of the panel, hidden while closed. The
// root view installs its four actions and lays it out on every zoom change.

#include <filesystem>
#include <functional>

#include "platform/window/view.h"
#include "ui/editor_flavor.h"

namespace brunmoor::plugin {
class BrunmoorPluginInstance;
}

namespace brunmoor::ui {

class PresetBrowserView : public platform::View {
public:
    explicit PresetBrowserView(EditorFlavor flavor);

    std::function<void(int index, bool close)> onSelectPreset;
    std::function<void(const std::filesystem::path& file, bool close)> onLoadUserPreset;
    std::function<void()> onSyncHostAll;
    std::function<void()> onCloseBrowser;

    // The zoom, the active factory preset and the instance to list from
    // (may be null).
    void updateScaleLayout(float scale, int activePreset, plugin::BrunmoorPluginInstance* instance);

    float layoutScale() const { return scale_; }

private:
    float scale_ = 1.0f;
    int activePreset_ = 0;
    plugin::BrunmoorPluginInstance* instance_ = nullptr;
};

}  // namespace brunmoor::ui
