// ctest-labels: visualiser
// The off-screen visualiser pictures (2088 x 644) of a played engine in every
// mode, left in test-artifacts/visualiser_<mode>.png to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/graphics/image_codec.h"
#include "ui/visualiser/visualiser_pipeline.h"
#include "visualiser_test_records.h"

using namespace brunmoor::ui;

// Each mode gets a fresh pipeline, so no peak hold or picture carries over from one mode to the
// next. The picture's content is left to the eye: the test fails only on a missing renderer, a
// missing picture, a wrong size or a file that could not be written.
TEST(VisualiserPictures, EveryModeRendersOffScreenAsAPng) {
    struct Mode {
        const char* name;
        int topology, circuit;
        bool frozen;
        bool drawnLoop;  // the engine's loop is small at these levels; draw a wide one to see it
    };
    const Mode modes[] = {
        {"plate", 2, 0, false, false},          {"spring", 1, 1, false, false},
        {"core_pentode", 0, 0, false, true},    {"core_triode", 0, 1, false, true},
        {"core_diode", 0, 2, false, true},      {"frozen_plate", 2, 0, true, false},
        {"frozen_spring", 1, 2, true, false},
    };
    const std::filesystem::path dir = std::filesystem::current_path() / "test-artifacts";
    std::filesystem::create_directories(dir);
    for (const Mode& m : modes) {
        VisualiserPipeline pipeline(50.0);
        ASSERT_TRUE(pipeline.hasRenderer());
        brunmoor::dsp::MetalVisualTelemetry t = visualiser_test::liveTelemetry(m.topology, m.circuit);
        if (m.drawnLoop) {
            // The helper works on a GPUUniforms, so an empty record serves as carrier and only its
            // two B-H arrays are copied into the telemetry; the other telemetry fields stay as the
            // engine left them.
            GPUUniforms loop = visualiser_test::withDrawnLoop(GPUUniforms{});
            std::copy(std::begin(loop.bhH), std::end(loop.bhH), t.bhLoopH);
            std::copy(std::begin(loop.bhB), std::end(loop.bhB), t.bhLoopB);
        }
        const PlainParamReader params = [&](unsigned id) -> double {
            return id == 0 ? m.topology : (id == 1 ? m.circuit : (id == 26 ? (m.frozen ? 1.0 : 0.0) : 0.0));
        };
        const auto picture = pipeline.renderOffscreen(t, params, 51.3, true);
        // A missing picture or a wrong size ends the whole test, so later modes leave no file,
        // while a failed write below lets the remaining modes go on.
        ASSERT_TRUE(picture) << m.name;
        ASSERT_EQ(picture->width, kVisualiserOffscreenSize.width);
        ASSERT_EQ(picture->height, kVisualiserOffscreenSize.height);
        ASSERT_TRUE(picture->image);
        const auto file = dir / (std::string("visualiser_") + m.name + ".png");
        EXPECT_TRUE(brunmoor::platform::writePngFile(file, *picture->image, brunmoor::platform::PngChannels::Rgb))
            << file;
    }
}
