// The preset browser's clicks, wheel, keys and actions.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "dsp/state/factory_presets.h"
#include "platform/window/clipboard.h"
#include "platform/window/desktop_opener.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/preset_names.h"
#include "plugin/user_presets.h"
#include "ui/preset_browser_view.h"
#include "ui/text_field.h"
#include "ui/ui_rect.h"

namespace brunmoor::ui {

namespace {

// Byte limit for the category text given to saveUserPreset, which is the category word, " | " and
// the notes. A four-letter word and the three-byte separator leave 88 bytes for the notes; the
// rest is cut without a message.
constexpr std::size_t kSavedCategoryMaxBytes = 95;

bool inside(float x, float y, float x0, float x1, float y0, float y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

bool isUnicodeBlank(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The tab or pill index under x, or -1 in a gap.
int stripIndexAt(float x, int count) {
    // Tabs and pills share one layout: 95 units wide, one every 98.5 units from x 20. For x 120
    // the first slot has ended at 115 and the second runs from 118.5 to 213.5, so the result is 1;
    // x 116 lies in the gap.
    for (int i = 0; i < count; ++i) {
        const float left = 20.0f + 98.5f * static_cast<float>(i);
        if (x >= left && x <= left + 95.0f) return i;
    }
    return -1;
}

}  // namespace

// Decodes forward for both ends, so no character is entered in its middle. A byte sequence that
// does not decode counts as text and stops the trimming, and a string of blanks gives an empty
// one.
std::string trimUnicodeBlanks(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const plugin::Utf8Step step = plugin::decodeUtf8At(s, begin);
        if (!step.valid || !isUnicodeBlank(step.codePoint)) break;
        begin += step.length;
    }
    // end follows the last non-blank character seen, so blanks between words stay and trailing
    // ones fall away. For " a b " begin is 1 and end stops at 4, which gives "a b".
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < s.size();) {
        const plugin::Utf8Step step = plugin::decodeUtf8At(s, pos);
        pos += step.length;
        if (!step.valid || !isUnicodeBlank(step.codePoint)) end = pos;
    }
    return std::string(s.substr(begin, end - begin));
}

// Whole characters are taken while they fit. With maxBytes 3, "ab" followed by a two-byte
// character is cut to "ab", since the third character would end at byte 4.
std::string cutAtCharacterBoundary(std::string_view s, std::size_t maxBytes) {
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const plugin::Utf8Step step = plugin::decodeUtf8At(s, pos);
        if (pos + step.length > maxBytes) break;
        pos += step.length;
        end = pos;
    }
    return std::string(s.substr(0, end));
}

// ---------------------------------------------------------------------------
// Text fields

namespace {

struct FieldSpec {
    UiRect rect;
    const char* placeholder;
    platform::FontWeight weight;
    double fontSize;
};
constexpr FieldSpec kSearchFieldSpec{{20, 14, 268, 28}, "Search 72 factory & user presets...",
                                     platform::FontWeight::Regular, 11.4};
constexpr FieldSpec kNameFieldSpec{{114, 126, 356, 26}, "Preset Name (e.g. Velvet Lead Plate)",
                                   platform::FontWeight::Semibold, 11.2};
constexpr FieldSpec kNotesFieldSpec{{536, 126, 348, 26}, "Optional studio notes / mix context...",
                                    platform::FontWeight::Regular, 10.8};

std::unique_ptr<TextField> makeStyledField(const FieldSpec& spec) {
    auto field = std::make_unique<TextField>("OrvalisBrowserTextField", kBrowserFieldMaxBytes);
    TextFieldStyle style;
    style.font = {platform::FontFamily::System, spec.fontSize, spec.weight};
    style.background = {0.045, 0.062, 0.09, 1.0};
    style.text = {0.96, 0.96, 0.96, 1.0};
    field->setStyle(style);
    field->setPlaceholder(spec.placeholder);
    return field;
}

// Frame and font size are worked out from the spec, not from the field's present values, so
// repeated zoom steps add up no error. At scale 1.5 the search font is 11.4 × 1.5 = 17.1.
void placeField(TextField& field, const FieldSpec& spec, float scale) {
    const UiRect& r = spec.rect;
    field.setFrame({r.x * scale, r.y * scale, r.w * scale, r.h * scale});
    platform::Font font = field.style().font;
    font.size = spec.fontSize * static_cast<double>(scale);
    field.setFont(font);
}

std::optional<BrowserNav> browserNavFor(TextFieldCommand command) {
    switch (command) {
        case TextFieldCommand::InsertNewline: return BrowserNav::InsertNewline;
        case TextFieldCommand::Cancel: return BrowserNav::Cancel;
        case TextFieldCommand::MoveUp: return BrowserNav::MoveUp;
        case TextFieldCommand::MoveDown: return BrowserNav::MoveDown;
        // In a field Left and Right move the caret.
        case TextFieldCommand::MoveLeft:
        case TextFieldCommand::MoveRight: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// addSubview takes over the fields; the raw pointers are kept for later calls. The two layout
// calls stand at the end because they use these pointers.
void PresetBrowserView::installTextFields() {
    searchField_ = &addSubview(makeStyledField(kSearchFieldSpec));
    saveNameField_ = &addSubview(makeStyledField(kNameFieldSpec));
    saveNotesField_ = &addSubview(makeStyledField(kNotesFieldSpec));
    for (TextField* field : {searchField_, saveNameField_, saveNotesField_}) {
        // The three fields share one handler, and what a command does depends on saveDrawerOpen_,
        // not on the field it came from: with the drawer open, Return in the search field saves
        // the preset too.
        field->onCommand = [this](TextFieldCommand command) {
            const std::optional<BrowserNav> nav = browserNavFor(command);
            return nav && handleKeyboardNav(*nav);
        };
    }
    // The list follows the search text while it is typed.
    searchField_->onTextChanged = [this] { setSearchQuery(searchField_->text()); };
    layoutSearchField();
    syncSaveDrawerSubviews();
}

void PresetBrowserView::layoutSearchField() { placeField(*searchField_, kSearchFieldSpec, scale_); }

void PresetBrowserView::syncSaveDrawerSubviews() {
    const bool hadKeyboard = saveNameField_->isEditing() || saveNotesField_->isEditing();
    saveNameField_->setHidden(!saveDrawerOpen_);
    saveNotesField_->setHidden(!saveDrawerOpen_);
    placeField(*saveNameField_, kNameFieldSpec, scale_);
    placeField(*saveNotesField_, kNotesFieldSpec, scale_);
    // A closing drawer hands the keyboard back to the browser.
    if (hadKeyboard && !saveDrawerOpen_) {
        if (platform::EventRouter* r = router()) r->makeFirstResponder(this);
    }
    setNeedsDisplay();
}

void PresetBrowserView::focusFieldForDrawer() {
    if (saveDrawerOpen_) saveNameField_->beginEditing(true);
    else searchField_->beginEditing(false);
}

// The flag is set first because syncSaveDrawerSubviews reads it. The list is not rebuilt here: the
// callers in this file do that next, as the number of visible rows changes between 7 and 11.
void PresetBrowserView::setSaveDrawerOpen(bool open) {
    saveDrawerOpen_ = open;
    syncSaveDrawerSubviews();
}

void PresetBrowserView::setSaveNameText(const std::string& text) { saveNameField_->setText(text); }
void PresetBrowserView::setSaveNotesText(const std::string& text) { saveNotesField_->setText(text); }
const std::string& PresetBrowserView::saveNameText() const { return saveNameField_->text(); }
const std::string& PresetBrowserView::saveNotesText() const { return saveNotesField_->text(); }

// ---------------------------------------------------------------------------
// Actions

platform::Clipboard& PresetBrowserView::clipboard() const {
    return clipboard_ ? *clipboard_ : platform::Clipboard::instance();
}

// Keys, card clicks and stepping load a row through here. The view hands the factory index or the
// file path to a callback, which does the loading. An index outside the list is ignored.
void PresetBrowserView::loadUnifiedEntryAtIndex(int index, bool closeAfter) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    // A copy, because the callbacks run code outside this class: if that rebuilds entries_, a
    // reference would dangle.
    const UnifiedPresetBrowserEntry e = entries_[static_cast<std::size_t>(index)];
    if (e.isUser) {
        // A damaged file is reported here; the card stays unlit.
        plugin::UserPresetRecord record;
        // The record is thrown away; the read only tests the file, as the callback gets the path.
        // It comes before the cursor moves, so a failed load leaves cursor and scroll position as
        // they were.
        if (!plugin::readUserPresetFile(e.user.path, record)) {
            setStatusBanner("\u2715 Could not load '" + e.name + "' (damaged file).", BannerKind::Warning);
            return;
        }
    }
    cursorEntryIdx_ = index;
    ensureCursorVisible();
    if (e.isUser) {
        if (onLoadUserPreset) onLoadUserPreset(e.user.path, closeAfter);
    } else {
        activePresetIdx_ = e.factoryIndex;
        if (onSelectPreset) onSelectPreset(e.factoryIndex, closeAfter);
    }
    setNeedsDisplay();
}

// The list is rebuilt first, so the step counts rows that match the files now on disk. It starts
// from the active preset, not from the cursor. True means a step was tried: a damaged file at the
// new row still returns true and shows the warning banner.
bool PresetBrowserView::stepFilteredPresetByDelta(int delta) {
    if (!instance_) return false;
    rebuildFilterList();
    const int n = static_cast<int>(entries_.size());
    if (n == 0) return false;
    const int active = findActiveUnifiedPresetIndex(entries_, instance_, activePresetIdx_);
    loadUnifiedEntryAtIndex(steppedPresetRow(active, delta, n), false);
    return true;
}

// An open drawer takes Return and Escape for itself, so leaving the browser from there takes two
// Escapes; Up and Down are then reported as not handled. With the drawer closed, an arrow loads
// the new row at once and leaves the browser open.
bool PresetBrowserView::handleKeyboardNav(BrowserNav nav) {
    if (saveDrawerOpen_) {
        if (nav == BrowserNav::InsertNewline) {
            commitInlinePresetSave();
            return true;
        }
        if (nav == BrowserNav::Cancel) {
            setSaveDrawerOpen(false);
            rebuildFilterList();
            return true;
        }
        return false;
    }
    const int n = static_cast<int>(entries_.size());
    if (nav == BrowserNav::Cancel) {
        if (onCloseBrowser) onCloseBrowser();
        return true;
    }
    if (nav == BrowserNav::InsertNewline) {
        // Return loads the cursor row again, this time closing the browser. When the cursor points
        // at no row, as in an empty list, the browser just closes.
        if (cursorEntryIdx_ >= 0 && cursorEntryIdx_ < n) loadUnifiedEntryAtIndex(cursorEntryIdx_, true);
        else if (onCloseBrowser) onCloseBrowser();
        return true;
    }
    if (n == 0) return false;
    if (nav == BrowserNav::MoveDown) {
        // Two cards make a row, so Down adds 2 and stops at the last entry: with 7 entries, 5 goes
        // to 6, which is in the other column. A cursor of -1 is treated like 0 and goes to 2.
        loadUnifiedEntryAtIndex(cursorEntryIdx_ <= 0 ? std::min(2, n - 1) : std::min(cursorEntryIdx_ + 2, n - 1), false);
        return true;
    }
    if (nav == BrowserNav::MoveUp) {
        // Cursors below 3 go to the first entry, so 1 moves to 0 and the index cannot turn
        // negative; from 3 on the column is kept, as in 3 to 1.
        loadUnifiedEntryAtIndex(cursorEntryIdx_ < 3 ? 0 : cursorEntryIdx_ - 2, false);
        return true;
    }
    return false;
}

void PresetBrowserView::keyDown(const platform::KeyEvent& event) {
    namespace kc = platform::keycode;
    switch (event.keyCode) {
        case kc::kReturn:
        case kc::kEnter:
            if (handleKeyboardNav(BrowserNav::InsertNewline)) return;
            break;
        case kc::kEscape:
            if (handleKeyboardNav(BrowserNav::Cancel)) return;
            break;
        case kc::kDown:
            if (handleKeyboardNav(BrowserNav::MoveDown)) return;
            break;
        case kc::kUp:
            if (handleKeyboardNav(BrowserNav::MoveUp)) return;
            break;
        case kc::kLeft:
        case kc::kRight:
            // Handled here and not as BrowserNav commands, because a text field keeps these keys
            // for its caret. They step one card in reading order: Right from 1, at the end of the
            // first row, goes to 2 on the next.
            if (!saveDrawerOpen_ && !entries_.empty()) {
                const int last = static_cast<int>(entries_.size()) - 1;
                loadUnifiedEntryAtIndex(event.keyCode == kc::kLeft ? std::max(cursorEntryIdx_ - 1, 0)
                                                                   : std::min(cursorEntryIdx_ + 1, last),
                                        false);
                return;
            }
            break;
        default:
            break;
    }
    View::keyDown(event);
}

void PresetBrowserView::scrollWheel(const platform::WheelEvent& event) {
    if (event.deltaY > 0.5f) --scrollOffsetRows_;
    else if (event.deltaY < -0.5f) ++scrollOffsetRows_;
    else return;
    const int n = static_cast<int>(entries_.size());
    // The highest offset is the row count less the visible rows: 45 entries make 23 rows, so 12
    // with the drawer closed and 16 with it open. The inner max is for short lists, as std::clamp
    // needs an upper bound not below the lower one.
    scrollOffsetRows_ = std::clamp(scrollOffsetRows_, 0, std::max(0, (n + 1) / 2 - visibleGridRows()));
    setNeedsDisplay();
}

void PresetBrowserView::mouseDown(const platform::MouseEvent& event) {
    const float s = scale_ > 0.0f ? scale_ : 1.0f;
    clickAt(event.position.x / s, event.position.y / s, event.clickCount);
}

// Forgetting the pending stem makes a replace warning from an earlier opening void. The name is
// prefilled and the field shown before editing begins, so that the selection covers the new name.
void PresetBrowserView::openSaveDrawerToggle() {
    saveDrawerOpen_ = !saveDrawerOpen_;
    if (saveDrawerOpen_ && instance_) prefillSaveName();
    pendingReplaceStem_.clear();
    syncSaveDrawerSubviews();
    rebuildFilterList();
    if (saveDrawerOpen_) saveNameField_->beginEditing(true);
}

// The bands are tested from top to bottom and a click ends in the first that fits, even in a gap.
// The close button comes first because its box, y 12 to 42, overlaps the toolbar band.
void PresetBrowserView::clickAt(float x, float y, int clickCount) {
    if (inside(x, y, 832, 902, 12, 42)) {
        if (onCloseBrowser) onCloseBrowser();
        return;
    }
    if (y >= 14 && y <= 42) {
        clickToolbar(x);
        return;
    }
    if (y >= 52 && y <= 79) {
        const int i = stripIndexAt(x, kBrowserTabCount);
        if (i >= 0) setSelectedCategory(kBrowserTabFilters[i]);
        return;
    }
    if (y >= 85 && y <= 109) {
        const int i = stripIndexAt(x, kBrowserTagCount);
        if (i >= 0) setSelectedTagIndex(i);
        return;
    }
    if (saveDrawerOpen_ && inside(x, y, 20, 902, 116, 242)) {
        if (y >= 162 && y <= 187) {
            for (int i = 0; i < kSaveCategoryCount; ++i) {
                const float left = 114.0f + 110.0f * static_cast<float>(i);
                if (x >= left && x <= left + 104.0f) {
                    saveCategoryIdx_ = i;
                    setNeedsDisplay();
                    return;
                }
            }
        }
        if (inside(x, y, 640, 726, 198, 228)) {
            setSaveDrawerOpen(false);
            rebuildFilterList();
        } else if (inside(x, y, 734, 886, 198, 228)) {
            commitInlinePresetSave();
        }
        return;
    }
    clickGrid(x, y, clickCount);
}

// Works from x alone, since clickAt has already checked the height. The zones lie 4 units apart,
// and a click between them does nothing.
void PresetBrowserView::clickToolbar(float x) {
    if (x >= 294 && x <= 346) {
        searchField_->setText({});
        // The query is cleared as well as the field, so the reset does not depend on whether
        // setText reports a change.
        searchQuery_.clear();
        selectedCategory_ = kPresetFilterAll;
        selectedTagIdx_ = 0;
        scrollOffsetRows_ = 0;
        setStatusBanner("Filter reset \u2014 showing all Factory & User presets.", BannerKind::Info);
        rebuildFilterList();
    } else if (x >= 350 && x <= 406) {
        if (!instance_) return;
        instance_->loadInitPreset(true);
        if (onSyncHostAll) onSyncHostAll();
        setStatusBanner("\u2713 Loaded Init \u2014 Clean Studio Slate (neutral starting patch).", BannerKind::Success);
        rebuildFilterList();
    } else if (x >= 410 && x <= 478) {
        if (!instance_ || !preBrowseSnapshot_.valid) return;
        instance_->restoreRevertSnapshot(preBrowseSnapshot_);
        activePresetIdx_ = std::clamp(instance_->currentPreset_.load(), 0, dsp::kFactoryPresetCount - 1);
        if (onSyncHostAll) onSyncHostAll();
        setStatusBanner("\u21BA Reverted to pre-browse sound snapshot.", BannerKind::Success);
        rebuildFilterList();
    } else if (x >= 482 && x <= 546) {
        if (!instance_) return;
        if (clipboard().writeText(instance_->exportPresetToClipboardText()))
            setStatusBanner(
                "\u2713 Copied <OrvalisPreset> text to clipboard \u2014 share anywhere (Discord, forum, notes)!",
                BannerKind::Success);
        else
            setStatusBanner("\u2715 Could not write to the clipboard.", BannerKind::Warning);
    } else if (x >= 550 && x <= 616) {
        if (!instance_) return;
        const std::optional<std::string> text = clipboard().readText();
        if (text && instance_->importPresetFromClipboardText(*text)) {
            if (onSyncHostAll) onSyncHostAll();
            setStatusBanner("\u2713 Imported clipboard preset: " + instance_->activePresetCleanName(),
                            BannerKind::Success);
            rebuildFilterList();
        } else {
            setStatusBanner("\u2715 Clipboard does not contain a valid <OrvalisPreset v=\"1.0\" .../> block.",
                            BannerKind::Warning);
        }
    } else if (x >= 620 && x <= 692) {
        const std::filesystem::path dir = plugin::BrunmoorPluginInstance::getUserPresetsDir();
        if (!dir.empty()) {
            if (openFolder) openFolder(dir.string());
            else platform::openWithDesktop(dir.string());
        }
    } else if (x >= 696 && x <= 826) {
        openSaveDrawerToggle();
    }
}

// Cards are 34 high, one row every 38 units, in two columns 436 wide. With the drawer closed,
// scroll offset 3 and a click at (500, 160), the second visible row spans 156 to 190 and the
// column is 1, so the index is 2 × (3 + 1) + 1 = 9.
void PresetBrowserView::clickGrid(float x, float y, int clickCount) {
    const float top = saveDrawerOpen_ ? 252.0f : 118.0f;
    const int n = static_cast<int>(entries_.size());
    for (int r = 0; r < visibleGridRows(); ++r) {
        const float rowY = top + 38.0f * static_cast<float>(r);
        if (y < rowY || y > rowY + 34.0f) continue;
        for (int col = 0; col < 2; ++col) {
            const float left = col == 0 ? 20.0f : 464.0f;
            if (x < left || x > left + 436.0f) continue;
            const int idx = 2 * (scrollOffsetRows_ + r) + col;
            if (idx < 0 || idx >= n) return;
            clickCard(idx, x - left, clickCount);
            return;
        }
    }
}

// The card has three zones by distance from its left edge: the star below 28, delete from 400 on
// user presets, and loading elsewhere. Without an instance the first two act as loading.
void PresetBrowserView::clickCard(int idx, float dx, int clickCount) {
    const UnifiedPresetBrowserEntry e = entries_[static_cast<std::size_t>(idx)];
    if (dx < 28.0f && instance_) {
        // Stars change no parameter: the host is not told.
        plugin::FavoritesUpdate outcome = plugin::FavoritesUpdate::Written;
        if (e.isUser) outcome = instance_->toggleUserPresetFavorite(userPresetFileStem(e.user.path));
        else if (!instance_->toggleFactoryPresetFavorite(e.factoryIndex)) outcome = plugin::FavoritesUpdate::WriteFailed;
        rebuildFilterList();
        if (outcome == plugin::FavoritesUpdate::ListFull)
            setStatusBanner("\u2715 The favourites list is full: unstar a preset first.", BannerKind::Warning);
        else if (outcome == plugin::FavoritesUpdate::WriteFailed)
            setStatusBanner("\u2715 Could not save the favourites list.", BannerKind::Warning);
        return;
    }
    if (e.isUser && dx >= 400.0f && instance_) {
        // Deleting takes two clicks on the same row. The first arms it, a click on another user
        // preset's delete zone moves the arming there, and a click that loads a card clears it.
        if (armedDeleteEntryIdx_ != idx) {
            armedDeleteEntryIdx_ = idx;
            setStatusBanner("Click [Del?] again on the highlighted user preset to confirm deletion.",
                            BannerKind::Warning);
            return;
        }
        if (instance_->deleteUserPresetFile(e.user.path)) {
            setStatusBanner("\U0001F5D1 Deleted user preset '" + e.name + "'.", BannerKind::Info);
            rebuildFilterList();
        }
        return;
    }
    armedDeleteEntryIdx_ = -1;
    loadUnifiedEntryAtIndex(idx, clickCount > 1);
    // A card click leaves the fields: the arrows step through the list.
    if (!isHiddenOrHasHiddenAncestor()) {
        // The load may have closed the browser; a hidden one does not take the keyboard.
        if (platform::EventRouter* r = router()) r->makeFirstResponder(this);
    }
}

// A refused save, whether for an empty name, a replace warning or a failed write, leaves the
// drawer open with its texts, so that the user can correct them and try again.
void PresetBrowserView::commitInlinePresetSave() {
    if (!instance_) return;
    const std::string name = trimUnicodeBlanks(saveNameText());
    if (name.empty()) {
        setStatusBanner("\u2715 Enter a preset name before saving.", BannerKind::Warning);
        return;
    }
    const std::string notes = trimUnicodeBlanks(saveNotesText());
    const std::string word = kSaveCategories[std::clamp(saveCategoryIdx_, 0, kSaveCategoryCount - 1)];
    const std::string category =
        cutAtCharacterBoundary(notes.empty() ? word : word + " | " + notes, kSavedCategoryMaxBytes);

    // A different preset stored under the same file name is replaced only
    // on a second Save.
    const std::string stem = plugin::makeUserPresetStem(name);
    const std::string fileName = stem + ".ovxpreset";
    const std::filesystem::path target = plugin::BrunmoorPluginInstance::getUserPresetsDir() / fileName;
    plugin::UserPresetRecord existing;
    // The warning is skipped when this stem was already warned about, when no readable file is
    // there, or when the file holds the same name. The new name is sanitised first, so that one
    // changed by sanitising can still match what is stored.
    if (pendingReplaceStem_ != stem && plugin::readUserPresetFile(target, existing) &&
        existing.name != plugin::sanitizePresetText(name, plugin::kUserPresetTextMaxBytes)) {
        pendingReplaceStem_ = stem;
        setStatusBanner("\u2715 '" + fileName + "' holds '" + existing.name + "' \u2014 Save again to replace it.",
                        BannerKind::Warning);
        return;
    }
    // Cleared before writing, so the confirmation serves one attempt; after a failed write the
    // next Save asks again.
    pendingReplaceStem_.clear();
    if (!instance_->saveUserPreset(name.c_str(), category.c_str())) {
        setStatusBanner("\u2715 Failed to write .ovxpreset file \u2014 check Presets folder permissions.",
                        BannerKind::Warning);
        return;
    }
    setSaveDrawerOpen(false);
    setStatusBanner("\u2713 Saved '" + fileName + "' (" + word + ") \u2014 synced across all DAW sessions!",
                    BannerKind::Success);
    // The list is read again before the cursor is brought into view, since the new file may have
    // moved the rows.
    rebuildFilterList();
    ensureCursorVisible();
}

}  // namespace brunmoor::ui
