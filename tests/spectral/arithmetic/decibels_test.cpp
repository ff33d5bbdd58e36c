// Decibels as amplitudes: ten to a power rounded once to float and held to the float range, exact
// where the power is, and the exponent formed in double precision as 0.05 * level.
#include "spectral/arithmetic/decibels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/table_rows.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

struct DecibelRow {
    std::string name;
    float levelDb;
    float amplitude;
};

class AmplitudeOfDecibels : public testing::TestWithParam<DecibelRow> {};

TEST_P(AmplitudeOfDecibels, IsTheOnceRoundedPowerHeldToTheFloatRange) {
    const DecibelRow& row = GetParam();
    const float got = spectral::amplitudeOfDecibels(row.levelDb);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(row.amplitude))
        << std::hexfloat << got;
}

// 718.92 dB (0x1.6775b6p+9) tells the exponent 0.05 * level from level / 20: the second gives
// 0x1.54228ep+119. -119 dB tells it from an exponent rounded to float first (0x1.2d308ep-20).
INSTANTIATE_TEST_SUITE_P(Decibels, AmplitudeOfDecibels,
                         testing::Values(DecibelRow{"Zero", 0.0f, 1.0f},
                                         DecibelRow{"Twenty", 20.0f, 10.0f},
                                         DecibelRow{"MinusTwenty", -20.0f, 0.1f},
                                         DecibelRow{"MinusSixty", -60.0f, 0.001f},
                                         DecibelRow{"Minus119", -119.0f, 0x1.2d3086p-20f},
                                         DecibelRow{"NearTheTop", 0x1.6775b6p+9f, 0x1.54229p+119f},
                                         DecibelRow{"PastTheTop", 800.0f, kLargest},
                                         DecibelRow{"Infinite", kInf, kLargest},
                                         DecibelRow{"FarBelow", -1000.0f, 0.0f},
                                         DecibelRow{"MinusInfinite", -kInf, 0.0f}),
                         test_frames::RowName{});

TEST(PowerOfTenHeld, HoldsBothEndsAndKeepsNaN) {
    EXPECT_EQ(spectral::powerOfTenHeld(2.0), 100.0f);
    EXPECT_EQ(spectral::powerOfTenHeld(38.0), 1e38f);
    EXPECT_EQ(spectral::powerOfTenHeld(39.0), kLargest);
    EXPECT_EQ(spectral::powerOfTenHeld(-46.0), 0.0f);
    EXPECT_TRUE(std::isnan(spectral::powerOfTenHeld(static_cast<double>(kNaN))));
    EXPECT_TRUE(std::isnan(spectral::amplitudeOfDecibels(kNaN)));
}

} // namespace
