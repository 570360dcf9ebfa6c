#pragma once
// Copies of images resampled to the pixel size they are drawn at, made once
// with a high-quality filter and shared by every canvas in the process (all
// editors at the same zoom draw the same copy). Scaling a 1620 × 1080 picture
// to the panel on every frame would cost more than the rest of the frame.
//
// Copies are keyed by Image::id() and the target size. They are dropped when
// their source image is destroyed (a picture redrawn every frame leaves no
// trail of copies) and, least recently used first, once the copies together
// exceed kBudgetBytes. A copy stays alive while someone holds it.
// Thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/image.h"

namespace brunmoor::platform {

class ScaledImageCache {
public:
    static constexpr std::size_t kBudgetBytes = std::size_t{16} << 20;

    static ScaledImageCache& shared();

    // The image resampled to width × height pixels. Null when the size is
    // bad or the copy cannot be made.
    std::shared_ptr<const Image> scaled(const Image& image, int width, int height);

    // Bytes held by the cached copies now.
    std::size_t bytesHeld() const;
    void clear();
    // Frees the copies and the cache's own state (the next call makes it
    // again). For a module about to be unloaded, while nothing draws; safe
    // to call twice.
    static void shutdown();
    // Drops the copies made from the image with this id (Image's destructor
    // calls it).
    void forgetSource(std::uint64_t id) noexcept;

private:
    ScaledImageCache() = default;
    struct Impl;
    // Made on first use; freed by shutdown().
    static std::atomic<Impl*> state_;
    Impl& impl() const;
};

// Resamples without caching (the work behind ScaledImageCache::scaled):
// bilinear down to half size, area-weighted below that; edges padded. Null
// on a bad size.
std::shared_ptr<const Image> resampleImage(const Image& image, int width, int height);

}  // namespace brunmoor::platform
