// The level curves' compression gains and peak transfer factor, against values worked out by hand
// and against their guards for peaks no pin should be able to turn into an infinity.
#include "spectral/curves/level_curves.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_numbers.h"

namespace {

using spectral::ComplexBin;

TEST(TransferFactor, IsTheQuotientLimitedToFiniteFloats) {
    EXPECT_EQ(spectral::transferFactor(0.5f, 0.25f), 2.0f);
    EXPECT_EQ(spectral::transferFactor(0.5f, 0.0f), 0.0f);
    EXPECT_EQ(spectral::transferFactor(1.0f, 1e-40f), kLargest); // subnormal peak
    EXPECT_EQ(spectral::transferFactor(-1.0f, 1e-40f), -kLargest);
    EXPECT_EQ(spectral::transferFactor(0.5f, kInf), 0.0f);
    EXPECT_EQ(spectral::transferFactor(kInf, kInf), 0.0f);
}

TEST(PeakMagnitude, IsTheLargestMagnitudeAndPassesOverNaN) {
    const std::vector<ComplexBin> frame{{0.0f, 0.0f}, {3.0f, -4.0f}, {kNaN, 0.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(spectral::peakMagnitude(frame), 5.0f);
    EXPECT_EQ(spectral::peakMagnitude({}), 0.0f);
}

TEST(CompressionGains, SmoothsRisesToATenthOfTheGapInBothDirections) {
    // Bins 0..4 far above a zero threshold with ratio 0 get gain 0 except the silent bin 2.
    const std::vector<ComplexBin> frame{{1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0}};
    const std::vector<float> thresholds(5, 0.0f);
    std::vector<float> gains(5);
    spectral::compressionGains(frame, thresholds, 0.0f, gains);
    const std::vector<float> expected{0.0f, 0.0f, 0.01f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < gains.size(); ++k)
        EXPECT_NEAR(gains[k], expected[k], 1e-7f) << k; // a few roundings of 0.9 and 0.1
}

} // namespace
