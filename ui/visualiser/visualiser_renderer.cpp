/*
 * Turns records into finished pictures on the worker pool. A live submit prepares a job and a
 * pixel buffer and hands its tiles to the workers; the job's completion publishes the picture and
 * leaves a cleared buffer for the next frame. The rendering_ flag admits one live render at a
 * time, and pictureMutex_ guards the published picture and the spare buffer. Off-screen renders
 * use their own job and buffer and leave the live state alone.
 */
#include "ui/visualiser/visualiser_renderer.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace brunmoor::ui {

namespace {

constexpr double kCanvasDesignWidth = 1044.0;
constexpr double kCanvasDesignHeight = 322.0;
// Keeps the pixel count within an int: 16384 x 16384 = 268435456.
constexpr int kLargestCanvasSide = 16384;

// The comparison form of a record: the clock only moves the circuit core's
// rings, so for the plate and the spring it does not count as a change.
GPUUniforms comparisonForm(const GPUUniforms& r) {
    GPUUniforms c = r;
    // Any other topology value is drawn as the circuit core, so there a moving clock alone is
    // enough for a new picture.
    if (r.topology == 1 || r.topology == 2) c.timeSec = 0.0f;
    return c;
}

// A side above the limit is refused like an empty one, and submit reports both as EmptyCanvas.
bool sizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kLargestCanvasSide && height <= kLargestCanvasSide;
}

// One picture rendered on the workers while the caller waits (off-screen
// exports want it now, at full size, without holding up the live frames for
// longer than it takes).
class BlockingJob final : public VisualiserJob {
public:
    // Borrows the pixels, which must outlive the job. The record is prepared here, before any
    // worker can see it.
    BlockingJob(const GPUUniforms& record, std::uint32_t* pixels, int width, int height, VisualiserIsa isa)
        : pixels_(pixels), width_(width), height_(height), isa_(isa) {
        shading::prepareRecord(record, prepared_);
    }
    void waitUntilFinished() {
        // The predicate covers workers that finish before the caller starts waiting.
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return finished_; });
    }

private:
    void runTile(int tile) noexcept override {
        renderVisualiserTile(prepared_, {pixels_, width_, height_}, tile, isa_);
    }
    void finished() noexcept override {
        std::lock_guard lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }

    shading::PreparedRecord prepared_{};
    std::uint32_t* pixels_;
    int width_;
    int height_;
    VisualiserIsa isa_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
};

}  // namespace

// A reusable job that owns its pixels while they are drawn and passes them to the renderer when
// the tiles are done.
class VisualiserRenderer::FrameJob final : public VisualiserJob {
public:
    explicit FrameJob(VisualiserRenderer& owner) : owner_(owner) {}

    // Call only on an idle job: the workers read these fields without a lock.
    void start(const GPUUniforms& record, std::vector<std::uint32_t>&& target, int width, int height,
               VisualiserIsa isa) {
        shading::prepareRecord(record, prepared_);
        target_ = std::move(target);
        width_ = width;
        height_ = height;
        isa_ = isa;
    }

private:
    void runTile(int tile) noexcept override {
        renderVisualiserTile(prepared_, {target_.data(), width_, height_}, tile, isa_);
    }
    void finished() noexcept override { owner_.publish(std::move(target_), width_, height_); }

    VisualiserRenderer& owner_;
    shading::PreparedRecord prepared_{};
    std::vector<std::uint32_t> target_;
    int width_ = 0, height_ = 0;
    VisualiserIsa isa_ = VisualiserIsa::Sse2;
};

VisualiserRenderer::VisualiserRenderer() noexcept : VisualiserRenderer(VisualiserWorkerPool::shared()) {}

VisualiserRenderer::VisualiserRenderer(std::shared_ptr<VisualiserWorkerPool> pool, VisualiserIsa isa) noexcept
    : pool_(std::move(pool)), isa_(isa) {
    if (!pool_) return;
    try {
        // ready() looks only at the pool, so dropping the pool when a job cannot be allocated
        // switches the whole renderer off.
        for (auto& job : jobs_) job = std::make_unique<FrameJob>(*this);
    } catch (...) {
        pool_.reset();
    }
}

// A finishing job calls publish() on this object, so both jobs must be withdrawn before any member
// is destroyed.
VisualiserRenderer::~VisualiserRenderer() {
    if (!pool_) return;
    for (auto& job : jobs_)
        if (job) pool_->withdraw(*job);
}

VisualiserSubmit VisualiserRenderer::submit(const GPUUniforms& record, int width, int height) noexcept {
    if (!pool_) return VisualiserSubmit::NoRenderer;
    if (!sizeOk(width, height)) return VisualiserSubmit::EmptyCanvas;
    // Compared before the busy check, so a repeat of the record now being rendered reports
    // Unchanged rather than Busy.
    const GPUUniforms compared = comparisonForm(record);
    if (hasLast_ && width == lastWidth_ && height == lastHeight_ &&
        std::memcmp(&compared, &lastRecord_, sizeof compared) == 0)
        return VisualiserSubmit::Unchanged;
    // The acquire pairs with the release at the end of publish().
    if (rendering_.load(std::memory_order_acquire)) return VisualiserSubmit::Busy;
    // publish() clears the flag from inside the job's own finished(), so that job may not be idle
    // yet; the other one can then take the frame.
    FrameJob* job = jobs_[0]->idle() ? jobs_[0].get() : (jobs_[1]->idle() ? jobs_[1].get() : nullptr);
    if (!job) return VisualiserSubmit::Busy;

    std::vector<std::uint32_t> target;
    try {
        target = takeBuffer(width, height);
    } catch (...) {
        return VisualiserSubmit::NoRenderer;
    }
    job->start(record, std::move(target), width, height, isa_);
    // Set before the pool sees the job. A quick render could publish first, and a later store of
    // true would then leave every following frame Busy.
    rendering_.store(true, std::memory_order_relaxed);
    if (!pool_->submit(*job, visualiserTileCount(width, height))) {
        rendering_.store(false, std::memory_order_relaxed);
        return VisualiserSubmit::Busy;
    }
    // Remembered only once the pool has accepted the job, so a refused record is tried again on
    // the next frame.
    lastRecord_ = compared;
    lastWidth_ = width;
    lastHeight_ = height;
    hasLast_ = true;
    return VisualiserSubmit::Started;
}

std::vector<std::uint32_t> VisualiserRenderer::takeBuffer(int width, int height) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    {
        std::lock_guard lock(pictureMutex_);
        // Moving the buffer out leaves spare_ empty, so it cannot be handed out twice. The first
        // frame, or one after a resize, allocates here instead: at scale 1 that is 1044 x 322 =
        // 336168 pixels.
        if (spare_.size() == n) return std::move(spare_);
    }
    return std::vector<std::uint32_t>(n);
}

// Runs on a worker. The image and the next buffer are made before the lock is taken, so a UI
// thread asking for the latest picture waits only for the swaps.
void VisualiserRenderer::publish(std::vector<std::uint32_t>&& pixels, int width, int height) noexcept {
    std::shared_ptr<VisualiserPicture> picture;
    std::vector<std::uint32_t> next;
    try {
        picture = std::make_shared<VisualiserPicture>();
        picture->width = width;
        picture->height = height;
        picture->image = platform::Image::fromArgb32(std::move(pixels), width, height);
        next.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    } catch (...) {
        // Out of memory: this frame shows nothing new; the next one tries again.
    }
    // Declared after picture and next, so it is destroyed before them and the old pixels are freed
    // outside the lock.
    std::lock_guard lock(pictureMutex_);
    if (picture && picture->image) {
        picture->serial = ++serial_;
        published_.swap(picture);
    }
    if (!next.empty()) spare_.swap(next);
    // Cleared on failure too; otherwise no later frame could start.
    rendering_.store(false, std::memory_order_release);
    // The previous picture and buffer are released after the lock.
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::latestPicture() const noexcept {
    std::lock_guard lock(pictureMutex_);
    return published_;
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::renderNow(const GPUUniforms& record, int width,
                                                                       int height) noexcept {
    if (!pool_ || !sizeOk(width, height)) return nullptr;
    try {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        BlockingJob job(record, pixels.data(), width, height, isa_);
        if (pool_->submit(job, visualiserTileCount(width, height))) {
            job.waitUntilFinished();
            pool_->withdraw(job);  // the last worker lets go before the job ends
        } else {
            // When the pool refuses the job, the calling thread draws the picture itself. These
            // pictures keep serial 0, as only publish() numbers them.
            renderVisualiserPicture(record, {pixels.data(), width, height}, isa_);
        }
        auto picture = std::make_shared<VisualiserPicture>();
        picture->width = width;
        picture->height = height;
        picture->image = platform::Image::fromArgb32(std::move(pixels), width, height);
        if (!picture->image) return nullptr;
        return picture;
    } catch (...) {
        return nullptr;
    }
}

VisualiserCanvasSize visualiserCanvasSize(double scale) noexcept {
    if (!std::isfinite(scale) || scale <= 0.0) return {0, 0};
    // Limiting before rounding keeps huge scales within an int. Scale 1.5 gives 1566 x 483; scale
    // 0.001 gives 1 x 0, which submit refuses as empty.
    return {static_cast<int>(std::lround(std::min(kCanvasDesignWidth * scale, double(kLargestCanvasSide)))),
            static_cast<int>(std::lround(std::min(kCanvasDesignHeight * scale, double(kLargestCanvasSide))))};
}

}  // namespace brunmoor::ui
