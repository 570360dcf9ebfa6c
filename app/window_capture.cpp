/*
 * Renders the bar and the editor into one off-screen canvas and writes it as a PNG. Sizes come
 * from the delegate's current view frames, so the window UI must have been built first. The bar is
 * drawn at the origin and the editor is shifted down by the bar's pixel height.
 */
#include "app/window_capture.h"

#include <cmath>
#include <memory>

#include "app/app_delegate.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "ui/brunmoor_mac_editor.h"

namespace brunmoor::app {

namespace {

// Sizes below two points are drawn as one pixel.
int pixelsFor(float points) {
    // lround is undefined for NaN and infinity, so those count as 0 and end up as one pixel.
    const long rounded = std::isfinite(points) ? std::lround(points) : 0;
    return rounded < 2 ? 1 : static_cast<int>(rounded);
}

}  // namespace

bool captureFullStandaloneWindowPng(AppDelegate& delegate, const char* path) {
    if (path == nullptr || delegate.bar() == nullptr || delegate.editor() == nullptr) return false;
    const platform::View* content = delegate.contentView();
    const int width = content != nullptr ? pixelsFor(content->frame().w) : 1;
    const int height = content != nullptr ? pixelsFor(content->frame().h) : 1;
    const int barHeight = pixelsFor(delegate.bar()->frame().h);

    std::unique_ptr<platform::CairoCanvas> canvas = platform::CairoCanvas::create(width, height);
    if (!canvas) return false;
    canvas->save();
    canvas->beginPath();
    canvas->addRect({0.0, 0.0, double(width), double(barHeight)});
    // The bar scales its height from its width, which can miss the rounded pixel height by a
    // fraction; the clip keeps that from spilling into the editor's area.
    canvas->clip();
    delegate.bar()->draw(*canvas);
    canvas->restore();

    canvas->save();
    canvas->translate(0.0, double(barHeight));
    delegate.editor()->drawLiveSnapshotInFlippedContext(*canvas);
    canvas->restore();

    const std::shared_ptr<const platform::Image> image = canvas->snapshot();
    return image != nullptr && platform::writePngFile(path, *image, platform::PngChannels::Rgba);
}

}  // namespace brunmoor::app
