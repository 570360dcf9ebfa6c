// ctest-labels: editor
// Numbers as the panel writes them: printf's rounding without its locale,
// and nothing odd for values no meter should report.

#include "ui/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using brunmoor::ui::formatFixed;
using brunmoor::ui::formatSignedFixed;

TEST(NumberText, FixedAndSignedLikePrintfWithoutTheLocale) {
    struct Case {
        double v;
        int decimals;
        int width;
        const char* fixed;
        const char* sign;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.375, 1, 4, "2.4", "+2.4"},         // half rounds to even in binary: 2.375 is exact
        {0.98958, 1, 4, "1.0", "+1.0"},       // 95 samples at 96 kHz
        {-3.25, 1, 4, "-3.2", "-3.2"},
        {-0.04, 1, 4, "0.0", "+0.0"},         // no "-0.0"
        {238.0, 0, 0, "238", "+238"},
        {12.0, 1, 6, "12.0", " +12.0"},
        {nan, 1, 4, "0.0", "+0.0"},
        {inf, 0, 0, "0", "+0"},
        {1e300, 0, 0, "1000000000000000", "+1000000000000000"},
        {-1e300, 1, 4, "-1000000000000000.0", "-1000000000000000.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.v, c.decimals), c.fixed) << c.v;
        EXPECT_EQ(formatSignedFixed(c.v, c.decimals, c.width), c.sign) << c.v;
    }
}

}  // namespace
