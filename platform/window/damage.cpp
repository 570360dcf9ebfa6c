/*
 * Turns fractional rectangles into whole-pixel pieces and keeps those pieces disjoint. add()
 * rounds outward, cuts to the window and hands the result to insert(), which absorbs the pieces it
 * overlaps before storing the union. The queries read the pieces as they stand, so area() can add
 * them up without counting a pixel twice.
 */
#include "platform/window/damage.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::platform {
namespace {

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w);
    const int y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w);
    const int y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that do not meet give a zero width or height instead of a negative one, and
    // insert() drops the result.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The whole pixels a rectangle touches; empty for bad geometry.
PixelRect roundedOut(RectF r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h) || r.w <= 0.0f ||
        r.h <= 0.0f) {
        return {};
    }
    // Far beyond any window: clamped before converting, so the casts stay defined.
    constexpr double kLimit = 1.0e7;
    const double x0 = std::clamp(std::floor(double(r.x)), -kLimit, kLimit);
    const double y0 = std::clamp(std::floor(double(r.y)), -kLimit, kLimit);
    // The far edge is rounded from the sum, not from the width: x = 1.5 with w = 1 spans 1.5 to
    // 2.5, touches pixels 1 and 2, and gives x = 1, w = 2.
    const double x1 = std::clamp(std::ceil(double(r.x) + double(r.w)), -kLimit, kLimit);
    const double y1 = std::clamp(std::ceil(double(r.y) + double(r.h)), -kLimit, kLimit);
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

}  // namespace

DamageRegion::DamageRegion(int width, int height) : window_{0, 0, std::max(0, width), std::max(0, height)} {}

void DamageRegion::add(RectF rect) { insert(intersect(roundedOut(rect), window_)); }

void DamageRegion::addAll() {
    pieces_.clear();
    if (!window_.isEmpty()) pieces_.push_back(window_);
}

bool DamageRegion::coversAll() const { return pieces_.size() == 1 && pieces_.front() == window_; }

bool DamageRegion::intersects(RectF rect) const {
    const PixelRect r = roundedOut(rect);
    return std::any_of(pieces_.begin(), pieces_.end(), [&](const PixelRect& p) { return p.intersects(r); });
}

long long DamageRegion::area() const {
    long long sum = 0;
    for (const PixelRect& p : pieces_) sum += p.area();
    return sum;
}

void DamageRegion::insert(PixelRect r) {
    if (r.isEmpty()) return;
    // A merged piece may now meet pieces the new one did not: repeat until
    // nothing overlaps.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
            // Overlap is strict: a piece ending at x = 10 and one starting there stay separate.
            if (it->intersects(r)) {
                r = unite(r, *it);
                pieces_.erase(it);
                merged = true;
                // The erase invalidates the iterator, so the scan must restart. Each restart has
                // one piece fewer, so the loop ends.
                break;
            }
        }
    }
    pieces_.push_back(r);
    // The ninth piece collapses the list. The box may take in undamaged pixels but stays inside
    // the window, as the pieces do.
    if (pieces_.size() > kMaxPieces) {
        PixelRect box = pieces_.front();
        for (const PixelRect& p : pieces_) box = unite(box, p);
        pieces_.assign(1, box);
    }
}

}  // namespace brunmoor::platform
