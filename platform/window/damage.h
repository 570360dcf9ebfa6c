#pragma once
// The parts of a window's picture that changed since it was last shown, as
// whole-pixel rectangles: what one frame redraws and presents. Rectangles
// that overlap are merged, so no pixel is drawn or sent twice in a frame, and
// a region that grows past a few pieces becomes their bounding box (each
// piece costs a clip edge and a request to the server).

#include <vector>

#include "platform/window/events.h"

namespace brunmoor::platform {

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool isEmpty() const { return w <= 0 || h <= 0; }
    long long area() const { return isEmpty() ? 0 : static_cast<long long>(w) * h; }
    bool intersects(const PixelRect& o) const {
        return !isEmpty() && !o.isEmpty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class DamageRegion {
public:
    // More pieces than this become one bounding box.
    static constexpr std::size_t kMaxPieces = 8;

    // A region of a width × height window (rectangles are clipped to it).
    DamageRegion(int width, int height);

    // The pixels a rectangle in window coordinates touches, even in part.
    // Nothing for an empty or non-finite one.
    void add(RectF rect);
    void addAll();

    bool isEmpty() const { return pieces_.empty(); }
    // True when the region is the whole window.
    bool coversAll() const;
    // Touches the rectangle (window coordinates, fractional edges rounded out).
    bool intersects(RectF rect) const;
    const std::vector<PixelRect>& pieces() const { return pieces_; }
    long long area() const;

private:
    void insert(PixelRect r);

    PixelRect window_;
    std::vector<PixelRect> pieces_;
};

}  // namespace brunmoor::platform
