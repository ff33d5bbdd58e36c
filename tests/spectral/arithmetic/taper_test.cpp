// The exponential gain taper against its closed form in double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "spectral/arithmetic/taper.h"

namespace {

double taperOracle(double v) {
    return (std::exp(3.0 * (v - 1.0)) - std::exp(-3.0)) / (1.0 - std::exp(-3.0));
}

TEST(ExponentialTaper, FollowsTheClosedFormWithinTheFastExponentialsError) {
    // The only approximation is fastPow2 (relative error below 1e-4) on e^(3(v - 1)), which the
    // taper scales by 1.0524; so the error is bounded by 1.1e-4 of that exponential.
    for (int i = 0; i <= 256; ++i) {
        const float v = static_cast<float>(i) / 64.0f;
        SCOPED_TRACE(v);
        const double exponential = std::exp(3.0 * (static_cast<double>(v) - 1.0));
        EXPECT_NEAR(static_cast<double>(spectral::exponentialTaper(v)),
                    taperOracle(static_cast<double>(v)), 1.1e-4 * exponential);
    }
}

TEST(ExponentialTaper, IsExactlyOneAtOneAndJustBelowZeroAtZero) {
    EXPECT_EQ(spectral::exponentialTaper(1.0f), 1.0f);
    const float atZero = spectral::exponentialTaper(0.0f);
    EXPECT_LT(atZero, 0.0f);
    EXPECT_GT(atZero, -2e-6f);
}

} // namespace
