// The profile subtraction gain rule and its two uses, against cases worked out by hand.
#include "spectral/curves/profile_subtraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

// One row of the gain table: a bin magnitude m, a profile value p and the gain profileGain must
// return exactly. The rows follow (m - p) / m held at 0 from below. For example, Quarter gives (2
// - 0.5) / 2 = 0.75 and NegativeProfileRaises gives (2 + 1) / 2 = 1.5. A silent bin gets 0, and
// the tiny-bin row overflows the quotient, so it expects kLargest.
struct GainCase {
    const char* name;
    float m;
    float p;
    float gain;
};

// PrintToStringParamName prints each parameter through this overload, so the name field becomes
// the test's suffix and must be a unique identifier.
void PrintTo(const GainCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileGain : public testing::TestWithParam<GainCase> {};

TEST_P(ProfileGain, TakesTheMagnitudeDownByTheProfile) {
    // The comparison is exact, so each row's quotient must be representable in float without
    // rounding.
    EXPECT_EQ(spectral::profileGain(GetParam().m, GetParam().p), GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileGain,
    testing::Values(GainCase{"Quarter", 2.0f, 0.5f, 0.75f}, GainCase{"NoProfile", 2.0f, 0.0f, 1.0f},
                    GainCase{"ProfileEqual", 2.0f, 2.0f, 0.0f},
                    GainCase{"ProfileAbove", 2.0f, 3.0f, 0.0f},
                    GainCase{"NegativeProfileRaises", 2.0f, -1.0f, 1.5f},
                    GainCase{"SilentBin", 0.0f, 0.0f, 0.0f},
                    GainCase{"SilentBinUnderNegativeProfile", 0.0f, -1.0f, 0.0f},
                    GainCase{"TinyBinUnderHugeNegativeProfile", 1e-30f, -1e30f, kLargest}),
    testing::PrintToStringParamName());

// An infinite percentage becomes the largest finite float rather than infinity, because infinity
// times a zero profile bin would give NaN.
TEST(ProfileScale, IsAPercentageHeldToTheFloatRange) {
    EXPECT_EQ(spectral::profileScale(50.0f), 0.5f);
    EXPECT_EQ(spectral::profileScale(kInf), kLargest);
    EXPECT_TRUE(std::isnan(spectral::profileScale(kNaN)));
    // An infinite amount over a zero profile bin leaves the bin as it is instead of making it NaN.
    EXPECT_EQ(spectral::profileGain(2.0f, spectral::profileScale(kInf) * 0.0f), 1.0f);
}

// The frame's magnitudes are 2, 5, 1 and 0, and the scaled profile real parts are 0.5, 1, 2.5 and
// -1.5. The profile's imaginary parts (100, -7, 9) would change every result if they were read.
TEST(SubtractProfile, ScalesEachBinKeepingItsPhaseAndReadsOnlyTheProfilesRealParts) {
    Frame frame{{0.0f, 2.0f}, {3.0f, -4.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}};
    const Frame profile{{1.0f, 100.0f}, {2.0f, -7.0f}, {5.0f, 0.0f}, {-3.0f, 9.0f}};
    spectral::subtractProfile(frame, profile, 0.5f);
    // m = 2, p = 0.5: 0.75; m = 5, p = 1: 0.8; m = 1, p = 2.5: removed; silent bin stays (0, 0).
    const Frame want{{0.0f, 1.5f}, {3.0f * 0.8f, -4.0f * 0.8f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    for (std::size_t k = 0; k < frame.size(); ++k) {
        // -0 and +0 compare equal, so the sign is checked on its own. Bin 2 is (-1, 0), and
        // multiplying it by a gain of 0 would leave -0 where +0 is expected.
        EXPECT_EQ(std::signbit(frame[k].re), std::signbit(want[k].re)) << k;
        EXPECT_TRUE(frame[k].re == want[k].re && frame[k].im == want[k].im) << k;
    }
}

// The same frame and profile as above, with each gain written to re and im set to 0.
TEST(ProfileGains, WritesTheGainsAsARealFrame) {
    Frame frame{{0.0f, 2.0f}, {3.0f, -4.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}};
    const Frame profile{{1.0f, 100.0f}, {2.0f, -7.0f}, {5.0f, 0.0f}, {-3.0f, 9.0f}};
    spectral::profileGains(frame, profile, 0.5f);
    const std::vector<float> want{0.75f, 0.8f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < frame.size(); ++k)
        EXPECT_TRUE(frame[k].re == want[k] && frame[k].im == 0.0f) << k;
}

// Each profile bin holds its own bin's magnitude, so at amount 1 every row matches ProfileEqual
// and both calls must give exact zeros.
TEST(SubtractProfile, AProfileOfTheFramesOwnMagnitudesAtFullAmountRemovesEverything) {
    Frame frame = oracle::randomFrame(129, 9);
    Frame profile(frame.size());
    for (std::size_t k = 0; k < frame.size(); ++k)
        profile[k] = {std::sqrt(frame[k].re * frame[k].re + frame[k].im * frame[k].im), 0.0f};
    Frame gains = frame;
    spectral::subtractProfile(frame, profile, 1.0f);
    spectral::profileGains(gains, profile, 1.0f);
    for (std::size_t k = 0; k < frame.size(); ++k) {
        EXPECT_TRUE(frame[k].re == 0.0f && frame[k].im == 0.0f) << k;
        EXPECT_TRUE(gains[k].re == 0.0f && gains[k].im == 0.0f) << k;
    }
}

} // namespace
