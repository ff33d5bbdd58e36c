// The curve effects' table look-ups and per-bin tools, against values worked out by hand and
// against their guards for values no pin should be able to turn into an index or an infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/curve_spectrum.h"
#include "spectral/curves/envelope_warp.h"
#include "spectral/curves/level_curves.h"
#include "spectral/framing/time_domain_envelope.h"

namespace {

using spectral::ComplexBin;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

TEST(ReadTableAt, InterpolatesInsideAndHoldsTheEndsOutside) {
    const std::vector<float> table{10.0f, 20.0f, 40.0f, 80.0f, 160.0f};
    struct Case {
        float u;
        float expected;
    };
    for (const Case c :
         {Case{-3.0f, 10.0f}, Case{0.0f, 10.0f}, Case{0.125f, 15.0f}, Case{0.5f, 40.0f},
          Case{0.875f, 120.0f}, Case{1.0f, 160.0f}, Case{1.5f, 160.0f}, Case{kInf, 160.0f},
          Case{-kInf, 10.0f}, Case{kNaN, 10.0f}})
        EXPECT_EQ(spectral::readTableAt(table, c.u), c.expected) << c.u;
    EXPECT_EQ(spectral::readTableAt({}, 0.5f), 0.0f);
}

TEST(ClampUnit, ClampsAndTakesNaNAsZero) {
    EXPECT_EQ(spectral::clampUnit(-0.5f), 0.0f);
    EXPECT_EQ(spectral::clampUnit(0.25f), 0.25f);
    EXPECT_EQ(spectral::clampUnit(7.0f), 1.0f);
    EXPECT_EQ(spectral::clampUnit(kNaN), 0.0f);
}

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

namespace {

TEST(CurvePhasors, FoldTheCurveAroundItsMiddleAndNeverSeeNaN) {
    const std::vector<float> values{0.5f, 0.0f, 1.0f, 0.75f, 0.25f, -3.0f, 9.0f, kNaN};
    std::vector<ComplexBin> phasors(values.size());
    spectral::curveValuesToPhasors(values, phasors);
    // Expected phases in cycles: 0, 0.5, 0.5, 0.25, 0.75, then the clamped 0.5, 0.5 and, for
    // NaN, the bottom of the curve, 0.5.
    const std::vector<ComplexBin> expected{{1, 0},  {-1, 0}, {-1, 0}, {0, 1},
                                           {0, -1}, {-1, 0}, {-1, 0}, {-1, 0}};
    for (std::size_t k = 0; k < values.size(); ++k) { // table phasors: within 1e-6 of exact
        EXPECT_NEAR(phasors[k].re, expected[k].re, 1e-6f) << k;
        EXPECT_NEAR(phasors[k].im, expected[k].im, 1e-6f) << k;
    }
}

TEST(PointMagnitudes, WriteOnlyBinsInsideTheTable) {
    spectral::CurvePoints curve;
    curve.points[0] = {0.0f, 0.2f};
    curve.points[1] = {0.5f, 0.4f};
    curve.points[2] = {0.51f, 0.6f}; // the same bin as the point before: overwrites it
    curve.points[3] = {1.0f, 0.8f};
    curve.count = 4;
    std::vector<float> table(9, 7.0f);
    // Linear axis, top 1.5: x = 1 lands on bin 12 of 0..8 and is dropped.
    spectral::fillPointMagnitudes(curve, 1.5f, spectral::FrequencyAxis::Linear, 2.0f, true, table);
    EXPECT_EQ(table, (std::vector<float>{0.4f, 0, 0, 0, 0, 0, 1.2f, 0, 0}));
    // A huge top sends every point but the first past the table.
    spectral::fillPointMagnitudes(curve, 1e30f, spectral::FrequencyAxis::Logarithmic, 2.0f, true,
                                  table);
    EXPECT_EQ(table, (std::vector<float>{0.4f, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CurveGeneratorGain, IsAPlainFactorOrALevelPosition) {
    EXPECT_EQ(spectral::curveGeneratorGain(10.0f, true), 1.0f);
    EXPECT_EQ(spectral::curveGeneratorGain(-1.0f, true), 0.0f);
    EXPECT_EQ(spectral::curveGeneratorGain(kNaN, true), 0.0f);
    EXPECT_NEAR(spectral::curveGeneratorGain(0.0f, false), 1.0f, 1e-4f);
    EXPECT_NEAR(spectral::curveGeneratorGain(-35.0f, false), 0.5f, 1e-4f); // 1 + dB / 70
    EXPECT_TRUE(std::isfinite(spectral::curveGeneratorGain(1e30f, false)));
}

TEST(TimeEnvelope, LeavesBuffersOfNoTransformLengthUntouched) {
    std::vector<float> buffer(258, 0.5f);
    const std::vector<float> envelope(256, 2.0f);
    spectral::applyTimeEnvelope(buffer, 255, envelope, 1.0f, false);
    spectral::applyTimeEnvelope(std::span(buffer).first(100), 256, envelope, 1.0f, false);
    EXPECT_EQ(buffer, std::vector<float>(258, 0.5f));
}

} // namespace
