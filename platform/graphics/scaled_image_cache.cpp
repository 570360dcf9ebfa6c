#include "platform/graphics/scaled_image_cache.h"

#include <cairo.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

namespace brunmoor::platform {
namespace {

struct Entry {
    std::uint64_t id;
    int width;
    int height;
    std::shared_ptr<const Image> copy;
};

}  // namespace

struct ScaledImageCache::Impl {
    mutable std::mutex mutex;
    std::list<Entry> entries;  // most recent first
    std::size_t bytes = 0;
};

// The copies live until shutdown() (a module about to be unloaded) or the end
// of the process. Images destroyed after shutdown (static ones, at unload)
// find no state and make none.
std::atomic<ScaledImageCache::Impl*> ScaledImageCache::state_{nullptr};
namespace {
std::mutex gStateSlot;
}  // namespace

ScaledImageCache& ScaledImageCache::shared() {
    static ScaledImageCache cache;
    return cache;
}

ScaledImageCache::Impl& ScaledImageCache::impl() const {
    if (Impl* state = state_.load(std::memory_order_acquire)) return *state;
    std::lock_guard lock(gStateSlot);
    Impl* state = state_.load(std::memory_order_relaxed);
    if (state == nullptr) {
        state = new Impl();
        state_.store(state, std::memory_order_release);
    }
    return *state;
}

void ScaledImageCache::shutdown() {
    std::unique_ptr<Impl> state;
    {
        std::lock_guard lock(gStateSlot);
        state.reset(state_.exchange(nullptr, std::memory_order_acq_rel));
    }
    // The copies' destructors come back through forgetSource, which now
    // finds no state.
    state.reset();
}

std::shared_ptr<const Image> ScaledImageCache::scaled(const Image& image, int width, int height) {
    Impl& state = impl();
    {
        std::lock_guard lock(state.mutex);
        for (auto it = state.entries.begin(); it != state.entries.end(); ++it) {
            if (it->id == image.id() && it->width == width && it->height == height) {
                state.entries.splice(state.entries.begin(), state.entries, it);
                return it->copy;
            }
        }
    }
    // Resampled outside the lock: two threads asking at once both work, and
    // the second result replaces nothing (the first is kept).
    std::shared_ptr<const Image> copy = resampleImage(image, width, height);
    if (!copy) return nullptr;
    // Dropped copies are destroyed after the lock is released: an image's
    // destructor comes back here (forgetSource).
    std::list<Entry> dropped;
    {
        std::lock_guard lock(state.mutex);
        for (const Entry& e : state.entries)
            if (e.id == image.id() && e.width == width && e.height == height) return e.copy;
        state.entries.push_front({image.id(), width, height, copy});
        state.bytes += copy->byteSize();
        while (state.bytes > kBudgetBytes && state.entries.size() > 1) {
            state.bytes -= state.entries.back().copy->byteSize();
            dropped.splice(dropped.end(), state.entries, std::prev(state.entries.end()));
        }
    }
    return copy;
}

std::size_t ScaledImageCache::bytesHeld() const {
    std::lock_guard lock(impl().mutex);
    return impl().bytes;
}

void ScaledImageCache::forgetSource(std::uint64_t id) noexcept {
    Impl* existing = state_.load(std::memory_order_acquire);
    if (existing == nullptr) return;  // nothing was ever cached, or the cache was shut down
    Impl& state = *existing;
    std::list<Entry> dropped;  // destroyed after the lock is released
    std::lock_guard lock(state.mutex);
    for (auto it = state.entries.begin(); it != state.entries.end();) {
        const auto next = std::next(it);
        if (it->id == id) {
            state.bytes -= it->copy->byteSize();
            dropped.splice(dropped.end(), state.entries, it);
        }
        it = next;
    }
}

void ScaledImageCache::clear() {
    std::list<Entry> dropped;  // destroyed after the lock is released
    std::lock_guard lock(impl().mutex);
    dropped.swap(impl().entries);
    impl().bytes = 0;
}

std::shared_ptr<const Image> resampleImage(const Image& image, int width, int height) {
    if (width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide) return nullptr;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    // Cairo only reads a source surface; the const_cast lets it wrap ours.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
        image.width(), image.height(), image.width() * 4);
    bool ok = cairo_surface_status(target) == CAIRO_STATUS_SUCCESS &&
              cairo_surface_status(source) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, static_cast<double>(width) / image.width(), static_cast<double>(height) / image.height());
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        // Bilinear is exact enough down to half size (it then averages pixel
        // pairs) and several times faster; smaller copies need the
        // area-weighted filter.
        const bool halfOrLarger = width * 2 >= image.width() && height * 2 >= image.height();
        cairo_pattern_set_filter(pattern, halfOrLarger ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    if (!ok) return nullptr;
    return Image::fromArgb32(std::move(pixels), width, height);
}

}  // namespace brunmoor::platform
