#include "dsp/filters/one_pole_smoother.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brunmoor::dsp;

TEST(OnePoleSmoother, GlidesWithItsTimeConstant) {
    OnePoleSmoother s;
    s.setTimeConstant(0.010, 48000.0);
    EXPECT_DOUBLE_EQ(s.alpha(), 1.0 - std::exp(-1.0 / 480.0));
    s.snap(0.0);
    s.retarget(1.0);
    double v = 0.0;
    for (int i = 0; i < 480; ++i) v = s.next();
    EXPECT_NEAR(v, 1.0 - std::exp(-1.0), 1e-3);  // one time constant: 63 %
    EXPECT_TRUE(s.active());
    int more = 0;
    while (s.active() && more < 100000) {
        s.next();
        ++more;
    }
    // It lands exactly on the target once within 1e-6 (about 13.8 time constants).
    EXPECT_EQ(s.current(), 1.0);
    EXPECT_NEAR(480 + more, 480.0 * std::log(1e6), 10.0);
}

TEST(OnePoleSmoother, TinyChangesJumpAndSnapStopsAGlide) {
    OnePoleSmoother s;
    s.setTimeConstant(0.010, 48000.0);
    s.snap(0.5);
    s.retarget(0.5 + 1e-8);  // within 1e-7: no glide, the new value at once
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.next(), 0.5 + 1e-8);

    s.retarget(2.0);
    EXPECT_TRUE(s.active());
    s.next();
    s.snap(-3.0);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.next(), -3.0);
    EXPECT_EQ(s.current(), -3.0);
}

TEST(OnePoleSmoother, ShortTimeConstantsStepAtOnce) {
    OnePoleSmoother s;
    s.setTimeConstant(0.0, 48000.0);  // tau x fs below 1 counts as 1
    EXPECT_DOUBLE_EQ(s.alpha(), 1.0 - std::exp(-1.0));
}
