#pragma once
// Renders the visualiser's picture off the UI thread. The UI thread hands in
// a filled record on every frame and takes the newest finished picture when it
// paints; it never waits. A frame whose previous render is still running is
// skipped, and a record equal to the last one renders nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/graphics/image.h"
#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/render_worker_pool.h"
#include "ui/visualiser/tile_renderer.h"

namespace brunmoor::ui {

// One finished picture: an opaque image in the canvas' ARGB32 format (bytes
// B, G, R, A), ready for the canvas view as it is. Never changed once handed out.
struct VisualiserPicture {
    int width = 0;
    int height = 0;
    std::shared_ptr<const platform::Image> image;  // width x height
    std::uint64_t serial = 0;                      // grows by one with every picture a renderer finishes

    std::span<const std::uint32_t> argb() const noexcept { return image->pixels(); }
};

enum class VisualiserSubmit {
    Started,      // a render of the record began
    Unchanged,    // same record and size as the last render: nothing to do
    Busy,         // the last render has not finished: this frame is skipped
    NoRenderer,   // no worker could start (or no memory): there is no picture
    EmptyCanvas,  // width or height below 1
};

class VisualiserRenderer {
public:
    // On the process-wide worker pool.
    VisualiserRenderer() noexcept;
    // On the given pool (null: no renderer) with the given instruction set.
    explicit VisualiserRenderer(std::shared_ptr<VisualiserWorkerPool> pool,
                                VisualiserIsa isa = bestVisualiserIsa()) noexcept;
    // Withdraws the running render; waits at most for tiles already started.
    ~VisualiserRenderer();
    VisualiserRenderer(const VisualiserRenderer&) = delete;
    VisualiserRenderer& operator=(const VisualiserRenderer&) = delete;

    // False when the workers could not start: the canvas stays empty.
    bool ready() const noexcept { return pool_ != nullptr; }

    // UI thread: starts rendering `record` at width x height pixels.
    VisualiserSubmit submit(const GPUUniforms& record, int width, int height) noexcept;

    // Any thread: the newest finished picture, or null before the first.
    std::shared_ptr<const VisualiserPicture> latestPicture() const noexcept;

    // A picture of `record` rendered now on the workers while the caller
    // waits (off-screen exports). Null without workers (the pipeline did not
    // start), for an empty size or without memory.
    std::shared_ptr<const VisualiserPicture> renderNow(const GPUUniforms& record, int width, int height) noexcept;

private:
    class FrameJob;

    void publish(std::vector<std::uint32_t>&& pixels, int width, int height) noexcept;
    std::vector<std::uint32_t> takeBuffer(int width, int height);

    std::shared_ptr<VisualiserWorkerPool> pool_;
    VisualiserIsa isa_;
    // Two jobs, so a frame can start while a worker is still letting go of
    // the job whose picture it has just published.
    std::unique_ptr<FrameJob> jobs_[2];
    std::atomic<bool> rendering_{false};  // from a submit to its picture's publication
    // The last record handed to a render, its comparison form and size.
    GPUUniforms lastRecord_{};
    int lastWidth_ = 0, lastHeight_ = 0;
    bool hasLast_ = false;

    mutable std::mutex pictureMutex_;  // held only to swap pointers and buffers
    std::shared_ptr<VisualiserPicture> published_;
    std::uint64_t serial_ = 0;
    // The next frame's pixel buffer, cleared on the worker that finished the
    // last one, so the UI thread neither clears nor copies pixels.
    std::vector<std::uint32_t> spare_;
};

// The canvas in pixels at an editor scale: round(1044 s) x round(322 s).
struct VisualiserCanvasSize {
    int width;
    int height;
};
VisualiserCanvasSize visualiserCanvasSize(double scale) noexcept;

// The off-screen picture's size (twice the 1044 x 322 canvas).
inline constexpr VisualiserCanvasSize kVisualiserOffscreenSize = {2088, 644};

}  // namespace brunmoor::ui
