/*
 * Drives the visualiser for one editor, turning telemetry and a clock time into a submitted or
 * directly rendered picture. Live frames and off-screen pictures share one set of peak holds, so
 * both advance it. Live frames also need leave from the process-wide picture budget, while
 * off-screen pictures bypass it.
 */
#include "ui/visualiser/visualiser_pipeline.h"

#include <chrono>
#include <cmath>

#include "ui/visualiser/picture_budget.h"

namespace brunmoor::ui {

namespace {

// A failed allocation becomes a null renderer, which hasRenderer() reports in the same way as one
// whose workers are missing.
std::unique_ptr<VisualiserRenderer> sharedRenderer() noexcept {
    try {
        return std::make_unique<VisualiserRenderer>();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

VisualiserPipeline::VisualiserPipeline(double startSec) noexcept : VisualiserPipeline(startSec, sharedRenderer()) {}

VisualiserPipeline::VisualiserPipeline(double startSec, std::unique_ptr<VisualiserRenderer> renderer) noexcept
    : startSec_(std::isfinite(startSec) ? startSec : 0.0), renderer_(std::move(renderer)) {
    holds_.lastFrameTimeSec = startSec_;
}

// The budget knows a pipeline by its address, so the entry must go before another pipeline can
// reuse that address.
VisualiserPipeline::~VisualiserPipeline() { PictureBudget::shared().forget(this); }

void VisualiserPipeline::fill(GPUUniforms& out, const dsp::MetalVisualTelemetry& telemetry,
                              const PlainParamReader& getPlainParam, double nowSec, bool showcase) const noexcept {
    // Subtracting in double before narrowing keeps frame steps: near 100000 s a float moves in
    // steps of about 0.008 s, but 100000.016 - 100000 survives as 0.016.
    const double t = nowSec - startSec_;
    fillGpuUniforms(out, telemetry, getPlainParam, holds_, showcase, std::isfinite(t) ? static_cast<float>(t) : 0.0f);
}

VisualiserSubmit VisualiserPipeline::frame(dsp::MetalVisualTelemetry& telemetry, const PlainParamReader& getPlainParam,
                                           double nowSec, VisualiserCanvasSize canvas) noexcept {
    // Cleaning comes before the holds so that a non-finite level cannot enter them. Both come
    // before the early returns, so the holds keep moving on frames that draw nothing.
    sanitizeTelemetryForDisplay(telemetry);
    updatePeakHoldBallistics(holds_, telemetry, nowSec);
    if (!hasRenderer()) return VisualiserSubmit::NoRenderer;
    // The budget runs on the monotonic clock, shared by every editor
    // whatever frame clock each one was given.
    const double budgetNow =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    PictureBudget& budget = PictureBudget::shared();
    if (!budget.mayStart(this, budgetNow)) return VisualiserSubmit::Busy;
    GPUUniforms record;
    fill(record, telemetry, getPlainParam, nowSec, false);
    const VisualiserSubmit result = renderer_->submit(record, canvas.width, canvas.height);
    // Only a started render is charged to the budget; Unchanged and Busy cost nothing.
    if (result == VisualiserSubmit::Started) budget.started(this, budgetNow);
    return result;
}

std::shared_ptr<const VisualiserPicture> VisualiserPipeline::latestPicture() const noexcept {
    return hasRenderer() ? renderer_->latestPicture() : nullptr;
}

std::shared_ptr<const VisualiserPicture> VisualiserPipeline::renderOffscreen(dsp::MetalVisualTelemetry& telemetry,
                                                                             const PlainParamReader& getPlainParam,
                                                                             double nowSec, bool showcase) noexcept {
    sanitizeTelemetryForDisplay(telemetry);
    updatePeakHoldBallistics(holds_, telemetry, nowSec);
    if (!hasRenderer()) return nullptr;
    GPUUniforms record;
    // Filled after the holds have advanced, so the markers belong to this same moment.
    fill(record, telemetry, getPlainParam, nowSec, showcase);
    return renderer_->renderNow(record, kVisualiserOffscreenSize.width, kVisualiserOffscreenSize.height);
}

}  // namespace brunmoor::ui
