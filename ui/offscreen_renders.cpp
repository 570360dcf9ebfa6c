// Off-screen renders of the root view: the 2x panel PNG, the manual's
// screenshots and the live composite used by the application's capture.

#include "ui/offscreen_renders.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "plugin/atomic_file.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "ui/hover_help.h"
#include "ui/hud_overlay_view.h"
#include "ui/inline_value_field.h"
#include "ui/knob_layout.h"
#include "ui/preset_browser_view.h"
#include "ui/text_field.h"
#include "ui/root_editor_view.h"

namespace brunmoor::ui {

namespace {

// The help screenshot shows the ENV DEPTH knob's card with fixed values for
// the two modulation parameters, whatever the session set them to.
constexpr float kHelpCardPointX = 222.0f;
constexpr float kHelpCardPointY = 592.0f;
constexpr std::uint32_t kEnvDepthParamId = 17;
constexpr double kEnvDepthShowcaseValue = -55.0;
constexpr std::uint32_t kShowcaseParam18 = 18;
constexpr double kShowcaseParam18Value = 5.0;

// The manual's base screenshot is read back at most this large.
constexpr std::size_t kMaxBasePngBytes = 64u * 1024u * 1024u;

// The panel in design units; at the fixed 2x scale it fills the 2160 x 1440 screenshot exactly.
const platform::Rect kDesignSurface{0.0, 0.0, 1080.0, 720.0};

// The language the process uses for its texts, switched for one drawing and
// put back afterwards; the settings file is never written.
class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(int lang) {
        // The preferences are loaded before the cache is read; otherwise saved_ could hold a value
        // from before the load, and the destructor would put that back.
        plugin::ensureGlobalUiPrefsLoaded();
        saved_ = std::clamp(plugin::globalUiLanguageCache(), 0, 6);
        plugin::globalUiLanguageCache() = lang;
    }
    ~ScopedUiLanguage() { plugin::globalUiLanguageCache() = saved_; }
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    int saved_ = 0;
};

// Raised while an export draws, lowered on every way out.
class ShowcaseFlag {
public:
    // The destructor lowers the flag to 0 rather than to its earlier value, so two of these on one
    // flag must not be nested: the inner one would lower it for the outer.
    explicit ShowcaseFlag(signed char& flag) : flag_(flag) { flag_ = 1; }
    ~ShowcaseFlag() { flag_ = 0; }
    ShowcaseFlag(const ShowcaseFlag&) = delete;
    ShowcaseFlag& operator=(const ShowcaseFlag&) = delete;

private:
    signed char& flag_;
};

bool writePng(const std::filesystem::path& path, platform::CairoCanvas& canvas) {
    const std::shared_ptr<const platform::Image> image = canvas.snapshot();
    return image != nullptr && platform::writePngFile(path, *image, platform::PngChannels::Rgba);
}

// What a live field shows, for drawing it in its place.
TextFieldContent textFieldContentOf(const TextField& field) {
    TextFieldContent content;
    content.visible = !field.isHidden();
    content.frame = field.frame();
    content.value = field.text();
    content.placeholder = field.placeholder();
    return content;
}

}  // namespace

void drawTextFieldContent(platform::Canvas& canvas, const TextFieldContent& field, float scale) {
    if (!field.visible) return;
    const platform::Rect r{field.frame.x, field.frame.y, field.frame.w, field.frame.h};
    canvas.fillRoundedRect(r, 3.0, {0.045, 0.062, 0.09, 0.98});
    canvas.setLineWidth(0.9);
    canvas.strokeRoundedRect(r, 3.0, {0.3, 0.44, 0.62, 0.85});
    const bool hasValue = !field.value.empty();
    const std::string& text = hasValue ? field.value : field.placeholder;
    if (text.empty()) return;
    // Only the inset and the font size take the scale; the frame is used as given. At scale 1.5
    // the inset is 9 and the font 16.2.
    const double inset = 6.0 * scale;
    const platform::Font font{platform::FontFamily::System, 10.8 * scale,
                              hasValue ? platform::FontWeight::Semibold : platform::FontWeight::Regular};
    const platform::Color color = hasValue ? platform::Color{1, 1, 1, 1} : platform::Color{1, 1, 1, 0.48};
    // The width stops at zero for a field narrower than both insets: 16 wide at scale 1.5 gives 16
    // - 18 = -2.
    canvas.drawTextLine(text, {r.x + inset, r.y, std::max(0.0, r.w - 2.0 * inset), r.h}, font, color,
                        platform::TextAlign::Left);
}

std::shared_ptr<const platform::Image> RootEditorView::offscreenVisualiserPicture() {
    // The renderer is handed a copy of the frame, so telemetry_ stays as captured whatever is done
    // to it. The showcase argument is true while exportOffscreenRetinaPng holds its flag up.
    dsp::MetalVisualTelemetry frame = telemetry_;
    const std::shared_ptr<const VisualiserPicture> picture =
        visualiser_.renderOffscreen(frame, cb_.getPlainParam, now(), isOffscreenShowcase_ != 0);
    if (!picture) return nullptr;
    return picture->image;
}

// Draws a still of the panel and writes it: fresh telemetry first, then the visualiser picture
// made from it, then the panel with that picture. Without a capture callback the telemetry already
// held is used.
bool RootEditorView::exportOffscreenRetinaPng(const std::string& path) {
    if (path.empty()) return false;
    if (cb_.captureTelemetry) cb_.captureTelemetry(telemetry_);
    // Declared outside the block because the file is written after the flag is lowered; the flag
    // covers just the drawing.
    std::unique_ptr<platform::CairoCanvas> canvas;
    {
        ShowcaseFlag showcase(isOffscreenShowcase_);
        const std::shared_ptr<const platform::Image> picture = offscreenVisualiserPicture();
        canvas = platform::CairoCanvas::create(kScreenshotWidth, kScreenshotHeight);
        if (!canvas) return false;
        canvas->scale(2.0, 2.0);
        drawPanelInDesignSpace(*canvas, picture.get());
    }
    canvas->flush();
    return writePng(path, *canvas);
}

// Writes the base picture, reads it back from disk and composes the two other screenshots over
// that one decoded image, so all three show the same panel and visualiser frame. Without a
// readable base nothing further is written.
bool RootEditorView::exportManualShowcasePngs(const std::string& folder) {
    const std::filesystem::path dir(folder);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // an existing folder is fine; a failure shows in the writes
    if (!exportOffscreenRetinaPng((dir / kManualBaseFileName).string())) return false;
    std::string bytes;
    // At four bytes per pixel the raw picture takes 2160 x 1440 x 4 = 12,441,600 bytes, so the
    // base stays far below the 64 MiB limit.
    if (plugin::readFileBounded(dir / kManualBaseFileName, kMaxBasePngBytes, bytes) != plugin::ReadStatus::Ok) {
        return false;
    }
    const std::shared_ptr<const platform::Image> base = platform::decodePng(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!base) return false;
    const bool help = composeShowcasePng(*base, folder, kManualHelpFileName,
                                         [this](platform::Canvas& c) { drawHelpPopoverShowcase(c); });
    const bool drawer = composeShowcasePng(*base, folder, kManualSaveDrawerFileName,
                                           [this](platform::Canvas& c) { drawSaveDrawerShowcase(c); });
    // Both results are gathered before they are joined, so a failed help screenshot does not keep
    // the drawer's from being written.
    return help && drawer;
}

bool RootEditorView::composeShowcasePng(const platform::Image& base, const std::string& folder, const char* name,
                                        const std::function<void(platform::Canvas&)>& overlay) {
    std::unique_ptr<platform::CairoCanvas> canvas =
        platform::CairoCanvas::create(kScreenshotWidth, kScreenshotHeight);
    if (!canvas) return false;
    // Placed before the 2x scale, so the base lands pixel on pixel; the overlay then draws over it
    // in design units.
    canvas->drawImage(base, {0.0, 0.0, double(kScreenshotWidth), double(kScreenshotHeight)});
    canvas->save();
    canvas->scale(2.0, 2.0);
    overlay(*canvas);
    canvas->restore();
    canvas->flush();
    return writePng(std::filesystem::path(folder) / name, *canvas);
}

// Builds the help picture in two passes over the same canvas: the open language menu first, then
// the hover card of one knob. The menu stays in the picture because the second pass draws on top
// of the first.
void RootEditorView::drawHelpPopoverShowcase(platform::Canvas& canvas) {
    ScopedUiLanguage english(i18n::kUiLangEnglish);
    HudMenuLanguage language;
    language.lang = i18n::kUiLangEnglish;
    language.followsSystem = plugin::globalUiLanguageExplicitCache() == 0;
    language.hintsOn = plugin::globalPopoverHintsCache() != 0;

    // A private overlay: the live one keeps its menus, card and zoom.
    HudOverlayView overlay(flavor_);
    HudOverlayState menus;
    // 1.0 because the canvas already carries the 2x scale.
    menus.uiScale = 1.0f;
    menus.langMenuOpen = true;
    overlay.setState(menus);
    overlay.drawInDesignSpace(canvas, language);

    const auto& meta = plugin::getParameterMetadata();
    // The fixed showcase values win over the live reader, and the live reader over the table's
    // defaults; with no live reader, an id past the table reads as 0.
    const auto reader = [this, &meta](std::uint32_t id) {
        if (id == kEnvDepthParamId) return kEnvDepthShowcaseValue;
        if (id == kShowcaseParam18) return kShowcaseParam18Value;
        if (cb_.getPlainParam) return cb_.getPlainParam(id);
        return id < plugin::kNumParams ? meta[id].defaultValue : 0.0;
    };
    // Only a knob's cell may answer: a point between knobs draws no card.
    if (knobCellAt(kHelpCardPointX, kHelpCardPointY) >= 0) {
        HoverPopoverCardInfo card = findHoverCard(i18n::kUiLangEnglish, kHelpCardPointX, kHelpCardPointY,
                                                  ParamReaderRef(reader), telemetry_.autoGainDb, false);
        // Closed again so that the second pass does not draw the menu over itself.
        menus.langMenuOpen = false;
        overlay.setState(menus);
        overlay.setPopover(std::move(card), true);
        overlay.drawInDesignSpace(canvas, language);
    }
}

void RootEditorView::drawSaveDrawerShowcase(platform::Canvas& canvas) {
    // Dims the whole panel first; with no browser view this is all that is drawn.
    canvas.fillRect(kDesignSurface, {0.01, 0.02, 0.04, 0.52});
    if (browserView_ == nullptr) return;
    // Laid out at scale 1.0 since the canvas brings the 2x; without a preset callback index 0 is
    // passed.
    browserView_->updateScaleLayout(1.0f, cb_.getCurrentPreset ? cb_.getCurrentPreset() : 0, cb_.pluginInstance);
    browserView_->setSelectedCategory(0);
    browserView_->setSaveDrawerOpen(true);
    browserView_->setSaveCategoryIndex(1);
    browserView_->rebuildFilterList();
    canvas.save();
    // The view draws from its own origin and the sample texts below use the same coordinates, so
    // both rely on this translation.
    canvas.translate(kBrowserDesignRect.x, kBrowserDesignRect.y);
    browserView_->draw(canvas);
    // The drawer's fields are views of their own; their sample texts go where they lie.
    canvas.drawTextLine("Lead Vocal Silk Plate Custom", {120, 125, 360, 24},
                        {platform::FontFamily::System, 11.5, platform::FontWeight::Bold}, {1, 1, 1, 1},
                        platform::TextAlign::Left);
    canvas.drawTextLine("38ms Pre-Delay + -55% Wet-Only Vocal Ducking", {534, 125, 340, 24},
                        {platform::FontFamily::System, 10.8, platform::FontWeight::Medium}, {1, 1, 1, 0.86},
                        platform::TextAlign::Left);
    canvas.restore();
    // The drawer was opened on the live view, so it is closed once the picture is drawn.
    browserView_->setSaveDrawerOpen(false);
}

// Stacks the editor from bottom to top: panel, inline field, overlay, browser, each over the ones
// before. Hidden or absent views are left out.
void RootEditorView::drawLiveCompositeWithOverlays(platform::Canvas& canvas) {
    if (cb_.captureTelemetry) cb_.captureTelemetry(telemetry_);
    const std::shared_ptr<const platform::Image> picture = offscreenVisualiserPicture();
    canvas.save();
    // Only the panel is drawn in design units. The frames of the views below are used as they are,
    // in the canvas's own coordinates, so this scale must be undone before them.
    canvas.scale(uiScale_, uiScale_);
    drawPanelInDesignSpace(canvas, picture.get());
    canvas.restore();

    if (inlineField_ != nullptr && !inlineField_->isHidden()) {
        const platform::RectF f = inlineField_->frame();
        const platform::Rect r{f.x, f.y, f.w, f.h};
        canvas.fillRoundedRect(r, 3.0, {0.04, 0.06, 0.09, 0.98});
        canvas.setLineWidth(1.2);
        canvas.strokeRoundedRect(r, 3.0, {0.45, 0.94, 1.0, 0.95});
        // The font is scaled by hand because the panel's scale is no longer in force: 9.4 becomes
        // 14.1 at a uiScale_ of 1.5.
        canvas.drawTextLine(inlineField_->text(), r,
                            {platform::FontFamily::Monospaced, 9.4 * uiScale_, platform::FontWeight::Bold},
                            {0.45, 0.94, 1.0, 1.0}, platform::TextAlign::Center);
    }
    if (overlayView_ != nullptr && !overlayView_->isHidden()) {
        const platform::RectF f = overlayView_->frame();
        canvas.save();
        canvas.translate(f.x, f.y);
        overlayView_->draw(canvas);
        canvas.restore();
    }
    if (browserView_ != nullptr && !browserView_->isHidden()) {
        const platform::RectF f = browserView_->frame();
        canvas.save();
        canvas.translate(f.x, f.y);
        browserView_->draw(canvas);
        // Drawn after the browser and within its translation, since the fields are views of their
        // own whose frames are relative to it.
        for (TextField* field : {&browserView_->searchField(), &browserView_->saveNameField(),
                                 &browserView_->saveNotesField()}) {
            drawTextFieldContent(canvas, textFieldContentOf(*field), uiScale_);
        }
        canvas.restore();
    }
}

}  // namespace brunmoor::ui
