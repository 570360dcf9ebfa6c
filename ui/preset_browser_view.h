#pragma once
// The preset browser over the middle of the panel, hidden while closed: the
// unified preset list as a two-column grid of cards with category tabs, tag
// pills, a toolbar, a details footer, a status banner and the save drawer.
// The root view installs its four actions and lays it out on every zoom
// change. All geometry is in the panel's 920 x 624 design units.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/view.h"
#include "plugin/preset_revert_snapshot.h"
#include "ui/editor_flavor.h"
#include "ui/unified_preset_list.h"

namespace brunmoor::plugin {
class BrunmoorPluginInstance;
}
namespace brunmoor::platform {
class Clipboard;
class Image;
}

namespace brunmoor::ui {

class TextField;

inline constexpr int kBrowserTabCount = 9;
inline constexpr int kBrowserTagCount = 9;
inline constexpr int kSaveCategoryCount = 7;
inline constexpr int kBrowserGridRowsClosed = 11;
inline constexpr int kBrowserGridRowsWithDrawer = 7;
// Each of the browser's text fields holds at most this many bytes.
inline constexpr std::size_t kBrowserFieldMaxBytes = 1024;

enum class BannerKind { Info = 0, Success = 1, Warning = 2 };

// The keyboard commands of the browser and of its text fields.
enum class BrowserNav { InsertNewline, Cancel, MoveUp, MoveDown };

// Text without leading and trailing Unicode white space and line breaks.
std::string trimUnicodeBlanks(std::string_view s);
// The longest prefix of at most maxBytes that ends on a character boundary.
std::string cutAtCharacterBoundary(std::string_view s, std::size_t maxBytes);

// Tab i filters by kBrowserTabFilters[i]; the last tab's label carries the
// user preset count.
extern const char* const kBrowserTabLabels[kBrowserTabCount];
extern const int kBrowserTabFilters[kBrowserTabCount];
// A pill's label is not the text it matches ("#Analog-Drive" matches
// "Pure-Circuit").
extern const char* const kBrowserTagLabels[kBrowserTagCount];
extern const char* const kBrowserTags[kBrowserTagCount];
extern const char* const kSaveCategories[kSaveCategoryCount];

// Every fixed text the browser draws (labels, hints, banner messages), for
// the glyph-coverage check.
std::vector<std::string> presetBrowserFixedTexts();

class PresetBrowserView : public platform::View {
public:
    explicit PresetBrowserView(EditorFlavor flavor);

    std::function<void(int index, bool close)> onSelectPreset;
    std::function<void(const std::filesystem::path& file, bool close)> onLoadUserPreset;
    std::function<void()> onSyncHostAll;
    std::function<void()> onCloseBrowser;
    // Opens the presets folder; the desktop opener when empty.
    std::function<bool(const std::string& folder)> openFolder;
    // The clipboard Copy and Paste use; the process clipboard when null.
    void setClipboard(platform::Clipboard* clipboard) { clipboard_ = clipboard; }

    // Clicks in design units (mouseDown divides by the scale).
    void clickAt(float x, float y, int clickCount);
    void mouseDown(const platform::MouseEvent& event) override;
    void scrollWheel(const platform::WheelEvent& event) override;
    void keyDown(const platform::KeyEvent& event) override;
    // Whether the command was handled.
    bool handleKeyboardNav(BrowserNav nav);
    void loadUnifiedEntryAtIndex(int index, bool closeAfter);
    // Loads the row `delta` rows from the active one, wrapping; false
    // without an instance or with an empty list.
    bool stepFilteredPresetByDelta(int delta);
    void commitInlinePresetSave();
    void setSaveNameText(const std::string& text);
    void setSaveNotesText(const std::string& text);
    void setSaveCategoryIndex(int index) { saveCategoryIdx_ = index; }

    // Called each time the browser is shown: takes the revert snapshot,
    // clears the banner, prefills the drawer's name, lays out.
    void openBrowserWithSaveDrawer(bool drawer, float scale, int activePreset,
                                   plugin::BrunmoorPluginInstance* instance);
    // The zoom, the active factory preset and the instance to list from
    // (may be null); rebuilds the list.
    void updateScaleLayout(float scale, int activePreset, plugin::BrunmoorPluginInstance* instance);
    // The zoom alone, without reading the files (a resize in progress).
    void setLayoutScale(float scale);
    // Reads the user preset files again and rebuilds the list.
    void rebuildFilterList();
    // Frees the pictures kept for drawing (the browser was closed).
    void releaseDrawingCaches();
    void ensureCursorVisible();
    int visibleGridRows() const { return saveDrawerOpen_ ? kBrowserGridRowsWithDrawer : kBrowserGridRowsClosed; }

    void draw(platform::Canvas& canvas) override;
    bool acceptsFirstResponder() const override { return true; }

    float layoutScale() const { return scale_; }
    const std::vector<UnifiedPresetBrowserEntry>& entries() const { return entries_; }
    int selectedCategory() const { return selectedCategory_; }
    int selectedTagIndex() const { return selectedTagIdx_; }
    int scrollOffsetRows() const { return scrollOffsetRows_; }
    int cursorEntryIndex() const { return cursorEntryIdx_; }
    int armedDeleteEntryIndex() const { return armedDeleteEntryIdx_; }
    bool saveDrawerOpen() const { return saveDrawerOpen_; }
    int userPresetCount() const { return userPresetCount_; }
    const std::string& statusBanner() const { return statusBanner_; }
    BannerKind statusKind() const { return statusKind_; }
    const std::string& saveNameText() const;
    const std::string& saveNotesText() const;
    const std::string& searchQuery() const { return searchQuery_; }
    TextField& searchField() { return *searchField_; }
    TextField& saveNameField() { return *saveNameField_; }
    TextField& saveNotesField() { return *saveNotesField_; }

    // Filter and cursor state, as the browser's own clicks and keys set it.
    void setSelectedCategory(int category);
    void setSelectedTagIndex(int index);
    void setSearchQuery(const std::string& query);
    void setScrollOffsetRows(int rows) { scrollOffsetRows_ = rows; }
    void setCursorEntryIndex(int index) { cursorEntryIdx_ = index; }
    void setArmedDeleteEntryIndex(int index) { armedDeleteEntryIdx_ = index; }
    void setSaveDrawerOpen(bool open);
    // Shows the drawer's two fields exactly while the drawer is open and
    // places them for the current zoom.
    void syncSaveDrawerSubviews();
    void setStatusBanner(std::string text, BannerKind kind);

    // "Saved to ~/.../Presets/*.ovxpreset (Press Return to Save, Esc to
    // Cancel)" with the real presets folder, the home folder shown as "~".
    static std::string savedToLine(const std::filesystem::path& presetsDir);

private:
    // Creates the three fields and wires their commands to the browser.
    void installTextFields();
    // The keyboard goes to the name field (drawer open, its text selected)
    // or to the search field.
    void focusFieldForDrawer();
    // Places the search field at its design rectangle for the zoom.
    void layoutSearchField();
    void prefillSaveName();
    // Rebuilds the list from the last listing of the files (filter changes).
    void refilter();
    void openSaveDrawerToggle();
    void clickToolbar(float x);
    void clickGrid(float x, float y, int clickCount);
    void clickCard(int index, float dx, int clickCount);
    platform::Clipboard& clipboard() const;
    // What changes only with the zoom, the tab, the pill, the drawer and the
    // user count: the panel, toolbar, tabs, pills, the drawer's fixed parts
    // and the footer's box.
    void drawChrome(platform::Canvas& canvas) const;
    // On a pixel canvas at a whole-pixel position, draws the chrome from its
    // picture (made again when what it shows changed); false elsewhere.
    bool drawChromePicture(platform::Canvas& canvas);
    void drawToolbar(platform::Canvas& canvas) const;
    void drawTabsAndPills(platform::Canvas& canvas) const;
    void drawSaveDrawer(platform::Canvas& canvas) const;
    void drawGrid(platform::Canvas& canvas) const;
    void drawFooter(platform::Canvas& canvas) const;

    float scale_ = 1.0f;
    plugin::BrunmoorPluginInstance* instance_ = nullptr;
    int selectedCategory_ = kPresetFilterAll;
    int selectedTagIdx_ = 0;
    int scrollOffsetRows_ = 0;
    int activePresetIdx_ = 0;
    int cursorEntryIdx_ = 0;
    int armedDeleteEntryIdx_ = -1;
    bool saveDrawerOpen_ = false;
    int saveCategoryIdx_ = 0;
    plugin::PresetRevertSnapshot preBrowseSnapshot_{};
    std::string searchQuery_;
    std::vector<UnifiedPresetBrowserEntry> entries_;
    TextField* searchField_ = nullptr;
    TextField* saveNameField_ = nullptr;
    TextField* saveNotesField_ = nullptr;
    std::string statusBanner_;
    BannerKind statusKind_ = BannerKind::Info;
    std::vector<plugin::UserPresetSummary> userPresets_;  // the last listing of the files
    int userPresetCount_ = 0;                             // from the last rebuild
    platform::Clipboard* clipboard_ = nullptr;
    std::string pendingReplaceStem_;  // a first Save warned about replacing this file
    std::string savedToText_;         // the drawer's "Saved to ..." line, from the last rebuild

    // What the chrome picture shows.
    struct ChromeKey {
        float scale = 0.0f;
        bool drawer = false;
        int category = 0;
        int tag = 0;
        int userCount = 0;
        int saveCategory = 0;
        std::string savedTo;
        bool operator==(const ChromeKey&) const = default;
    };
    ChromeKey chromeKey() const;
    std::shared_ptr<const platform::Image> chromePicture_;
    ChromeKey chromePictureKey_;
};

}  // namespace brunmoor::ui
