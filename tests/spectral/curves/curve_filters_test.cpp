// Filters drawn as curves: the sampled gains against flat curves and their limits, and the hop
// filter against linear convolution with its kernel computed in double precision.
#include "spectral/curves/curve_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "spectral/curves/curve.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using spectral::ComplexBin;
using spectral::CurveInterpolation;

spectral::CurvePoints flatCurve(float y) {
    spectral::CurvePoints c;
    c.points[0] = {0.0f, y};
    c.points[1] = {1.0f, y};
    c.count = 2;
    return c;
}

TEST(FilterGains, FlatCurveAtTheTopGivesTheGainFactor) {
    std::vector<float> gains(65, -1.0f);
    spectral::sampleFilterGains(flatCurve(1.0f), CurveInterpolation::Linear, 1.0f, 10.0f, false,
                                gains);
    for (float g : gains)
        ASSERT_EQ(g, 1.0f);
    spectral::sampleFilterGains(flatCurve(1.0f), CurveInterpolation::Linear, 1.0f, 0.0f, true,
                                gains);
    for (float g : gains)
        ASSERT_NEAR(g, 1.0f, 1e-3f); // 0 dB through the fast level conversions
}

// A huge or NaN gain on either scale must leave every gain a finite number a design can use.
TEST(FilterGains, ExtremeGainsStayWithinTheLimit) {
    const float kinds[] = {kLargest, kInf, kNaN, -1e30f};
    for (float gain : kinds)
        for (bool levelScale : {false, true}) {
            std::vector<float> gains(33);
            spectral::sampleFilterGains(flatCurve(1.0f), CurveInterpolation::Linear, 1.0f, gain,
                                        levelScale, gains);
            for (float g : gains) {
                ASSERT_GE(g, 0.0f) << gain << " " << levelScale;
                ASSERT_LE(g, spectral::kMaxFilterGain) << gain << " " << levelScale;
            }
        }
}

TEST(FilterGains, InvalidCurveLeavesTheGains) {
    spectral::CurvePoints c = flatCurve(1.0f);
    c.count = 0;
    std::vector<float> gains(9, 0.25f);
    spectral::sampleFilterGains(c, CurveInterpolation::Linear, 1.0f, 10.0f, false, gains);
    for (float g : gains)
        ASSERT_EQ(g, 0.25f);
}

// The hop's output samples n/2..n-1 are the linear convolution of the history with the kernel
// taps (the n/2-point signal of the kernel's bins) times 2/n.
TEST(HopFilter, SecondHalfIsTheLinearConvolutionWithTheKernel) {
    for (unsigned n : {256u, 1024u, 4096u}) {
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const unsigned quarter = n / 4;
        std::vector<float> magnitudes(quarter + 1);
        std::vector<ComplexBin> phasors(quarter + 1);
        for (unsigned j = 0; j <= quarter; ++j) {
            magnitudes[j] = u(rng);
            const double phase = 3.0 * static_cast<double>(u(rng));
            phasors[j] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
        }
        const ComplexBin offset{0.6f, 0.8f};
        std::vector<float> history(n);
        for (float& x : history)
            x = u(rng);
        std::vector<float> kernel(n + 2), block(n + 2);
        spectral::buildHopKernel(magnitudes, phasors, offset, kernel, n);
        spectral::filterHop(history, kernel, std::vector<float>(n / 2, 1.0f), block, n);

        oracle::Spectrum k(quarter + 1);
        for (unsigned j = 0; j <= quarter; ++j)
            k[j] = static_cast<double>(magnitudes[j]) *
                   std::complex<double>(phasors[j].re, phasors[j].im) *
                   std::complex<double>(offset.re, offset.im);
        const oracle::Signal taps = oracle::signalOf(k);
        for (unsigned i = 0; i < n / 2; ++i) {
            double want = 0.0;
            for (unsigned t = 0; t < n / 2; ++t)
                want += 2.0 / n * taps[t] * static_cast<double>(history[n / 2 + i - t]);
            // Two float transforms of n points over inputs of size 1: about 1e-6.
            ASSERT_NEAR(block[n / 2 + i], want, 2e-5) << "n " << n << " sample " << i;
        }
    }
}

// Flat gains with zero phase make the kernel a single tap of that gain at n/4 after the taper.
TEST(HopFilter, FlatGainsDelayTheHistoryByAQuarter) {
    const unsigned n = 512;
    std::vector<float> gains(n / 4 + 1, 0.75f), magnitudes(n / 4 + 1);
    spectral::centreAndTaperGains(gains, magnitudes);
    std::vector<float> kernel(n + 2), block(n + 2), history(n);
    for (unsigned t = 0; t < n; ++t)
        history[t] = std::sin(0.37f * static_cast<float>(t * t % 1000));
    spectral::buildHopKernel(magnitudes, std::vector<ComplexBin>(n / 4 + 1, {1.0f, 0.0f}),
                             {1.0f, 0.0f}, kernel, n);
    spectral::filterHop(history, kernel, std::vector<float>(n / 2, 1.0f), block, n);
    for (unsigned i = 0; i < n / 2; ++i)
        ASSERT_NEAR(block[n / 2 + i], 0.75f * history[n / 4 + i], 1e-5f) << i;
}

} // namespace
