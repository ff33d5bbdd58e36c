// The display family's frequency ruler: the ends on either scale, the whole band's exact ends, the
// round trip between frequencies and fractions, and mappings that single precision cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "modules/display_common/frequency_ruler.h"
#include "support/test_numbers.h"

namespace {

using display::FrequencyRuler;

struct AxisRow {
    const char* name;
    FrequencyRuler axis;
    float lowHz;
    float highHz;
};

void PrintTo(const AxisRow& row, std::ostream* os) {
    *os << row.name;
}

std::string rowName(const ::testing::TestParamInfo<AxisRow>& row) {
    return row.param.name;
}

class FrequencyAxisEnds : public ::testing::TestWithParam<AxisRow> {};

TEST_P(FrequencyAxisEnds, LieAtZeroAndOneAndMapBothWays) {
    const AxisRow& row = GetParam();
    EXPECT_FLOAT_EQ(row.axis.fractionAt(row.lowHz), 0.0f);
    EXPECT_FLOAT_EQ(row.axis.fractionAt(row.highHz), 1.0f);
    EXPECT_FLOAT_EQ(row.axis.frequencyAt(0.0f), row.lowHz);
    EXPECT_FLOAT_EQ(row.axis.frequencyAt(1.0f), row.highHz);
    for (const float u : {0.1f, 0.5f, 0.9f, 1.5f})
        EXPECT_NEAR(row.axis.fractionAt(row.axis.frequencyAt(u)), u, 1e-5f) << u;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrequencyAxisEnds,
    ::testing::Values(
        AxisRow{"PositionScale", {48000.0f, 20.0f, 20000.0f, false}, 20.0f, 20000.0f},
        AxisRow{"Linear", {44100.0f, 100.0f, 5000.0f, true}, 100.0f, 5000.0f},
        AxisRow{"WholeBand", FrequencyRuler::wholeBand(96000.0f, false), 0.0f, 48000.0f},
        AxisRow{"WholeBandLinear", FrequencyRuler::wholeBand(8000.0f, true), 0.0f, 4000.0f}),
    rowName);

// Over the whole band a fraction of the axis is the position itself: exactly 1 at Nyquist and
// exactly u for a share of Nyquist, at any rate.
TEST(FrequencyRuler, TheWholeBandIsExact) {
    for (const float rate : {44100.0f, 22050.25f, 1e-40f}) {
        const FrequencyRuler axis = FrequencyRuler::wholeBand(rate, true);
        EXPECT_EQ(axis.fractionAt(0.5f * rate), 1.0f) << rate;
        EXPECT_EQ(axis.nyquistShareAt(0.375f), 0.375f) << rate;
        EXPECT_TRUE(std::signbit(axis.nyquistShareAt(-0.0f))) << rate;
    }
}

// A frequency far above a tiny rate, and a far fraction: single precision overflows on the way,
// the result does not, or is held to the largest float.
TEST(FrequencyRuler, MappingsPastSinglePrecisionAreTakenInDoubleAndHeld) {
    const FrequencyRuler tiny(1e-20f, 0.0f, 0.5e-20f, false);
    EXPECT_NEAR(tiny.fractionAt(1e20f), 1.0 + std::log2(2e40) / 8.0, 1e-5);
    const double far = std::exp2(8.0 * 19.0) * 0.5e-20;
    EXPECT_NEAR(tiny.frequencyAt(20.0f), far, 1e-6 * far);
    const FrequencyRuler usual(48000.0f, 0.0f, 24000.0f, false);
    EXPECT_EQ(usual.frequencyAt(16.0f), kLargest);
    EXPECT_EQ(FrequencyRuler(1e-20f, 0.0f, 0.5e-20f, true).fractionAt(1e20f), kLargest);
}

} // namespace
