#include "spectral/arithmetic/fast_math.h"
#include "spectral/curves/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace spectral;

TEST(FastPow2, ExactAtSmallIntegersAndBoundedEverywhere) {
    EXPECT_EQ(fastPow2(0.0f), 1.0f);
    EXPECT_EQ(fastPow2(1.0f), 2.0f);
    EXPECT_NEAR(fastPow2(-2.0f), 0.25f, 1e-4f);
    EXPECT_EQ(fastPow2(-127.0f), kFastPow2Floor);
    EXPECT_EQ(fastPow2(std::numeric_limits<float>::quiet_NaN()), kFastPow2Floor);
    EXPECT_EQ(fastPow2(-std::numeric_limits<float>::infinity()), kFastPow2Floor);
    for (float p : {127.5f, 128.0f, 1000.0f, std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(std::isfinite(fastPow2(p))) << p;
}

TEST(FastMath, ApproximatesTheLibraryFunctions) {
    for (float a : {0.001f, 0.1f, 0.5f, 1.0f, 3.0f, 1000.0f}) {
        EXPECT_NEAR(fastLog2(a), std::log2(a), 2e-4f) << a;
        EXPECT_NEAR(fastLn(a), std::log(a), 5e-3f) << a;
    }
    for (float p : {-10.0f, -0.5f, 0.3f, 7.7f})
        EXPECT_NEAR(fastPow2(p) / std::exp2(p), 1.0f, 1e-4f) << p;
    EXPECT_EQ(fastAtan2(0.0f, 0.0f), 0.0f);
    for (float y : {-2.0f, -0.3f, 0.0f, 0.4f, 1.0f})
        for (float x : {-1.0f, -0.2f, 0.5f, 3.0f})
            EXPECT_NEAR(fastAtan2(y, x), std::atan2(y, x), 1e-5f) << y << "," << x;
}

TEST(FastMath, PhaseInTurnsByQuadrant) {
    struct Row {
        float x, y, turns;
    };
    for (const Row& r : {Row{1.0f, 0.0f, 0.0f}, Row{-0.0f, 0.0f, 0.0f}, Row{0.0f, -0.0f, 0.0f},
                         Row{1.0f, 1.0f, 0.125f}, Row{-1.0f, 1.0f, 0.375f},
                         Row{-1.0f, -1.0f, 0.625f}, Row{1.0f, -1.0f, 0.875f},
                         Row{-4.0f, 0.0f, 0.5f}, Row{0.0f, 2.0f, 0.25f}, Row{0.0f, -2.0f, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
        // fastAtan2's series is good to about 1e-6 rad.
        EXPECT_NEAR(fastPhaseCycles(r.x, r.y), r.turns, 1e-6f);
    }
}

TEST(Scales, LevelPositionIsOnePlusDbOver70) {
    EXPECT_NEAR(levelToPosition(1.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(levelToPosition(0.001f), 1.0f - 60.0f / 70.0f, 1e-4f);
    EXPECT_EQ(levelToPosition(0.0f), 0.0f);
    EXPECT_EQ(levelToPosition(-1.0f), 0.0f);
    for (float p : {0.05f, 0.2f, 0.5f, 1.0f, 1.3f})
        EXPECT_NEAR(levelToPosition(positionToLevel(p)), p, 1e-3f) << p;
    EXPECT_EQ(positionToLevel(0.0f), 0.0f);
}

TEST(Scales, FrequencyPositionSpansSevenOctavesAboveALinearTail) {
    EXPECT_EQ(frequencyToPosition(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(frequencyToPosition(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(frequencyToPosition(1.0f / 128.0f), 0.125f);
    for (float p : {0.0f, 0.05f, 0.125f, 0.5f, 1.0f})
        EXPECT_NEAR(frequencyToPosition(positionToFrequency(p)), p, 1e-6f) << p;
}

} // namespace

namespace {

TEST(TranspositionRatio, OctavesToARatioKeptUntilTheyChange) {
    spectral::TranspositionRatio ratio;
    EXPECT_EQ(ratio.of(0.0f), 1.0f);
    EXPECT_EQ(ratio.of(1.0f), 2.0f);
    EXPECT_EQ(ratio.of(-200.0f), spectral::kFastPow2Floor);
    EXPECT_TRUE(std::isnan(ratio.of(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(ratio.of(0.0f), 1.0f);
    EXPECT_EQ(ratio.of(0.5f), spectral::fastPow2(0.5f));
}

TEST(PercentFraction, HoldsToZeroToOneAndTakesNaNAsZero) {
    const std::pair<float, float> rows[] = {{0.0f, 0.0f},
                                            {50.0f, 0.5f},
                                            {100.0f, 1.0f},
                                            {250.0f, 1.0f},
                                            {-3.0f, 0.0f},
                                            {1.0f, 0.01f},
                                            {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [percent, fraction] : rows)
        EXPECT_EQ(spectral::percentFraction(percent), fraction) << percent;
}

} // namespace
