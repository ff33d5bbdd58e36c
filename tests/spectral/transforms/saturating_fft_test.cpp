// The saturating real transforms: the plain transforms to the bit for ordinary values, finite
// results near the naive DFT for values up to the largest float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

// Every power of two from 4 up to 16384, thirteen lengths; each becomes one row of the suite.
std::vector<unsigned> lengths() {
    std::vector<unsigned> out;
    for (unsigned n = 4; n <= 16384; n *= 2)
        out.push_back(n);
    return out;
}

// For a given seed the values are always the same: n + 2 values drawn uniformly from [-scale,
// scale), the two extra floats making room for the n / 2 + 1 interleaved bins a real forward
// transform writes in place.
std::vector<float> randomBuffer(unsigned n, float scale, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> b(n + 2);
    for (float& x : b)
        x = u(rng) * scale;
    return b;
}

// The largest |got - held want| over the largest |want|, want held to the float range only where
// it is compared: holding moves no value further from another, so the scaled transform may err
// by what the plain one errs at its own scale, a few float epsilons per stage of the largest
// value.
double heldError(const std::vector<float>& got, const std::vector<double>& want) {
    constexpr auto kMaxDouble = static_cast<double>(kLargest);
    double err = 0.0, ref = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double held = std::clamp(want[i], -kMaxDouble, kMaxDouble);
        err = std::max(err, std::fabs(static_cast<double>(got[i]) - held));
        // The scale uses the unclamped reference, so an output held at the float range is judged
        // against the true largest magnitude.
        ref = std::max(ref, std::fabs(want[i]));
    }
    return err / ref;
}

double tolerance(unsigned n) {
    // About four float epsilons (1.2e-7) per log2(n) stage: for n = 1024, 4 * 10 * 1.2e-7 =
    // 4.8e-6.
    return 4.0 * std::log2(static_cast<double>(n)) * 1.2e-7;
}

class SaturatingFft : public testing::TestWithParam<unsigned> {};

// Rows are named by length, as N4, N8, ... N16384.
INSTANTIATE_TEST_SUITE_P(AllLengths, SaturatingFft, testing::ValuesIn(lengths()),
                         [](const auto& row) { return "N" + std::to_string(row.param); });

TEST_P(SaturatingFft, OrdinaryValuesGiveThePlainTransformsToTheBit) {
    const unsigned n = GetParam();
    // Scales small and large where the saturating path must change nothing; memcmp compares bits,
    // so even a different zero sign or NaN payload fails.
    for (const float scale : {1.0f, 1e-30f, 1e29f}) {
        std::vector<float> plain = randomBuffer(n, scale, n);
        std::vector<float> held = plain;
        spectral::realFftForward(plain.data(), n);
        spectral::realFftForwardSaturating(held.data(), n);
        EXPECT_EQ(std::memcmp(plain.data(), held.data(), (n + 2) * sizeof(float)), 0);
        spectral::realFftInverse(plain.data(), n);
        spectral::realFftInverseSaturating(held.data(), n);
        // The inverse runs on the forward outputs and yields n samples, so only those are
        // compared.
        EXPECT_EQ(std::memcmp(plain.data(), held.data(), n * sizeof(float)), 0);
    }
}

TEST_P(SaturatingFft, ForwardOfTheLargestSamplesIsFiniteAndNearTheDft) {
    const unsigned n = GetParam();
    // Each scale reaches the top of the float range, so unscaled sums of n samples would overflow
    // a float.
    for (const float scale : {kLargest, kLargest / 3.0f, 1e36f}) {
        SCOPED_TRACE(scale);
        std::vector<float> buffer = randomBuffer(n, scale, n + 1);
        buffer[1] = scale; // one sample at the scale itself
        // The double-precision reference is taken from the first n samples before the in-place
        // transform overwrites them.
        const oracle::Spectrum want =
            oracle::frameOf(oracle::Signal(buffer.begin(), buffer.begin() + n));
        spectral::realFftForwardSaturating(buffer.data(), n);
        for (const float v : buffer)
            ASSERT_TRUE(std::isfinite(v));
        // Flattened into the re, im order of the transformed buffer so heldError compares entry by
        // entry.
        std::vector<double> wantFloats;
        for (const auto& z : want) {
            wantFloats.push_back(z.real());
            wantFloats.push_back(z.imag());
        }
        EXPECT_LT(heldError(buffer, wantFloats), tolerance(n));
    }
}

TEST_P(SaturatingFft, InverseOfTheLargestBinsIsFiniteAndHeld) {
    const unsigned n = GetParam();
    // Bins up to the largest float: the sums reach far past the float range.
    std::vector<float> buffer = randomBuffer(n, kLargest, n + 2);
    // Bin 1 (floats 2 and 3) is set to plus and minus the largest value, so at least one bin sits
    // at the range limit.
    buffer[2] = kLargest;
    buffer[3] = -kLargest;
    oracle::Spectrum bins(n / 2 + 1);
    // The DC and Nyquist bins of a real signal carry no imaginary part, so the reference takes 0
    // there whatever the buffer holds.
    for (std::size_t k = 0; k <= n / 2; ++k)
        bins[k] = {static_cast<double>(buffer[2 * k]),
                   (k == 0 || k == n / 2) ? 0.0 : static_cast<double>(buffer[2 * k + 1])};
    const oracle::Signal want = oracle::signalOf(bins);
    spectral::realFftInverseSaturating(buffer.data(), n);
    // Drops the two floats past the n samples so the finite check and heldError see only output
    // samples.
    buffer.resize(n);
    for (const float v : buffer)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(heldError(buffer, want), tolerance(n));
}

std::vector<spectral::ComplexBin> randomBins(unsigned n, float scale, unsigned seed) {
    // 2n - 2 floats plus randomBuffer's two extra give exactly 2n, one re, im pair per bin; for n
    // = 4, 6 + 2 = 8 floats.
    const std::vector<float> parts = randomBuffer(2 * n - 2, scale, seed);
    std::vector<spectral::ComplexBin> bins(n);
    for (unsigned k = 0; k < n; ++k)
        bins[k] = {parts[2 * k], parts[2 * k + 1]};
    return bins;
}

TEST_P(SaturatingFft, ComplexTransformsOfOrdinaryBinsArePlainToTheBit) {
    const unsigned n = GetParam();
    for (const float scale : {1.0f, 1e-30f, 1e29f}) {
        std::vector<spectral::ComplexBin> plain = randomBins(n, scale, n + 3);
        std::vector<spectral::ComplexBin> held = plain;
        // Inverse first, then forward on its output, each compared bitwise against the plain
        // transforms.
        spectral::complexFftInverse(plain.data(), n);
        spectral::complexFftInverseSaturating(held.data(), n);
        EXPECT_EQ(std::memcmp(plain.data(), held.data(), n * sizeof(spectral::ComplexBin)), 0);
        spectral::complexFftForward(plain.data(), n);
        spectral::complexFftForwardSaturating(held.data(), n);
        EXPECT_EQ(std::memcmp(plain.data(), held.data(), n * sizeof(spectral::ComplexBin)), 0);
    }
}

// The forward transform sums n bins unscaled: bins near the float range give sums far past it.
TEST_P(SaturatingFft, ComplexForwardOfTheLargestBinsIsFiniteAndNearTheDft) {
    const unsigned n = GetParam();
    std::vector<spectral::ComplexBin> bins = randomBins(n, kLargest, n + 4);
    bins[0] = {kLargest, -kLargest};
    std::vector<double> want;
    for (unsigned k = 0; k < n; ++k) {
        // Summed in double and never clamped, so the reference may exceed the float range.
        std::complex<double> sum;
        for (unsigned t = 0; t < n; ++t)
            sum +=
                std::complex<double>(bins[t].re, bins[t].im) *
                std::polar(1.0, -kTwoPi * static_cast<double>(k * t % n) / static_cast<double>(n));
        want.push_back(sum.real());
        want.push_back(sum.imag());
    }
    spectral::complexFftForwardSaturating(bins.data(), n);
    std::vector<float> got;
    for (const spectral::ComplexBin z : bins) {
        got.push_back(z.re);
        got.push_back(z.im);
    }
    for (const float v : got)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(heldError(got, want), tolerance(n));
}

TEST(SaturatingFft, LengthsThatAreNotTransformLengthsLeaveTheBufferUntouched) {
    std::vector<float> buffer(20, kLargest);
    // 12 is not a power of two and 2 is treated as no transform length, so each call must return
    // without writing.
    spectral::realFftForwardSaturating(buffer.data(), 12);
    spectral::realFftInverseSaturating(buffer.data(), 2);
    std::vector<spectral::ComplexBin> bins(12, {kLargest, kLargest});
    spectral::complexFftForwardSaturating(bins.data(), 12);
    spectral::complexFftInverseSaturating(bins.data(), 2);
    // All 20 floats and all 12 bins must still hold kLargest.
    for (const float v : buffer)
        EXPECT_EQ(v, kLargest);
    for (const spectral::ComplexBin z : bins)
        EXPECT_TRUE(z.re == kLargest && z.im == kLargest);
}

} // namespace
