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

std::shared_ptr<VisualiserPicture> pictureFor(std::shared_ptr<VisualiserPicture> reuse, int width, int height) {
    auto p = reuse && reuse.use_count() == 1 ? std::move(reuse) : std::make_shared<VisualiserPicture>();
    p->width = width;
    p->height = height;
    p->argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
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
        renderVisualiserTile(prepared_, {target_->argb.data(), target_->width, target_->height}, tile, isa_);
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
        job_ = std::make_unique<FrameJob>(*this);
    } catch (...) {
        pool_.reset();
    }
}

VisualiserRenderer::~VisualiserRenderer() {
    if (pool_ && job_) pool_->withdraw(*job_);
}

VisualiserSubmit VisualiserRenderer::submit(const GPUUniforms& record, int width, int height) noexcept {
    if (!pool_) return VisualiserSubmit::NoRenderer;
    if (!sizeOk(width, height)) return VisualiserSubmit::EmptyCanvas;
    const GPUUniforms compared = comparisonForm(record);
    if (hasLast_ && width == lastWidth_ && height == lastHeight_ &&
        std::memcmp(&compared, &lastRecord_, sizeof compared) == 0)
        return VisualiserSubmit::Unchanged;
    if (!job_->idle()) return VisualiserSubmit::Busy;

    std::shared_ptr<VisualiserPicture> target;
    try {
        std::shared_ptr<VisualiserPicture> spare;
        {
            std::lock_guard lock(pictureMutex_);
            spare = std::move(spare_);
        }
        target = pictureFor(std::move(spare), width, height);
    } catch (...) {
        return VisualiserSubmit::NoRenderer;
    }
    job_->start(record, std::move(target), isa_);
    if (!pool_->submit(*job_, visualiserTileCount(width, height))) return VisualiserSubmit::Busy;
    lastRecord_ = compared;
    lastWidth_ = width;
    lastHeight_ = height;
    hasLast_ = true;
    return VisualiserSubmit::Started;
}

void VisualiserRenderer::publish(std::shared_ptr<VisualiserPicture> picture) noexcept {
    std::lock_guard lock(pictureMutex_);
    picture->serial = ++serial_;
    spare_ = std::move(published_);
    published_ = std::move(picture);
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::latestPicture() const noexcept {
    std::lock_guard lock(pictureMutex_);
    return published_;
}

std::shared_ptr<const VisualiserPicture> VisualiserRenderer::renderNow(const GPUUniforms& record, int width,
                                                                       int height) noexcept {
    if (!pool_ || !sizeOk(width, height)) return nullptr;
    try {
        auto picture = pictureFor(nullptr, width, height);
        renderVisualiserPicture(record, {picture->argb.data(), width, height}, isa_);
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
