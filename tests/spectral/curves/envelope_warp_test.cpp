// The envelope warp's range table, warp factors and readings between bins against values worked
// out by hand, and the warp by moving against a literal walk of its ramps in double precision.
#include "spectral/curves/envelope_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_numbers.h"

namespace {

TEST(RangeTable, RunsFromOneOverAToAAndIsAllOnesForOne) {
    std::vector<float> table(4096);
    spectral::fillRangeTable(table, 1.0f);
    EXPECT_EQ(table, std::vector<float>(4096, 1.0f));
    spectral::fillRangeTable(table, 8.0f);
    EXPECT_EQ(table[0], 0.125f);
    EXPECT_NEAR(table[4095], 8.0f, 8.0f * 1e-6f); // the exponent rounds to 1 + 2.4e-7
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_GT(table[i], table[i - 1]);
    // The largest finite range stays finite at the top.
    spectral::fillRangeTable(table, kLargest);
    EXPECT_EQ(table[4095], kLargest);
    EXPECT_GT(table[0], 0.0f);
}

TEST(WarpFactors, CurveValuesReadTheRangeTable) {
    std::vector<float> table(4096);
    spectral::fillRangeTable(table, 4.0f);
    std::vector<float> values{-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, kNaN};
    spectral::curveValuesToWarpFactors(values, table);
    EXPECT_EQ(values[0], 0.25f);
    EXPECT_EQ(values[1], 0.25f);
    EXPECT_NEAR(values[2], 1.0f, 1e-6f); // halfway between entries 2047 and 2048
    EXPECT_EQ(values[3], table[4095]);
    EXPECT_EQ(values[4], table[4095]);
    EXPECT_EQ(values[5], 0.25f);
}

TEST(ReadMagnitudeAt, InterpolatesAndFadesAtTheEdges) {
    const std::vector<float> m{2.0f, 4.0f, 8.0f};
    struct Case {
        float p;
        float expected;
    };
    for (const Case c : {Case{0.0f, 2.0f}, Case{0.25f, 2.5f}, Case{1.5f, 6.0f}, Case{2.0f, 8.0f},
                         Case{2.5f, 4.0f}, Case{-0.25f, 1.5f}, Case{-1.0f, 0.0f}, Case{3.0f, 0.0f},
                         Case{kNaN, 0.0f}, Case{kInf, 0.0f}, Case{-kInf, 0.0f}})
        EXPECT_EQ(spectral::readMagnitudeAt(m, c.p), c.expected) << c.p;
}

// The moving warp as written: every position of every ramp visited, in double precision.
std::vector<double> naiveMovingWarp(const std::vector<float>& m,
                                    const std::vector<float>& factors) {
    const auto n = static_cast<long long>(m.size());
    std::vector<double> out(m.size(), 0.0);
    out[0] = static_cast<double>(m[0]);
    double v = static_cast<double>(m[0]);
    long long previous = 0;
    for (std::size_t j = 1; j < m.size(); ++j) {
        const auto t = static_cast<long long>(std::trunc(factors[j] * static_cast<float>(j)));
        if (t == previous)
            continue;
        const long long direction = t > previous ? 1 : -1;
        const double step =
            (static_cast<double>(m[j]) - v) / static_cast<double>((t - previous) * direction);
        for (long long p = previous + direction;; p += direction) {
            v += step;
            if (p >= 0 && p < n)
                out[static_cast<std::size_t>(p)] += v;
            if (p == t)
                break;
        }
        previous = t;
    }
    return out;
}

TEST(WarpByMoving, MatchesTheFullWalkWhenRampsLeaveAndReEnterTheFrame) {
    constexpr std::size_t kBins = 64;
    std::vector<float> m(kBins);
    for (std::size_t k = 0; k < kBins; ++k)
        m[k] = 1.0f + static_cast<float>((k * 37) % 11);
    // Targets that jump far above the frame, below it, back into it and repeat.
    std::vector<float> factors(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
        const float choices[] = {1.0f, 7.5f, -3.0f, 0.5f, 1.0f, 30.0f, 0.9f};
        factors[k] = choices[k % 7];
    }
    std::vector<float> out(kBins);
    spectral::warpByMoving(m, factors, out);
    const std::vector<double> expected = naiveMovingWarp(m, factors);
    for (std::size_t k = 0; k < kBins; ++k) // ramps of a few thousand single-precision steps
        EXPECT_NEAR(out[k], expected[k], 1e-3 * (1.0 + std::fabs(expected[k]))) << k;
}

TEST(WarpByMoving, InfiniteAndHugeFactorsFinishWithFiniteBins) {
    constexpr std::size_t kBins = 8193;
    const std::vector<float> m(kBins, 1.0f);
    for (const float factor : {kInf, -kInf, kLargest, -kLargest, 1e20f}) {
        std::vector<float> factors(kBins, factor);
        factors[5] = 1.0f; // one target back inside the frame between far ones
        std::vector<float> out(kBins);
        spectral::warpByMoving(m, factors, out);
        for (const float x : out)
            ASSERT_TRUE(std::isfinite(x)) << factor;
    }
}

} // namespace
