// Spectra drawn from curves: phasors, point magnitudes and the generator's gain against values
// worked out by hand, with the guards for curve values and tops no pin should make into an index.
#include "spectral/curves/curve_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectral/curves/curve.h"
#include "support/test_numbers.h"

namespace {

using spectral::ComplexBin;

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

} // namespace
