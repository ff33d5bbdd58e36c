// The magnitude checks the saturating paths choose by: exact at the limit, blind to the sign, and
// wherever in a run the offending value sits (the pass is vectorised with a scalar tail).
#include "spectral/arithmetic/float_range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/test_numbers.h"

namespace {

// The smallest positive subnormal; as a limit, only zeros of either sign fall below it.
constexpr float kSmallest = std::numeric_limits<float>::denorm_min();

// Limits are passed as the raw bit pattern of a non-negative float, so they can be compared with
// magnitude bits.
std::uint32_t bitsOf(float limit) {
    return std::bit_cast<std::uint32_t>(limit);
}

// The comparison is strict: a value one step below the limit passes and the limit itself fails,
// whatever its sign. kLargest passes against infinity, and NaN of either sign fails even there.
TEST(MagnitudesBelow, HoldExactlyBelowTheLimitWhateverTheSignAndPlace) {
    const float limit = 0x1p100f;
    const struct {
        float value;
        std::uint32_t limit;
        bool below;
    } rows[] = {
        {std::nextafter(limit, 0.0f), bitsOf(limit), true},
        {limit, bitsOf(limit), false},
        {-limit, bitsOf(limit), false},
        {-std::nextafter(limit, 0.0f), bitsOf(limit), true},
        {-0.0f, bitsOf(kSmallest), true},
        {kSmallest, bitsOf(kSmallest), false},
        {kLargest, bitsOf(kInf), true},
        {-kInf, bitsOf(kInf), false},
        {kNaN, bitsOf(kInf), false},
        {-kNaN, bitsOf(kInf), false},
    };
    // Every other element is zero, which lies below each limit used, so the result depends only on
    // the placed value. Index 0, index 5 and index 1000 in a run of 1027 elements put it at
    // different positions in the pass.
    for (const auto& row : rows)
        for (const std::size_t place : {std::size_t{0}, std::size_t{5}, std::size_t{1000}}) {
            std::vector<float> values(1027, 0.0f);
            values[place] = row.value;
            EXPECT_EQ(spectral::allMagnitudesBelow(values, row.limit), row.below)
                << row.value << " at " << place << " against limit bits " << row.limit;
        }
    // An empty run counts as all below.
    EXPECT_TRUE(spectral::allMagnitudesBelow({}, bitsOf(kSmallest)));
    EXPECT_FALSE(spectral::allFinite(std::vector<float>{1.0f, kNaN}));
    EXPECT_TRUE(spectral::allFinite(std::vector<float>{-kLargest, kLargest}));
}

// Results are held to [0, 1], and NaN is taken as 0 rather than passed through.
TEST(ClampUnit, ClampsAndTakesNaNAsZero) {
    EXPECT_EQ(spectral::clampUnit(-0.5f), 0.0f);
    EXPECT_EQ(spectral::clampUnit(0.25f), 0.25f);
    EXPECT_EQ(spectral::clampUnit(7.0f), 1.0f);
    EXPECT_EQ(spectral::clampUnit(kNaN), 0.0f);
}

} // namespace
