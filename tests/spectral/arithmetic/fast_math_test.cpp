// The fast logarithms, exponentials and angles against the standard library's within stated
// errors, and 2^x held to its floor and to finite values outside its range.
#include "spectral/arithmetic/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_numbers.h"

namespace {

using namespace spectral;

// Integer exponents 0 and 1 must come out exact; -127, NaN and minus infinity all land on
// kFastPow2Floor, and exponents at or past 127.5 stay finite instead of overflowing.
TEST(FastPow2, ExactAtSmallIntegersAndBoundedEverywhere) {
    EXPECT_EQ(fastPow2(0.0f), 1.0f);
    EXPECT_EQ(fastPow2(1.0f), 2.0f);
    EXPECT_NEAR(fastPow2(-2.0f), 0.25f, 1e-4f);
    EXPECT_EQ(fastPow2(-127.0f), kFastPow2Floor);
    EXPECT_EQ(fastPow2(kNaN), kFastPow2Floor);
    EXPECT_EQ(fastPow2(-kInf), kFastPow2Floor);
    for (float p : {127.5f, 128.0f, 1000.0f, kInf})
        EXPECT_TRUE(std::isfinite(fastPow2(p))) << p;
}

TEST(FastMath, ApproximatesTheLibraryFunctions) {
    for (float a : {0.001f, 0.1f, 0.5f, 1.0f, 3.0f, 1000.0f}) {
        // Both logarithms are checked by absolute error across six decades of input; fastLn is
        // allowed a looser bound than fastLog2.
        EXPECT_NEAR(fastLog2(a), std::log2(a), 2e-4f) << a;
        EXPECT_NEAR(fastLn(a), std::log(a), 5e-3f) << a;
    }
    // A ratio is compared, because across exponents from -10 to 7.7 only a relative error is
    // meaningful.
    for (float p : {-10.0f, -0.5f, 0.3f, 7.7f})
        EXPECT_NEAR(fastPow2(p) / std::exp2(p), 1.0f, 1e-4f) << p;
    // The origin must give 0 rather than NaN.
    EXPECT_EQ(fastAtan2(0.0f, 0.0f), 0.0f);
    for (float y : {-2.0f, -0.3f, 0.0f, 0.4f, 1.0f})
        for (float x : {-1.0f, -0.2f, 0.5f, 3.0f})
            EXPECT_NEAR(fastAtan2(y, x), std::atan2(y, x), 1e-5f) << y << "," << x;
}

TEST(FastMath, PhaseInTurnsByQuadrant) {
    struct Row {
        float x, y, turns;
    };
    // fastPhaseCycles takes x before y and returns turns in [0, 1): (-1, -1) lies at 225 degrees,
    // which is 0.625 turn. Both signed-zero origins must give 0, although std::atan2(0, -0) would
    // give half a turn.
    for (const Row& r : {Row{1.0f, 0.0f, 0.0f}, Row{-0.0f, 0.0f, 0.0f}, Row{0.0f, -0.0f, 0.0f},
                         Row{1.0f, 1.0f, 0.125f}, Row{-1.0f, 1.0f, 0.375f},
                         Row{-1.0f, -1.0f, 0.625f}, Row{1.0f, -1.0f, 0.875f},
                         Row{-4.0f, 0.0f, 0.5f}, Row{0.0f, 2.0f, 0.25f}, Row{0.0f, -2.0f, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
        // fastAtan2's series is good to about 1e-6 rad.
        EXPECT_NEAR(fastPhaseCycles(r.x, r.y), r.turns, 1e-6f);
    }
}

} // namespace
