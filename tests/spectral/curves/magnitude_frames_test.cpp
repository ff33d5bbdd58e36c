// Magnitude smoothing across the bins and the running maximum, against closed forms of the
// one-pole filter and cases worked out by hand.
#include "spectral/curves/magnitude_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

// A frame of zeros with im parts set, and the value 1 on bin j.
Frame singleBin(std::size_t bins, std::size_t j) {
    Frame f(bins, ComplexBin{0.0f, 0.5f});
    f[j] = {1.0f, -2.0f};
    return f;
}

TEST(SmoothMagnitudesUpward, MovesEachBinTowardsThePreviousResult) {
    Frame f{{4.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {8.0f, 3.0f}};
    spectral::smoothMagnitudesUpward(f, 0.5f, false);
    const Frame want{{4.0f, 0.0f}, {2.0f, 0.0f}, {1.0f, 0.0f}, {4.5f, 0.0f}};
    for (std::size_t k = 0; k < f.size(); ++k)
        EXPECT_TRUE(f[k].re == want[k].re && f[k].im == 0.0f) << k;
}

TEST(SmoothMagnitudesDownward, RisesOnlyWhereTheMovedValueIsLarger) {
    Frame f{{0.0f, 1.0f}, {5.0f, 1.0f}, {0.0f, 1.0f}, {8.0f, 1.0f}};
    spectral::smoothMagnitudesDownward(f, 0.5f, true);
    // From the top: 8, then 4 over 0, then 5 stays (2 is lower), then 2.5 over 0.
    const std::vector<float> want{2.5f, 5.0f, 4.0f, 8.0f};
    for (std::size_t k = 0; k < f.size(); ++k)
        EXPECT_TRUE(f[k].re == want[k] && f[k].im == 0.0f) << k;
}

struct SpreadCase {
    const char* name;
    float e;
    bool riseOnly;
};

void PrintTo(const SpreadCase& c, std::ostream* os) {
    *os << c.name;
}

class SmoothMagnitudesSpread : public testing::TestWithParam<SpreadCase> {};

// A single bin spreads by the closed form of the two passes: e^|k - j| held by the peak hold,
// (1 - e) / (1 + e) * e^|k - j| from the linear filter away from the frame's ends.
TEST_P(SmoothMagnitudesSpread, ASingleBinSpreadsByTheClosedForm) {
    const auto [name, e, riseOnly] = GetParam();
    // The downward pass starts from the last bin's own value, as if the frame went on flat; far
    // below the top (0.9^1200 is nothing) that end leaves no trace.
    const std::size_t bins = 1025, j = 128;
    Frame f = singleBin(bins, j);
    spectral::smoothMagnitudes(f, e, riseOnly);
    const auto ed = static_cast<double>(e);
    for (std::size_t k = 0; k < 400; ++k) {
        const double distance = std::abs(static_cast<double>(k) - static_cast<double>(j));
        const double want =
            riseOnly ? std::pow(ed, distance) : (1.0 - ed) / (1.0 + ed) * std::pow(ed, distance);
        // Each step rounds once per pass; the relative error grows by about one ulp per bin.
        EXPECT_NEAR(f[k].re, want, 1e-6 * (1.0 + distance) * want + 1e-30) << "bin " << k;
        EXPECT_EQ(f[k].im, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothMagnitudesSpread,
                         testing::Values(SpreadCase{"LinearHalf", 0.5f, false},
                                         SpreadCase{"LinearSlow", 0.9f, false},
                                         SpreadCase{"PeakHoldHalf", 0.5f, true},
                                         SpreadCase{"PeakHoldSlow", 0.9f, true}),
                         testing::PrintToStringParamName());

struct ClampCase {
    const char* name;
    float e;
    float usedE;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
    *os << c.name;
}

class SmoothMagnitudesClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(SmoothMagnitudesClamp, UsesTheSmoothingClampedToZeroToOne) {
    const Frame input = oracle::randomFrame(129, 3);
    Frame got = input, want = input;
    spectral::smoothMagnitudes(got, GetParam().e, false);
    spectral::smoothMagnitudesUpward(want, GetParam().usedE, false);
    spectral::smoothMagnitudesDownward(want, GetParam().usedE, false);
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].re, want[k].re) << k;
        ASSERT_EQ(got[k].im, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothMagnitudesClamp,
                         testing::Values(ClampCase{"Inside", 0.3f, 0.3f},
                                         ClampCase{"BelowZero", -4.0f, 0.0f},
                                         ClampCase{"AboveOne", 7.0f, 1.0f},
                                         ClampCase{"NaNIsZero", kNaN, 0.0f}),
                         testing::PrintToStringParamName());

TEST(SmoothMagnitudes, ZeroKeepsTheReAndOneCopiesBinZeroEverywhere) {
    const Frame input = oracle::randomFrame(129, 5);
    Frame kept = input, copied = input;
    spectral::smoothMagnitudes(kept, 0.0f, false);
    spectral::smoothMagnitudes(copied, 1.0f, false);
    for (std::size_t k = 0; k < input.size(); ++k) {
        EXPECT_EQ(kept[k].re, input[k].re);
        EXPECT_EQ(kept[k].im, 0.0f);
        // (p - x) * 1 + x rounds twice per pass, so the copy is exact only to a few ulps.
        EXPECT_NEAR(copied[k].re, input[0].re, 1e-5f);
    }
}

TEST(HoldMaximumMagnitudes, RaisesToLargerMagnitudesOnlyAndPassesOverNaN) {
    Frame maxima{{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    const Frame frame{{3.0f, 4.0f}, {0.5f, 0.0f}, {kNaN, 0.0f}, {-2.0f, 0.0f}};
    spectral::holdMaximumMagnitudes(maxima, frame);
    const std::vector<float> want{5.0f, 1.0f, 1.0f, 2.0f};
    for (std::size_t k = 0; k < maxima.size(); ++k)
        EXPECT_TRUE(maxima[k].re == want[k] && maxima[k].im == 0.0f) << k;
}

} // namespace
