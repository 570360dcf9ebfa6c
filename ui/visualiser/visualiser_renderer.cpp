#include "ui/visualiser/visualiser_renderer.h"

#include <cmath>
#include <cstring>

namespace brunmoor::ui {

namespace {

constexpr double kCanvasDesignWidth = 1044.0;
constexpr double kCanvasDesignHeight = 322.0;
constexpr int kLargestCanvasSide = 16384;

// The comparison form of a record: the clock only moves the circuit core's
// rings, so for the plate and the spring it does not count as a change.
GPUUniforms comparisonForm(const GPUUniforms& r) {
    GPUUniforms c = r;
    if (r.topology == 1 || r.topology == 2) c.timeSec = 0.0f;
    return c;
}

bool sizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kLargestCanvasSide && height <= kLargestCanvasSide;
}

// A new picture each time: one handed out may be read on the UI thread for as
// long as it likes. The pixels are not cleared (every one is rendered), so the
// UI thread pays only for the allocation.
std::shared_ptr<VisualiserPicture> newPicture(int width, int height) {
    auto p = std::make_shared<VisualiserPicture>();
    p->width = width;
    p->height = height;
    p->pixels.reset(new std::uint32_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]);
    return p;
}

}  // namespace

class VisualiserRenderer::FrameJob final : public VisualiserJob {
public:
    explicit FrameJob(VisualiserRenderer& owner) : owner_(owner) {}

    void start(const GPUUniforms& record, std::shared_ptr<VisualiserPicture> target, VisualiserIsa isa) {
        shading::prepareRecord(record, prepared_);
        target_ = std::move(target);
        isa_ = isa;
    }

private:
    void runTile(int tile) noexcept override {
        renderVisualiserTile(prepared_, {target_->pixels.get(), target_->width, target_->height}, tile, isa_);
    }
    void finished() noexcept override { owner_.publish(std::move(target_)); }

    VisualiserRenderer& owner_;
    shading::PreparedRecord prepared_{};
    std::shared_ptr<VisualiserPicture> target_;
    VisualiserIsa isa_ = VisualiserIsa::Sse2;
};

VisualiserRenderer::VisualiserRenderer() noexcept : VisualiserRenderer(VisualiserWorkerPool::shared()) {}

VisualiserRenderer::VisualiserRenderer(std::shared_ptr<VisualiserWorkerPool> pool, VisualiserIsa isa) noexcept
    : pool_(std::move(pool)), isa_(isa) {
    if (!pool_) return;
    try {
        for (auto& job : jobs_) job = std::make_unique<FrameJob>(*this);
    } catch (...) {
        pool_.reset();
    }
}

VisualiserRenderer::~VisualiserRenderer() {
    if (!pool_) return;
    for (auto& job : jobs_)
        if (job) pool_->withdraw(*job);
}

VisualiserSubmit VisualiserRenderer::submit(const GPUUniforms& record, int width, int height) noexcept {
    if (!pool_) return VisualiserSubmit::NoRenderer;
    if (!sizeOk(width, height)) return VisualiserSubmit::EmptyCanvas;
    const GPUUniforms compared = comparisonForm(record);
    if (hasLast_ && width == lastWidth_ && height == lastHeight_ &&
        std::memcmp(&compared, &lastRecord_, sizeof compared) == 0)
        return VisualiserSubmit::Unchanged;
    if (rendering_.load(std::memory_order_acquire)) return VisualiserSubmit::Busy;
    FrameJob* job = jobs_[0]->idle() ? jobs_[0].get() : (jobs_[1]->idle() ? jobs_[1].get() : nullptr);
    if (!job) return VisualiserSubmit::Busy;

    std::shared_ptr<VisualiserPicture> target;
    try {
        target = newPicture(width, height);
    } catch (...) {
        return VisualiserSubmit::NoRenderer;
    }
    job->start(record, std::move(target), isa_);
    rendering_.store(true, std::memory_order_relaxed);
    if (!pool_->submit(*job, visualiserTileCount(width, height))) {
        rendering_.store(false, std::memory_order_relaxed);
        return VisualiserSubmit::Busy;
    }
    lastRecord_ = compared;
    lastWidth_ = width;
    lastHeight_ = height;
    hasLast_ = true;
    return VisualiserSubmit::Started;
}

void VisualiserRenderer::publish(std::shared_ptr<VisualiserPicture> picture) noexcept {
    std::lock_guard lock(pictureMutex_);
    picture->serial = ++serial_;
    published_.swap(picture);
    rendering_.store(false, std::memory_order_release);
    // The previous picture is released after the lock, outside the swap.
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::latestPicture() const noexcept {
    std::lock_guard lock(pictureMutex_);
    return published_;
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::renderNow(const GPUUniforms& record, int width,
                                                                       int height) noexcept {
    if (!pool_ || !sizeOk(width, height)) return nullptr;
    try {
        auto picture = newPicture(width, height);
        renderVisualiserPicture(record, {picture->pixels.get(), width, height}, isa_);
        return picture;
    } catch (...) {
        return nullptr;
    }
}

VisualiserCanvasSize visualiserCanvasSize(double scale) noexcept {
    if (!std::isfinite(scale) || scale <= 0.0) return {0, 0};
    return {static_cast<int>(std::lround(std::min(kCanvasDesignWidth * scale, double(kLargestCanvasSide)))),
            static_cast<int>(std::lround(std::min(kCanvasDesignHeight * scale, double(kLargestCanvasSide))))};
}

}  // namespace brunmoor::ui
