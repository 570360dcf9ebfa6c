#pragma once
// Inside the platform layer only: the Pango side of the text engine, shared
// by CairoCanvas and text_engine.cpp.

#include <pango/pangocairo.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/graphics/canvas.h"

namespace brunmoor::platform::detail {

enum class LayoutMode {
    Line,     // one line cut with "…" at width, aligned in width
    Wrapped,  // wrapped at width, line spacing 1.2, Korean words whole
    Natural,  // one line, as wide as it is
};

struct LayoutRequest {
    std::string_view text;  // sanitised, valid UTF-8
    Font font;
    LayoutMode mode = LayoutMode::Natural;
    double width = 0.0;  // Line, Wrapped: user units, > 0
    TextAlign align = TextAlign::Left;
};

struct GObjectUnref {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectUnref>;

class TextEngine {
public:
    static TextEngine& instance();
    // Frees the engine made by instance() (the next call makes a new one).
    // Only while nothing lays out text; safe when none was made.
    static void destroyInstance();

    // Held while a layout is made and used: Pango objects are not thread-safe.
    std::mutex& mutex() noexcept { return mutex_; }

    // With mutex() held: the layout for the request, from the cache or made
    // now (then cached). The caller holds its own reference.
    LayoutRef layoutLocked(const LayoutRequest& request);

    void setLanguageLocked(std::string_view code);
    bool pinnedFontsAvailable() const noexcept { return pinned_; }

    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

private:
    TextEngine();
    ~TextEngine();

    struct Impl;
    std::mutex mutex_;
    Impl* impl_;
    bool pinned_ = false;
};

}  // namespace brunmoor::platform::detail
