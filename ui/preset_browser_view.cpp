/*
 * Keeps the preset browser's filter, cursor and scroll state and paints the browser from it.
 * Opening or rescaling with an instance goes through updateScaleLayout to rebuildFilterList, which
 * lists the user presets again; changing category, tag or search text only runs refilter over the
 * list already held. refilter replaces entries_ and then repairs the indexes that point into it,
 * so the grid and footer can draw from them directly. Painting splits in two: the chrome (frame,
 * toolbar, tabs, save drawer) may come from a cached picture, while the grid and footer are drawn
 * afresh each time. Layout is in 920 x 624 design units multiplied by scale_.
 */
#include "ui/preset_browser_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "plugin/brunmoor_plugin_instance.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"
#include "ui/draw_helpers.h"
#include "ui/text_field.h"

namespace brunmoor::ui {

// The %zu in the last label is never formatted here: drawTabsAndPills builds the text for the
// user-only filter itself from userPresetCount_.
const char* const kBrowserTabLabels[kBrowserTabCount] = {
    "All", "\u2605 Favorites", "Vocals", "Drums", "Synths", "Guitars", "Cinematic", "Mix Bus", "\U0001F464 User (%zu)"};
// Parallel to kBrowserTabLabels by index. These values, not the tab positions, are what
// selectedCategory_ holds, and setSelectedCategory clamps to -2..6, so a filter outside that range
// needs the clamp widened too.
const int kBrowserTabFilters[kBrowserTabCount] = {-1, -2, 0, 1, 2, 3, 4, 5, 6};
const char* const kBrowserTagLabels[kBrowserTagCount] = {"All Tags",  "#Plate",      "#Spring",
                                                         "#Analog-Drive", "#Shimmer", "#Modulated",
                                                         "#Ducking",  "#Chaos",      "#Zero-Latency"};
// Parallel to kBrowserTagLabels by index. These are the strings handed to the filter, and some
// differ from what the pill shows: "#Analog-Drive" filters by "Pure-Circuit" and "#Zero-Latency"
// by "Live-0Lat".
const char* const kBrowserTags[kBrowserTagCount] = {"",          "Plate",   "Spring", "Pure-Circuit", "Shimmer",
                                                    "Modulated", "Ducking", "Chaos",  "Live-0Lat"};
// Indexed by saveCategoryIdx_. The order is not that of the tabs: "User" comes first here and last
// there, so an index from one list must not be used in the other.
const char* const kSaveCategories[kSaveCategoryCount] = {"User",    "Vocals",    "Drums",  "Synths",
                                                         "Guitars", "Cinematic", "Mix Bus"};

namespace {

using platform::Color;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::TextAlign;

const Font kFontA{FontFamily::System, 10.2, FontWeight::Bold};
const Font kFontB{FontFamily::System, 10.1, FontWeight::Medium};
const Font kFontC{FontFamily::Monospaced, 9.4, FontWeight::Semibold};
const Font kCaptionFont{FontFamily::System, 9.0, FontWeight::Heavy};

constexpr Color white(double level, double alpha = 1.0) { return {level, level, level, alpha}; }

constexpr const char* kKeyboardHint =
    "Keyboard: \u2191/\u2193/\u2190/\u2192 Live Audition  \u2022  Return: Load & Close  \u2022  Esc: Close  \u2022  "
    "Double-Click: Load & Close";
constexpr const char* kEmptyListText =
    "No presets match this filter \u2014 click [Reset] or [\U0001F4BE Save Preset...] to create one.";
constexpr const char* kMixLockSuffix = "  [\U0001F512 MIX & PRE-DELAY LOCKED]";

// Only the horizontal placement varies; drawButton fixes y at 14 and the height at 28.
struct ToolbarButton {
    const char* label;
    float x, w;
    Color accent;
};

// Laid out by hand with 4 units between buttons: Reset ends at 294 + 52 = 346 and Init starts at
// 350. Folder ends at 692, and the save button in drawToolbar starts at 696, so widening one entry
// means moving those after it.
constexpr ToolbarButton kToolbar[] = {
    {"Reset", 294, 52, {0.45, 0.58, 0.74, 1}},
    {"\u25C7 Init", 350, 56, {0.32, 0.88, 1.0, 1}},
    {"\u21BA Revert", 410, 68, {1.0, 0.74, 0.28, 1}},
    {"\U0001F4CB Copy", 482, 64, {0.26, 0.94, 0.72, 1}},
    {"\U0001F4E5 Paste", 550, 66, {0.36, 0.86, 1.0, 1}},
    {"\U0001F4C2 Folder", 620, 72, {0.72, 0.78, 0.88, 1}},
};
constexpr Color kSaveAccent{1.0, 0.72, 0.26, 1};
constexpr Color kCloseAccent{0.56, 0.64, 0.76, 1};

void drawButton(platform::Canvas& c, const char* label, float x, float w, Color accent, bool highlighted) {
    const UiRect r{x, 14, w, 28};
    if (highlighted) {
        fillRoundedRect(c, r, 5, accent.r * 0.28, accent.g * 0.28, accent.b * 0.28, 0.96);
        strokeRoundedRect(c, r, 5, 1.2, accent.r, accent.g, accent.b, 0.95);
    } else {
        fillRoundedRect(c, r, 5, 0.085, 0.106, 0.145, 0.96);
        strokeRoundedRect(c, r, 5, 0.85, accent.r, accent.g, accent.b, 0.55);
    }
    drawCenteredText(c, label, r, kFontA, white(1.0), TextAlign::Center);
}

// Shared by the tabs and the tag pills, which therefore line up in columns. The pitch is 98.5 for
// a width of 95, leaving 3.5 between neighbours: index 2 starts at 217.
UiRect tabRect(int i, float y, float h) { return {20.0f + 98.5f * static_cast<float>(i), y, 95, h}; }

}  // namespace

// Gathers fixed strings the view draws, apart from any preset's own text. Several are repeated
// literals rather than shared constants, so rewording one in a draw method means rewording it
// here. The sample user label carries all ten digits to cover whatever count the real tab shows.
std::vector<std::string> presetBrowserFixedTexts() {
    std::vector<std::string> out = {kKeyboardHint, kEmptyListText, kMixLockSuffix, "\u25BE Hide Save",
                                    "\U0001F4BE Save Preset...", "\u2715 Close", "PRESET NAME", "NOTES", "CATEGORY",
                                    "Cancel", "\u2713 Save .ovxpreset", "Del?", "\U0001F5D1", "\u2605", "\u2606",
                                    "USER \u2022 Custom", "\U0001F464 User (0123456789)"};
    for (const ToolbarButton& b : kToolbar) out.emplace_back(b.label);
    for (const char* t : kBrowserTabLabels) out.emplace_back(t);
    for (const char* t : kBrowserTagLabels) out.emplace_back(t);
    return out;
}

// The view starts hidden, and the list is built once so that entries_ and the cursor already agree
// before the browser is first opened.
PresetBrowserView::PresetBrowserView(EditorFlavor flavor) : View(editorClassName("OrvalisPresetBrowserView", flavor)) {
    setHidden(true);
    installTextFields();
    rebuildFilterList();
}

void PresetBrowserView::openBrowserWithSaveDrawer(bool drawer, float scale, int activePreset,
                                                  plugin::BrunmoorPluginInstance* instance) {
    instance_ = instance;
    // Captured before any browsing, so it holds the state the instance had on opening. Without an
    // instance, the snapshot from an earlier opening is left as it was.
    if (instance_) preBrowseSnapshot_ = instance_->captureRevertSnapshot();
    // Set before updateScaleLayout, so that the text fields, the row limits and the chrome are
    // worked out for the drawer state of this opening.
    saveDrawerOpen_ = drawer;
    setStatusBanner({}, BannerKind::Info);
    if (instance_ && drawer) prefillSaveName();
    updateScaleLayout(scale, activePreset, instance);
    // refilter puts the cursor on the active preset but only clamps the scroll offset, so the row
    // still has to be brought into view here.
    ensureCursorVisible();
    focusFieldForDrawer();
}

// Needs a non-null instance_, which the caller checks. When no user preset is active, " Custom" is
// appended, so "Warm Hall" is offered as "Warm Hall Custom". An active user preset keeps its name,
// as does a name already containing "Custom"; that test is case-sensitive.
void PresetBrowserView::prefillSaveName() {
    std::string name = instance_->activePresetCleanName();
    if (instance_->activeUserPresetStem().empty() && name.find("Custom") == std::string::npos) name += " Custom";
    setSaveNameText(name);
}

// The instance and active index must be stored before rebuildFilterList, which reads the user
// presets from the one and looks for the cursor position with the other.
void PresetBrowserView::updateScaleLayout(float scale, int activePreset, plugin::BrunmoorPluginInstance* instance) {
    scale_ = scale;
    activePresetIdx_ = activePreset;
    instance_ = instance;
    layoutSearchField();
    syncSaveDrawerSubviews();
    rebuildFilterList();
}

// Moves only the subviews. The preset list, cursor and scroll offset are in rows and entries, not
// pixels, so they stay valid, and the cached chrome is replaced at the next draw because its key
// includes the scale.
void PresetBrowserView::setLayoutScale(float scale) {
    scale_ = scale;
    layoutSearchField();
    syncSaveDrawerSubviews();
}

void PresetBrowserView::setSelectedCategory(int category) {
    selectedCategory_ = std::clamp(category, -2, 6);
    // A new filter starts from the top of the list. The cursor index is kept, subject to the rules
    // in refilter.
    scrollOffsetRows_ = 0;
    refilter();
}

void PresetBrowserView::setSelectedTagIndex(int index) {
    selectedTagIdx_ = std::clamp(index, 0, kBrowserTagCount - 1);
    scrollOffsetRows_ = 0;
    refilter();
}

void PresetBrowserView::setSearchQuery(const std::string& query) {
    if (searchField_->text() != query) searchField_->setText(query);
    // Read back from the field, so the filter works on what the field actually holds rather than
    // on the argument. A field that already has this text is not set again.
    searchQuery_ = searchField_->text();
    scrollOffsetRows_ = 0;
    refilter();
}

// Empty text clears the banner, and the footer shows the keyboard hint instead. The hint is drawn
// in the colour of kind, so clearing with Info returns it to the neutral blue.
void PresetBrowserView::setStatusBanner(std::string text, BannerKind kind) {
    statusBanner_ = std::move(text);
    statusKind_ = kind;
    setNeedsDisplay();
}

// Lists the user presets again, which refilter does not, so this is the one to call after a preset
// is added or removed. Without an instance the user list becomes empty and savedToText_ keeps its
// last value.
void PresetBrowserView::rebuildFilterList() {
    userPresets_ = instance_ ? instance_->listUserPresets() : std::vector<plugin::UserPresetSummary>{};
    // The user tab's count: counted here, never per draw.
    userPresetCount_ = static_cast<int>(userPresets_.size());
    if (instance_) savedToText_ = savedToLine(plugin::BrunmoorPluginInstance::getUserPresetsDir());
    refilter();
}

void PresetBrowserView::refilter() {
    // The armed delete is an index into entries_, which is about to be replaced. Left set, it
    // would arm whichever preset landed in that position.
    armedDeleteEntryIdx_ = -1;
    entries_ = buildUnifiedFilteredPresetList(instance_, userPresets_, selectedCategory_,
                                              kBrowserTags[std::clamp(selectedTagIdx_, 0, kBrowserTagCount - 1)],
                                              searchQuery_);
    const int n = static_cast<int>(entries_.size());
    const int active = findActiveUnifiedPresetIndex(entries_, instance_, activePresetIdx_);
    // The active preset wins whenever it is in the list. Otherwise an empty list gives -1, an
    // unset cursor goes to the first entry, and one past the end is pulled back: index 12 with 5
    // entries left becomes 4.
    if (active >= 0) cursorEntryIdx_ = active;
    else if (n == 0) cursorEntryIdx_ = -1;
    else if (cursorEntryIdx_ < 0) cursorEntryIdx_ = 0;
    else cursorEntryIdx_ = std::min(cursorEntryIdx_, n - 1);
    // Entries sit two to a row, so the row count is rounded up: 25 entries make 13 rows, and with
    // 10 visible the offset may reach 3. A list that fits gives 0, never a negative limit.
    const int maxOffset = std::max(0, (n + 1) / 2 - visibleGridRows());
    scrollOffsetRows_ = std::clamp(scrollOffsetRows_, 0, maxOffset);
    setNeedsDisplay();
}

void PresetBrowserView::ensureCursorVisible() {
    if (cursorEntryIdx_ < 0) return;
    const int row = cursorEntryIdx_ / 2;
    const int r = visibleGridRows();
    // Scrolls by the least that shows the row. With 10 visible rows and offset 0, entry 23 is in
    // row 11, so the offset becomes 11 + 1 - 10 = 2 and the row ends up last on screen.
    if (row < scrollOffsetRows_) scrollOffsetRows_ = row;
    else if (row >= scrollOffsetRows_ + r) scrollOffsetRows_ = row + 1 - r;
    setNeedsDisplay();
}

std::string PresetBrowserView::savedToLine(const std::filesystem::path& presetsDir) {
    std::string dir = presetsDir.string();
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') {
        // Trailing slashes are dropped so that HOME=/home/user/ matches too, but a lone "/" is
        // kept.
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        // Past an exact match, the character after the prefix has to be a slash. Without that test
        // /home/user2/presets would be shortened to ~2/presets when HOME is /home/user.
        if (dir == h) dir = "~";
        else if (dir.size() > h.size() && dir.compare(0, h.size(), h) == 0 && dir[h.size()] == '/')
            dir = "~" + dir.substr(h.size());
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return "Saved to " + dir + "*.ovxpreset (Press Return to Save, Esc to Cancel)";
}

void PresetBrowserView::draw(platform::Canvas& c) {
    c.save();
    // Has to run before the canvas is scaled: the picture is already at its final pixel size and
    // is refused under a scaled transform. If it returns false, the same chrome is drawn directly,
    // scaled within its own save and restore so the scale is not applied twice.
    if (!drawChromePicture(c)) {
        c.save();
        c.scale(scale_, scale_);
        drawChrome(c);
        c.restore();
    }
    c.scale(scale_, scale_);
    drawGrid(c);
    drawFooter(c);
    c.restore();
}

// Its output is cached, so any state it or its helpers come to depend on must also be added to
// chromeKey, or the old picture stays on screen. The footer's panel belongs here, while its
// changing text is left to drawFooter.
void PresetBrowserView::drawChrome(platform::Canvas& c) const {
    const UiRect panel{0, 0, 920, 624};
    fillRoundedRect(c, panel, 12, 0.036, 0.045, 0.064, 0.99);
    strokeRoundedRect(c, {1, 1, 918, 622}, 11.5, 1.6, 0.82, 0.64, 0.36, 0.78);
    strokeRoundedRect(c, {3, 3, 914, 618}, 10, 0.8, 0.25, 0.84, 1.0, 0.35);
    drawToolbar(c);
    drawTabsAndPills(c);
    if (saveDrawerOpen_) drawSaveDrawer(c);
    const UiRect footer{20, 544, 882, 66};
    fillRoundedRect(c, footer, 7, 0.03, 0.038, 0.054, 1.0);
    strokeRoundedRect(c, footer, 7, 1.0, 0.2, 0.26, 0.36, 1.0);
}

// The save path counts only while the drawer shows it, so a changed folder does not force a redraw
// of the picture while the drawer is closed.
PresetBrowserView::ChromeKey PresetBrowserView::chromeKey() const {
    return {scale_, saveDrawerOpen_, selectedCategory_, selectedTagIdx_, userPresetCount_, saveCategoryIdx_,
            saveDrawerOpen_ ? savedToText_ : std::string()};
}

// Returns true once the chrome has been painted from the picture, building that first if needed.
// False means nothing was painted and the caller must draw the chrome itself.
bool PresetBrowserView::drawChromePicture(platform::Canvas& c) {
    // The picture is the chrome's own pixels: it stands in for drawing only
    // where it lands on whole device pixels at its own size.
    if (dynamic_cast<platform::CairoCanvas*>(&c) == nullptr) return false;
    const platform::Affine& t = c.transform();
    // Exact comparison is intended: a scale, a rotation or a fractional offset such as 10.5 would
    // make the canvas resample the picture and blur its text and thin lines.
    if (t.xx != 1.0 || t.yy != 1.0 || t.xy != 0.0 || t.yx != 0.0 || t.x0 != std::round(t.x0) ||
        t.y0 != std::round(t.y0))
        return false;
    // Rounded to whole pixels: at scale 1.1 the picture is 1012 x 686, from 1012.0 and 686.4. The
    // check below turns away sizes under one pixel or over the image limit.
    const int w = static_cast<int>(std::lround(920.0 * scale_));
    const int h = static_cast<int>(std::lround(624.0 * scale_));
    if (w < 1 || h < 1 || w > platform::Image::kMaxSide || h > platform::Image::kMaxSide) return false;
    const ChromeKey key = chromeKey();
    if (!chromePicture_ || !(chromePictureKey_ == key)) {
        // Dropping the old picture first means a failure further down leaves none, so the next
        // draw tries again instead of showing stale chrome. The key is stored only once the new
        // picture exists.
        chromePicture_.reset();
        auto picture = platform::CairoCanvas::create(w, h);
        if (!picture) return false;
        picture->scale(scale_, scale_);
        drawChrome(*picture);
        chromePicture_ = picture->snapshot();
        if (!chromePicture_) return false;
        chromePictureKey_ = key;
    }
    c.drawImage(*chromePicture_, {0, 0, static_cast<double>(w), static_cast<double>(h)});
    return true;
}

// The key may stay behind, since a missing picture is enough to make drawChromePicture build a new
// one.
void PresetBrowserView::releaseDrawingCaches() { chromePicture_.reset(); }

void PresetBrowserView::drawToolbar(platform::Canvas& c) const {
    for (const ToolbarButton& b : kToolbar) drawButton(c, b.label, b.x, b.w, b.accent, false);
    drawButton(c, saveDrawerOpen_ ? "\u25BE Hide Save" : "\U0001F4BE Save Preset...", 696, 130, kSaveAccent, true);
    drawButton(c, "\u2715 Close", 832, 70, kCloseAccent, false);
}

void PresetBrowserView::drawTabsAndPills(platform::Canvas& c) const {
    for (int i = 0; i < kBrowserTabCount; ++i) {
        const UiRect r = tabRect(i, 52, 27);
        // Tabs are matched by filter value, while the pills below are matched by index, as
        // selectedTagIdx_ is a position in the tag arrays.
        const bool selected = kBrowserTabFilters[i] == selectedCategory_;
        if (selected) {
            fillRoundedRect(c, r, 6, 0.16, 0.42, 0.6, 1.0);
            strokeRoundedRect(c, r, 6, 1.2, 0.35, 0.88, 1.0, 0.92);
        } else {
            fillRoundedRect(c, r, 6, 0.082, 0.098, 0.132, 1.0);
        }
        std::string label = kBrowserTabLabels[i];
        if (kBrowserTabFilters[i] == kPresetFilterUserOnly)
            label = "\U0001F464 User (" + std::to_string(userPresetCount_) + ")";
        drawCenteredText(c, label, r, kFontA, selected ? white(1.0) : white(0.76), TextAlign::Center);
    }
    for (int i = 0; i < kBrowserTagCount; ++i) {
        const UiRect r = tabRect(i, 85, 24);
        const bool selected = i == selectedTagIdx_;
        if (selected) fillRoundedRect(c, r, 11, 0.48, 0.3, 0.12, 1.0);
        else fillRoundedRect(c, r, 11, 0.075, 0.094, 0.125, 1.0);
        drawCenteredText(c, kBrowserTagLabels[i], r, kFontC, selected ? Color{1.0, 0.86, 0.55, 1} : white(0.68),
                         TextAlign::Center);
    }
}

void PresetBrowserView::drawSaveDrawer(platform::Canvas& c) const {
    const UiRect panel{20, 116, 882, 126};
    fillRoundedRect(c, panel, 8, 0.055, 0.068, 0.094, 0.98);
    strokeRoundedRect(c, panel, 8, 1.3, 1.0, 0.74, 0.3, 0.88);
    drawCenteredText(c, "PRESET NAME", {32, 126, 78, 26}, kCaptionFont, {1.0, 0.78, 0.36, 1}, TextAlign::Left);
    drawCenteredText(c, "NOTES", {486, 126, 48, 26}, kCaptionFont, {0.56, 0.86, 1.0, 1}, TextAlign::Left);
    drawCenteredText(c, "CATEGORY", {32, 162, 78, 25}, kCaptionFont, white(0.78), TextAlign::Left);
    for (int i = 0; i < kSaveCategoryCount; ++i) {
        // A pitch of 110 for pills 104 wide: the seventh starts at 774 and ends at 878, inside the
        // drawer's right edge at 902.
        const UiRect r{114.0f + 110.0f * static_cast<float>(i), 162, 104, 25};
        const bool selected = i == saveCategoryIdx_;
        if (selected) {
            fillRoundedRect(c, r, 5, 0.42, 0.28, 0.1, 0.96);
            strokeRoundedRect(c, r, 5, 1.2, 1.0, 0.74, 0.26, 1.0);
        } else {
            fillRoundedRect(c, r, 5, 0.08, 0.1, 0.14, 0.96);
            strokeRoundedRect(c, r, 5, 0.8, 0.24, 0.3, 0.4, 1.0);
        }
        drawCenteredText(c, kSaveCategories[i], r, kFontA, selected ? white(1.0) : white(0.78), TextAlign::Center);
    }
    drawCenteredText(c, savedToText_, {32, 198, 598, 30}, kFontB, white(0.68), TextAlign::Left);
    const UiRect cancel{640, 198, 86, 30};
    fillRoundedRect(c, cancel, 5.5, 0.14, 0.17, 0.23, 1.0);
    strokeRoundedRect(c, cancel, 5.5, 0.9, 0.4, 0.48, 0.6, 1.0);
    drawCenteredText(c, "Cancel", cancel, kFontA, white(1.0), TextAlign::Center);
    const UiRect save{734, 198, 152, 30};
    fillRoundedRect(c, save, 5.5, 0.16, 0.44, 0.34, 1.0);
    strokeRoundedRect(c, save, 5.5, 1.3, 0.28, 0.96, 0.72, 1.0);
    drawCenteredText(c, "\u2713 Save .ovxpreset", save, kFontA, white(1.0), TextAlign::Center);
}

void PresetBrowserView::drawGrid(platform::Canvas& c) const {
    // With the drawer open the grid starts 10 units below its lower edge (116 + 126 = 242);
    // otherwise it starts 9 below the tag pills (85 + 24 = 109).
    const float top = saveDrawerOpen_ ? 252.0f : 118.0f;
    if (entries_.empty()) {
        drawCenteredText(c, kEmptyListText, {40, top + 80, 840, 32}, kFontA, white(0.68), TextAlign::Center);
        return;
    }
    // Looked up on each draw rather than stored by refilter, and kept separate from the cursor,
    // which can be on another card.
    const int active = findActiveUnifiedPresetIndex(entries_, instance_, activePresetIdx_);
    const int n = static_cast<int>(entries_.size());
    for (int r = 0; r < visibleGridRows(); ++r) {
        for (int col = 0; col < 2; ++col) {
            // Fills row by row, left then right: with offset 3, the second visible row's right
            // card is 2 · (3 + 1) + 1 = 9. An odd count leaves the last right-hand place empty
            // through the bounds test below.
            const int idx = 2 * (scrollOffsetRows_ + r) + col;
            if (idx < 0 || idx >= n) continue;
            const UnifiedPresetBrowserEntry& e = entries_[static_cast<std::size_t>(idx)];
            const float x = 20.0f + 444.0f * static_cast<float>(col);
            const float y = top + 38.0f * static_cast<float>(r);
            const UiRect card{x, y, 436, 34};
            // The active preset and the cursor are lit alike, so two cards can be lit at once.
            const bool lit = idx == active || idx == cursorEntryIdx_;
            const Color fill = lit ? (e.isUser ? Color{0.24, 0.18, 0.09, 1} : Color{0.13, 0.25, 0.36, 1})
                                   : (e.isUser ? Color{0.1, 0.09, 0.12, 1} : Color{0.078, 0.092, 0.122, 1});
            const Color border = lit ? (e.isUser ? Color{1.0, 0.74, 0.28, 1} : Color{0.32, 0.86, 1.0, 1})
                                     : (e.isUser ? Color{0.45, 0.36, 0.22, 1} : Color{0.16, 0.19, 0.24, 1});
            fillRoundedRect(c, card, 6, fill.r, fill.g, fill.b, 1.0);
            strokeRoundedRect(c, card, 6, lit ? 1.35 : 0.75, border.r, border.g, border.b, 1.0);
            drawCenteredText(c, e.favorite ? "\u2605" : "\u2606", {x + 4, y, 24, 34}, kFontA,
                             e.favorite ? Color{1.0, 0.78, 0.24, 1} : white(0.45), TextAlign::Center);
            drawCenteredText(c, e.name, {x + 28, y, e.isUser ? 250.0f : 274.0f, 34}, kFontA,
                             lit ? white(1.0) : white(0.89), TextAlign::Left);
            // A user card's badge is narrower and further left to make room for the delete button:
            // it ends at 396, the button spans 400 to 430, and the card is 436 wide. The name's
            // width shrinks to match, ending 4 units before the badge.
            const UiRect badge = e.isUser ? UiRect{x + 282, y + 6, 114, 22} : UiRect{x + 306, y + 6, 120, 22};
            fillRoundedRect(c, badge, 4, 0.045, 0.06, 0.085, 0.9);
            drawCenteredText(c, e.categoryLabel, badge, kFontC,
                             e.isUser ? Color{1.0, 0.78, 0.36, 0.96} : Color{0.45, 0.84, 0.96, 0.92},
                             TextAlign::Center);
            if (e.isUser) {
                const UiRect del{x + 400, y + 6, 30, 22};
                // A single index holds the armed state, so at most one card shows "Del?" at a
                // time.
                const bool armed = idx == armedDeleteEntryIdx_;
                if (armed) {
                    fillRoundedRect(c, del, 4, 0.55, 0.14, 0.14, 0.95);
                    strokeRoundedRect(c, del, 4, 0.8, 1.0, 0.36, 0.36, 1.0);
                    drawCenteredText(c, "Del?", del, Font{FontFamily::System, 8.4, FontWeight::Bold}, white(1.0),
                                     TextAlign::Center);
                } else {
                    fillRoundedRect(c, del, 4, 0.14, 0.16, 0.22, 0.95);
                    strokeRoundedRect(c, del, 4, 0.8, 0.45, 0.5, 0.6, 1.0);
                    drawCenteredText(c, "\U0001F5D1", del, Font{FontFamily::System, 10, FontWeight::Bold},
                                     white(1.0), TextAlign::Center);
                }
            }
        }
    }
}

void PresetBrowserView::drawFooter(platform::Canvas& c) const {
    const int n = static_cast<int>(entries_.size());
    int shown = cursorEntryIdx_;
    // A cursor that is unset or out of range gives way to the active preset. If that is not in the
    // list either, the two detail lines are left out and only the bottom line is drawn.
    if (shown < 0 || shown >= n) shown = findActiveUnifiedPresetIndex(entries_, instance_, activePresetIdx_);
    if (shown >= 0 && shown < n) {
        const UnifiedPresetBrowserEntry& e = entries_[static_cast<std::size_t>(shown)];
        std::string line = e.name + "   \u2022   Tags: [" + e.tags + "]";
        if (instance_ && instance_->mixLocked_.load()) line += kMixLockSuffix;
        drawCenteredText(c, line, {32, 548, 856, 20}, kFontA, {1.0, 0.76, 0.35, 1}, TextAlign::Left);
        drawCenteredText(c, e.description, {32, 568, 856, 18}, kFontB, white(0.8), TextAlign::Left);
    }
    Color bannerColor{0.46, 0.84, 0.98, 0.92};
    if (statusKind_ == BannerKind::Warning) bannerColor = {1.0, 0.55, 0.38, 1};
    else if (statusKind_ == BannerKind::Success) bannerColor = {0.28, 0.95, 0.72, 1};
    drawCenteredText(c, statusBanner_.empty() ? std::string(kKeyboardHint) : statusBanner_, {32, 588, 856, 18}, kFontC,
                     bannerColor, TextAlign::Left);
}

}  // namespace brunmoor::ui
