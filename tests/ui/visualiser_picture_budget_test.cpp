// ctest-labels: visualiser
// Editors in one process share the visualiser's picture rate: a few render on
// every frame, eight at once render 30 pictures a second each, and editors
// that stopped rendering give their share back.

#include "ui/visualiser/picture_budget.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using brunmoor::ui::PictureBudget;

constexpr double kFrame = 1.0 / 60.0;

// `editors` editors on one 60 Hz frame clock for `seconds`, from `start`; each
// starts a picture whenever the budget lets it. Pictures started per editor.
template <std::size_t N>
std::array<int, N> runFrames(PictureBudget& budget, const std::array<int, N>& editorIds, int editors, double start,
                             double seconds) {
    std::array<int, N> starts{};
    for (double t = start; t < start + seconds; t += kFrame) {
        for (int e = 0; e < editors; ++e) {
            const void* who = &editorIds[static_cast<std::size_t>(e)];
            if (!budget.mayStart(who, t)) continue;
            budget.started(who, t);
            ++starts[static_cast<std::size_t>(e)];
        }
    }
    return starts;
}

TEST(PictureBudget, FewEditorsRenderEveryFrameEightShareTheRateEvenly) {
    struct Case {
        int editors;
        int minPerSecond;
        int maxPerSecond;
    };
    for (const Case c : {Case{1, 59, 61}, Case{4, 59, 61}, Case{6, 29, 41}, Case{8, 29, 31}, Case{12, 19, 21}}) {
        PictureBudget budget;
        const std::array<int, 12> ids{};
        runFrames(budget, ids, c.editors, 0.0, 1.0);  // every editor counts from here on
        const auto starts = runFrames(budget, ids, c.editors, 1.0, 2.0);
        for (int e = 0; e < c.editors; ++e) {
            EXPECT_GE(starts[static_cast<std::size_t>(e)], 2 * c.minPerSecond) << c.editors << " editors";
            EXPECT_LE(starts[static_cast<std::size_t>(e)], 2 * c.maxPerSecond) << c.editors << " editors";
        }
    }
}

TEST(PictureBudget, EditorsThatStoppedOrWentAwayNoLongerCount) {
    PictureBudget budget;
    const std::array<int, 8> ids{};
    runFrames(budget, ids, 8, 0.0, 1.0);
    // Four stop rendering (audio stopped, editor hidden): for a second they
    // still count, then the other four are back to every frame.
    EXPECT_LE(runFrames(budget, ids, 4, 1.0, 0.5)[0], 16);
    runFrames(budget, ids, 4, 1.5, 0.6);
    EXPECT_GE(runFrames(budget, ids, 4, 2.1, 1.0)[0], 59);

    // Editors that went away stop counting at once.
    runFrames(budget, ids, 8, 3.1, 1.0);
    for (std::size_t i = 4; i < 8; ++i) budget.forget(&ids[i]);
    EXPECT_GE(runFrames(budget, ids, 4, 4.1, 1.0)[0], 59);
}

}  // namespace
