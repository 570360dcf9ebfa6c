#pragma once
// The canvas that draws pixels, with Cairo: into an image it owns, or into
// pixels the caller owns (for example shared memory shown in a window).
//
// Pixel format: Cairo's ARGB32, premultiplied alpha, one uint32_t per pixel
// (0xAARRGGBB in native byte order), rows strideBytes() apart.
//
//     auto canvas = CairoCanvas::create(2160, 1440);   // null on failure
//     canvas->scale(2, 2);
//     panel.draw(*canvas);
//     canvas->flush();
//     show(canvas->pixels(), canvas->strideBytes());
//
// Images drawn at a steady size are scaled once with a high-quality filter
// and the scaled copy is reused, by every canvas in the process (see
// scaled_image_cache.h).

#include <cstdint>
#include <memory>

#include "platform/graphics/canvas.h"

namespace brunmoor::platform {

class CairoCanvas final : public Canvas {
public:
    // A new transparent image of width × height pixels (1..Image::kMaxSide).
    // Null when the size is bad or the memory cannot be had.
    static std::unique_ptr<CairoCanvas> create(int width, int height);
    // Draws into the caller's pixels, which must outlive the canvas.
    // strideBytes must be at least width·4 and a multiple of 4. Null on bad
    // arguments.
    static std::unique_ptr<CairoCanvas> createForPixels(std::uint32_t* pixels, int width, int height,
                                                        int strideBytes);
    ~CairoCanvas() override;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    int strideBytes() const noexcept { return stride_; }
    // The pixels; call flush() first when reading them after drawing.
    std::uint32_t* pixels() noexcept { return pixels_; }
    const std::uint32_t* pixels() const noexcept { return pixels_; }

    // Finishes pending drawing so pixels() holds it.
    void flush() noexcept;
    // Sets every pixel to the colour (ignoring transform, clip and alpha).
    void clear(Color color) noexcept;
    // Sets the pixels of one rectangle (in pixels, clipped to the canvas) to
    // the colour, ignoring transform, clip and alpha.
    void clear(Color color, int x, int y, int width, int height) noexcept;
    // Composites another canvas' pixels with their top left corner at `at`
    // (user space), under this canvas' transform, clip and alpha. At an
    // identity scale and whole-pixel position it is a plain copy of opaque
    // pixels: how a picture kept between frames is shown again.
    void drawCanvas(CairoCanvas& source, Point at) noexcept;
    // False when Cairo reported a failure (drawing then does nothing).
    bool ok() const noexcept;
    // A copy of the pixels as an image (flushes first). Null on failure.
    std::shared_ptr<const Image> snapshot();

private:
    struct Impl;
    CairoCanvas(Impl* impl, std::uint32_t* pixels, int width, int height, int stride);

    void doSave() override;
    void doRestore() override;
    void doSetTransform(const Affine& transform) override;
    void doBeginPath() override;
    void doMoveTo(Point p) override;
    void doLineTo(Point p) override;
    void doCurveTo(Point c1, Point c2, Point end) override;
    void doArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) override;
    void doClosePath() override;
    void doAddEllipse(Rect r) override;
    void doFill(Color c) override;
    void doStroke(Color c) override;
    void doClip() override;
    void doClipAll() override;
    void doFillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) override;
    void doFillRadialGradient(Point c0, double r0, Point c1, double r1,
                              std::span<const GradientStop> stops) override;
    void doDrawImage(const Image& image, Rect dst) override;
    void doDrawTextLine(std::string_view text, Rect box, const Font& font, Color color,
                        TextAlign align) override;
    void doDrawTextWrapped(std::string_view text, Rect box, const Font& font, Color color) override;
    TextExtent doMeasureText(std::string_view text, const Font& font, double wrapWidth) override;

    Impl* impl_;
    std::uint32_t* pixels_;
    int width_;
    int height_;
    int stride_;
};

}  // namespace brunmoor::platform
