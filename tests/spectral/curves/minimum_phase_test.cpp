// The minimum-phase design against known minimum-phase filters given only their magnitudes, and
// the smoothing of per-bin gains against the mirrored three-tap rule.
#include "spectral/curves/minimum_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

constexpr float kLogOffset = 1e-6f;

// A known minimum-phase filter: zeros and poles strictly inside the unit circle.
struct MinimumPhaseCase {
    std::string name;
    std::vector<double> numerator;   // b0 + b1 z^-1 + ...
    std::vector<double> denominator; // 1 + a1 z^-1 + ...
};

std::complex<double> polynomialAt(const std::vector<double>& c, double omega) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i)
        sum += c[i] * std::polar(1.0, -omega * static_cast<double>(i));
    return sum;
}

std::complex<double> responseAt(const MinimumPhaseCase& c, double omega) {
    return polynomialAt(c.numerator, omega) / polynomialAt(c.denominator, omega);
}

// The filter's impulse response by its difference equation.
std::vector<double> impulseResponse(const MinimumPhaseCase& c, std::size_t length) {
    std::vector<double> h(length);
    for (std::size_t t = 0; t < length; ++t) {
        double v = t < c.numerator.size() ? c.numerator[t] : 0.0;
        for (std::size_t i = 1; i < c.denominator.size() && i <= t; ++i)
            v -= c.denominator[i] * h[t - i];
        h[t] = v;
    }
    return h;
}

std::vector<float> magnitudesOf(const MinimumPhaseCase& c, std::size_t n) {
    std::vector<float> m(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        m[k] = static_cast<float>(
            std::abs(responseAt(c, kTwoPi * static_cast<double>(k) / static_cast<double>(n))));
    return m;
}

struct DesignCase {
    MinimumPhaseCase filter;
    std::size_t n;
};

void PrintTo(const DesignCase& c, std::ostream* os) {
    *os << c.filter.name << "N" << c.n;
}

const MinimumPhaseCase kFilters[] = {
    {"OnePole", {1.0}, {1.0, -0.9}},
    {"OnePoleHighpass", {0.5}, {1.0, 0.7}},
    {"TwoZeros", {1.0, 0.6, 0.25}, {1.0}},
    {"ResonanceWithGain", {2.0, -1.0}, {1.0, -1.2, 0.72}},
    {"HalfGain", {0.5}, {1.0}},
};

std::vector<DesignCase> designCases() {
    std::vector<DesignCase> cases;
    for (const auto& f : kFilters)
        for (std::size_t n : {256u, 1024u, 16384u})
            cases.push_back({f, n});
    return cases;
}

class MinimumPhaseDesign : public testing::TestWithParam<DesignCase> {};

INSTANTIATE_TEST_SUITE_P(KnownFilters, MinimumPhaseDesign, testing::ValuesIn(designCases()),
                         [](const auto& row) {
                             return row.param.filter.name + "N" + std::to_string(row.param.n);
                         });

// Given only the magnitudes, the design gives back the filter's own phase. fastLn errs by up to
// about 5e-3 in the log magnitude, which the Hilbert transform turns into phase errors of the same
// order; 0.02 rad leaves room for that, while the unhalved DC and Nyquist bins alone would give
// ln|H(0)| / (pi k) rad (0.7 rad at bin 1 for a DC gain of 10).
TEST_P(MinimumPhaseDesign, SpectrumHasTheGivenMagnitudesAndTheFiltersPhase) {
    const auto& [filter, n] = GetParam();
    const std::vector<float> m = magnitudesOf(filter, n);
    std::vector<float> spectrum(n + 2);
    spectral::minimumPhaseSpectrum(m, kLogOffset, spectrum);
    EXPECT_EQ(spectrum[1], 0.0f);
    EXPECT_EQ(spectrum[n + 1], 0.0f);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const std::complex<double> got(spectrum[2 * k], spectrum[2 * k + 1]);
        const std::complex<double> want =
            responseAt(filter, kTwoPi * static_cast<double>(k) / static_cast<double>(n));
        // Magnitudes pass through times a table phasor: a few float roundings.
        ASSERT_NEAR(std::abs(got), std::abs(want), 1e-5 * std::abs(want)) << "bin " << k;
        ASSERT_NEAR(std::arg(got * std::conj(want)), 0.0, 0.02) << "bin " << k;
    }
}

// The response's DFT is the designed spectrum, so it is the filter's own impulse response to the
// same accuracy: a phase error of e rad moves each response sample by at most e times the mean
// magnitude, which the bound below follows.
TEST_P(MinimumPhaseDesign, ResponseIsTheFiltersImpulseResponse) {
    const auto& [filter, n] = GetParam();
    const std::vector<float> m = magnitudesOf(filter, n);
    std::vector<float> response(n + 2);
    spectral::minimumPhaseResponse(m, kLogOffset, response);
    const std::vector<double> want = impulseResponse(filter, n);
    double meanMagnitude = 0.0;
    for (float v : m)
        meanMagnitude += static_cast<double>(v);
    meanMagnitude /= static_cast<double>(m.size());
    for (std::size_t t = 0; t < n; ++t)
        ASSERT_NEAR(response[t], want[t], 0.02 * meanMagnitude) << "sample " << t;
}

TEST(MinimumPhase, FlatGainGivesAScaledImpulse) {
    const std::size_t n = 1024;
    std::vector<float> response(n + 2);
    spectral::minimumPhaseResponse(std::vector<float>(n / 2 + 1, 0.5f), kLogOffset, response);
    EXPECT_NEAR(response[0], 0.5f, 1e-6f);
    for (std::size_t t = 1; t < n; ++t)
        ASSERT_NEAR(response[t], 0.0f, 1e-6f) << t;
}

TEST(MinimumPhase, ZeroMagnitudesGiveZeros) {
    const std::size_t n = 512;
    std::vector<float> response(n + 2, 1.0f);
    spectral::minimumPhaseResponse(std::vector<float>(n / 2 + 1, 0.0f), 1e-7f, response);
    for (std::size_t t = 0; t < n; ++t)
        ASSERT_EQ(response[t], 0.0f) << t;
}

TEST(MinimumPhase, SizesThatAreNotTransformLengthsLeaveTheBufferUntouched) {
    std::vector<float> buffer(40, 3.0f);
    spectral::minimumPhaseSpectrum(std::vector<float>(10, 1.0f), kLogOffset, buffer); // n = 18
    spectral::minimumPhaseResponse(std::vector<float>(33, 1.0f), kLogOffset,
                                   std::span<float>(buffer).first(30)); // room for 64 + 2 lacking
    for (float v : buffer)
        ASSERT_EQ(v, 3.0f);
}

// The gains' smoothing is the symmetric three-tap rule with the gains mirrored at both ends.
TEST(MinimumPhase, SmoothBinGainsIsTheMirroredThreeTapRule) {
    const std::size_t bins = 129;
    std::vector<float> gains(bins);
    for (std::size_t k = 0; k < bins; ++k)
        gains[k] = static_cast<float>(1.0 + 0.5 * std::sin(0.3 * static_cast<double>(k * k)));
    oracle::Frame frame(bins);
    for (std::size_t k = 0; k < bins; ++k)
        frame[k] = {gains[k], 0.25f};
    spectral::smoothBinGains(frame);
    for (std::size_t k = 0; k < bins; ++k) {
        const double left = gains[k == 0 ? 1 : k - 1];
        const double right = gains[k == bins - 1 ? bins - 2 : k + 1];
        EXPECT_NEAR(frame[k].re, 0.25 * left + 0.5 * static_cast<double>(gains[k]) + 0.25 * right,
                    1e-6)
            << k;
        EXPECT_EQ(frame[k].im, 0.0f) << k;
    }
}

TEST(MinimumPhase, SmoothBinGainsKeepsAFlatGain) {
    oracle::Frame frame(257, {1.0f, 0.0f});
    spectral::smoothBinGains(frame);
    for (const auto& bin : frame)
        ASSERT_EQ(bin.re, 1.0f);
}

} // namespace
