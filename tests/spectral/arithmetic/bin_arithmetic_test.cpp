// The guarded complex bin rules against double-precision std::complex oracles, and the largest
// power of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "support/test_numbers.h"

namespace {

using spectral::ComplexBin;
using C = std::complex<double>;

C wide(ComplexBin z) {
    return {static_cast<double>(z.re), static_cast<double>(z.im)};
}

// Parts with magnitudes 10^lowest to 10^highest and both signs.
ComplexBin randomBin(std::mt19937& rng, float lowest, float highest) {
    std::uniform_real_distribution<float> exponent(lowest, highest);
    std::bernoulli_distribution negative(0.5);
    auto part = [&] {
        const float v = std::pow(10.0f, exponent(rng));
        return negative(rng) ? -v : v;
    };
    return {part(), part()};
}

// The exact result rounded once to float and held to +-FLT_MAX; a result computed in float from
// normal squares may differ from it by a few roundings, so parts are compared to 4 ulp of the
// larger part (cancellation in one part leaves it small against the other).
void expectCloseTo(ComplexBin got, C exact) {
    const double scale = std::max(std::abs(exact.real()), std::abs(exact.imag()));
    ASSERT_TRUE(std::isfinite(got.re) && std::isfinite(got.im));
    constexpr auto kMax = static_cast<double>(kLargest);
    if (scale > kMax) {
        EXPECT_GE(static_cast<double>(std::max(std::fabs(got.re), std::fabs(got.im))), kMax);
        return;
    }
    const double tolerance =
        4.0 * scale * static_cast<double>(std::numeric_limits<float>::epsilon()) + 1e-44;
    EXPECT_NEAR(got.re, exact.real(), tolerance);
    EXPECT_NEAR(got.im, exact.imag(), tolerance);
}

TEST(BinRules, QuotientReciprocalProductAndMagnitudeStayFiniteAndClose) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Dividends of moderate size, divisors from 1e-40 to 1e38, whose squares under- and
        // overflow in float. (Where the float formula's own products underflow, with tiny
        // dividends, it loses precision as any float formula does; that is not checked here.)
        const ComplexBin z = randomBin(rng, -5.0f, 5.0f);
        const ComplexBin w = randomBin(rng, -40.0f, 38.0f);
        SCOPED_TRACE(testing::Message() << "z = (" << z.re << ", " << z.im << "), w = (" << w.re
                                        << ", " << w.im << ")");
        expectCloseTo(spectral::complexQuotient(z, w, 0.0f, 0.0f), wide(z) / wide(w));
        expectCloseTo(spectral::complexReciprocal(w, 0.0f), 1.0 / wide(w));
        expectCloseTo(spectral::complexProduct(z, w), wide(z) * wide(w));
        expectCloseTo(spectral::complexSquare(w), wide(w) * wide(w));
        expectCloseTo({spectral::binMagnitude(w), 0.0f}, C(std::abs(wide(w)), 0.0));
        expectCloseTo(spectral::magnitudeWithPhaseOf(z, w),
                      std::abs(wide(z)) * wide(w) / std::abs(wide(w)));
    }
}

TEST(BinRules, NaNPartsStillGiveNaN) {
    EXPECT_TRUE(std::isnan(spectral::complexQuotient({kNaN, 0.0f}, {1.0f, 1.0f}, 0.0f, 0.0f).re));
    EXPECT_TRUE(std::isnan(spectral::complexReciprocal({1.0f, kNaN}, 0.0f).im));
}

TEST(LargestPower, IsTheLargestSquaredMagnitude) {
    using Frame = std::vector<ComplexBin>;
    EXPECT_EQ(spectral::largestPower(Frame{}), 0.0f);
    const Frame frame{{0.5f, 0.0f}, {kNaN, 0.0f}, {0.0f, -2.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(spectral::largestPower(frame), 4.0f);
}

} // namespace
