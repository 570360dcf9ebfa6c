#pragma once
// What the root editor view runs for the visualiser on every frame: clean the
// captured telemetry, advance the peak holds, fill the uniform record and hand
// it to the renderer. Owned by the root view, used on its UI thread only.
//
// Per 16 ms tick, while the editor is attached and mapped, the owner copies
// the telemetry (the editor's capture callback) into a local, calls
// frame(telemetry, getPlainParam, clockNowSec, canvas size), and when
// latestPicture() is newer than the one shown (its serial) gives its image to
// the canvas view and invalidates it.

#include <memory>

#include "dsp/metal_visual_telemetry.h"
#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/peak_hold.h"
#include "ui/visualiser/uniform_fill.h"
#include "ui/visualiser/visualiser_renderer.h"

namespace brunmoor::ui {

class VisualiserPipeline {
public:
    // Pipeline set-up at clock time startSec (the record's time base, and the
    // first hold frame), on the process-wide workers. When they cannot start
    // there is no picture; the holds still run.
    explicit VisualiserPipeline(double startSec) noexcept;
    VisualiserPipeline(double startSec, std::unique_ptr<VisualiserRenderer> renderer) noexcept;
    ~VisualiserPipeline();
    VisualiserPipeline(const VisualiserPipeline&) = delete;
    VisualiserPipeline& operator=(const VisualiserPipeline&) = delete;

    bool hasRenderer() const noexcept { return renderer_ && renderer_->ready(); }

    // One frame. `telemetry` is this frame's captured copy; it is cleaned in
    // place (non-finite values) and then drives the holds and the record. A
    // frame beyond the process's picture budget (picture_budget.h) starts no
    // picture and reports Busy.
    VisualiserSubmit frame(dsp::MetalVisualTelemetry& telemetry, const PlainParamReader& getPlainParam, double nowSec,
                           VisualiserCanvasSize canvas) noexcept;

    // The newest finished picture, or null (none yet, or no renderer).
    std::shared_ptr<const VisualiserPicture> latestPicture() const noexcept;

    // Off-screen picture (2088 x 644): cleans `telemetry`, advances the holds,
    // fills the record (with the showcase hold offsets when `showcase`) and
    // renders on the calling thread. Null without a renderer.
    std::shared_ptr<const VisualiserPicture> renderOffscreen(dsp::MetalVisualTelemetry& telemetry,
                                                             const PlainParamReader& getPlainParam, double nowSec,
                                                             bool showcase) noexcept;

    // The record of a frame at nowSec, without advancing anything.
    void fill(GPUUniforms& out, const dsp::MetalVisualTelemetry& telemetry, const PlainParamReader& getPlainParam,
              double nowSec, bool showcase) const noexcept;

    const PeakHoldState& holds() const noexcept { return holds_; }

private:
    double startSec_;
    PeakHoldState holds_;
    std::unique_ptr<VisualiserRenderer> renderer_;
};

}  // namespace brunmoor::ui
