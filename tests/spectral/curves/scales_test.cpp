// The level and frequency position scales and the transposition ratio against their closed forms,
// and the percent fraction's hold to 0..1.
#include "spectral/curves/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "spectral/arithmetic/fast_math.h"
#include "support/test_numbers.h"

namespace {

using namespace spectral;

// The tolerances leave room for approximate logs. 0.001 is -60 dB, so it maps to 1 - 60/70, about
// 0.143. Zero and negative levels both map to 0.
TEST(Scales, LevelPositionIsOnePlusDbOver70) {
    EXPECT_NEAR(levelToPosition(1.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(levelToPosition(0.001f), 1.0f - 60.0f / 70.0f, 1e-4f);
    EXPECT_EQ(levelToPosition(0.0f), 0.0f);
    EXPECT_EQ(levelToPosition(-1.0f), 0.0f);
    for (float p : {0.05f, 0.2f, 0.5f, 1.0f, 1.3f})
        EXPECT_NEAR(levelToPosition(positionToLevel(p)), p, 1e-3f) << p;
    EXPECT_EQ(positionToLevel(0.0f), 0.0f);
}

// Each octave down from 1 takes 1/8 of the position. So 0.5 maps to 0.875 and 1/128, seven octaves
// down, maps to 0.125.
TEST(Scales, FrequencyPositionSpansSevenOctavesAboveALinearTail) {
    EXPECT_EQ(frequencyToPosition(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(frequencyToPosition(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(frequencyToPosition(1.0f / 128.0f), 0.125f);
    for (float p : {0.0f, 0.05f, 0.125f, 0.5f, 1.0f})
        EXPECT_NEAR(frequencyToPosition(positionToFrequency(p)), p, 1e-6f) << p;
}

// The ratio is 2 to the power of the octaves, held at kFastPow2Floor for very low inputs. The 0
// after the NaN must give 1 again, so a new input replaces the kept NaN.
TEST(TranspositionRatio, OctavesToARatioKeptUntilTheyChange) {
    spectral::TranspositionRatio ratio;
    EXPECT_EQ(ratio.of(0.0f), 1.0f);
    EXPECT_EQ(ratio.of(1.0f), 2.0f);
    EXPECT_EQ(ratio.of(-200.0f), spectral::kFastPow2Floor);
    EXPECT_TRUE(std::isnan(ratio.of(kNaN)));
    EXPECT_EQ(ratio.of(0.0f), 1.0f);
    EXPECT_EQ(ratio.of(0.5f), spectral::fastPow2(0.5f));
}

// Values above 100 hold at 1, negative values at 0, and NaN becomes 0.
TEST(PercentFraction, HoldsToZeroToOneAndTakesNaNAsZero) {
    const std::pair<float, float> rows[] = {{0.0f, 0.0f},   {50.0f, 0.5f}, {100.0f, 1.0f},
                                            {250.0f, 1.0f}, {-3.0f, 0.0f}, {1.0f, 0.01f},
                                            {kNaN, 0.0f}};
    for (const auto& [percent, fraction] : rows)
        EXPECT_EQ(spectral::percentFraction(percent), fraction) << percent;
}

} // namespace
