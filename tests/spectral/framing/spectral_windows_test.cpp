// The windows applied across the bins against the same windows applied to the time signal in
// double precision, and the removal of Hann within the accuracy its conditioning allows.
#include "spectral/framing/spectral_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

// The windows as the frame functions apply them, all in place for the comparisons below.
struct WindowCase {
    std::string name;
    std::function<void(Frame&)> apply;
    std::function<double(double t, double n)> window;
};

const std::vector<WindowCase>& windowCases() {
    static const std::vector<WindowCase> cases{
        {"Hann", [](Frame& f) { spectral::applyHannSpectral(f); },
         [](double t, double n) { return 0.5 * (1.0 - std::cos(kTwoPi * t / n)); }},
        {"RaisedCosine", [](Frame& f) { spectral::applyRaisedCosineSpectral(f); },
         [](double t, double n) { return 0.5 * (1.0 + std::cos(kTwoPi * t / n)); }},
        {"Cos8",
         [](Frame& f) {
             const Frame source = f;
             spectral::applyCos8Spectral(source, f);
         },
         [](double t, double n) { return std::pow(std::cos(kPi * t / n), 8); }},
    };
    return cases;
}

oracle::Spectrum windowedOracle(const Frame& frame, const WindowCase& w) {
    oracle::Signal x = oracle::signalOf(oracle::toSpectrum(frame));
    const auto n = static_cast<double>(x.size());
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] *= w.window(static_cast<double>(t), n);
    return oracle::frameOf(x);
}

TEST(SpectralWindows, ConstantFrameGivesTheWindowsOwnBins) {
    struct Row {
        std::size_t window;
        std::vector<float> bins;
    };
    const Row rows[] = {
        {0, {0.5f, -0.5f}},
        {1, {0.5f, 0.5f}},
        {2, {0.2734375f, 0.4375f, 0.21875f, 0.0625f, 0.0078125f}},
    };
    for (const Row& row : rows) {
        const WindowCase& w = windowCases()[row.window];
        Frame f(129);
        f[0] = {1.0f, 0.0f};
        w.apply(f);
        for (std::size_t k = 0; k < f.size(); ++k) {
            const float want = k < row.bins.size() ? row.bins[k] : 0.0f;
            EXPECT_EQ(f[k].re, want) << w.name << " bin " << k;
            EXPECT_EQ(f[k].im, 0.0f) << w.name << " bin " << k;
        }
    }
}

// Every frame length the system serves, and small odd lengths where the taps fold over both ends
// more than once.
class SpectralWindowSizes : public testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(AllBins, SpectralWindowSizes,
                         testing::Values(2, 3, 4, 5, 6, 7, 9, 129, 257, 513, 1025, 2049, 4097,
                                         8193),
                         [](const auto& row) { return "Bins" + std::to_string(row.param); });

// The oracle windows the time signal in double precision. Each result bin is a sum of at most 9
// products of inputs below 1 with taps below 0.5, so single-precision rounding stays well below
// 1e-6; a wrong fold or a missing doubling at DC or Nyquist is off by about 0.1.
TEST_P(SpectralWindowSizes, MatchesTheTimeDomainWindow) {
    const std::size_t bins = GetParam();
    const Frame input = oracle::randomFrame(bins, static_cast<unsigned>(bins));
    for (const WindowCase& w : windowCases()) {
        Frame f = input;
        w.apply(f);
        EXPECT_LT(oracle::maxError(f, windowedOracle(input, w)), 1e-6) << w.name;
        EXPECT_EQ(f.front().im, 0.0f) << w.name;
        EXPECT_EQ(f.back().im, 0.0f) << w.name;
    }
}

// A sparse frame of small dyadic values: its windowed frame and every running sum of the inverse
// are exact in single precision, so removing the window must give back exactly the frame and the
// signal's first and middle samples.
TEST_P(SpectralWindowSizes, RemovingHannIsExactWhereNothingRounds) {
    const std::size_t bins = GetParam();
    if (bins < 3)
        GTEST_SKIP() << "too short to remove a window from";
    Frame input(bins);
    input[0] = {1.0f, 0.0f};
    input[1] = {-0.5f, 0.25f};
    input[bins / 2] = {0.25f, -0.75f};
    input[bins - 2] = {0.5f, 0.5f};
    input[bins - 1].re = -0.25f;
    const oracle::Signal x = oracle::signalOf(oracle::toSpectrum(input));
    Frame f = input;
    spectral::applyHannSpectral(f);
    const float middle = spectral::removeHannSpectral(f, static_cast<float>(x[0]));
    EXPECT_NEAR(middle, x[x.size() / 2], 1e-12); // the oracle itself rounds at 1e-16
    for (std::size_t k = 0; k < bins; ++k) {
        EXPECT_EQ(f[k].re, input[k].re) << k;
        EXPECT_EQ(f[k].im, input[k].im) << k;
    }
}

// Removing the window divides the time signal by a window that is about (pi t / N)^2 near t = 0,
// so the rounding of the windowed frame comes back magnified by up to about N^2 / pi^2: the
// tolerance grows as N^2 (measured errors lie 2 to 10 times below it). The middle sample is an
// alternating sum of N/2 + 1 bins, off by at most about N/2 roundings of the partial sums, which
// stay near the size of the sample.
TEST_P(SpectralWindowSizes, RemovingHannRestoresTheFrameWithinItsConditioning) {
    const std::size_t bins = GetParam();
    if (bins < 3)
        GTEST_SKIP() << "too short to remove a window from";
    const Frame input = oracle::randomFrame(bins, static_cast<unsigned>(bins) + 1u);
    const oracle::Signal x = oracle::signalOf(oracle::toSpectrum(input));
    Frame f = oracle::toFrame(windowedOracle(input, windowCases()[0]));
    const float middle = spectral::removeHannSpectral(f, static_cast<float>(x[0]));
    const auto n = static_cast<double>(x.size());
    EXPECT_LT(oracle::maxError(f, oracle::toSpectrum(input)), std::max(1e-6, 2e-9 * n * n));
    const double middleWant = x[x.size() / 2];
    EXPECT_NEAR(middle, middleWant, 3e-8 * n * std::max(1.0, std::fabs(middleWant)));
}

// Away from t = 0 the window is at least 1/2, so the unwindowed signal there is as accurate as the
// running sums that rebuild it. A signal in [-1, 1): rounding the windowed frame alone leaves about
// 1e-7 in the middle half; sums carried in single precision would add errors from 3e-5 (N = 1024)
// to 2e-4 (N = 16384).
TEST_P(SpectralWindowSizes, RemovingHannKeepsTheMiddleHalfAccurate) {
    const std::size_t bins = GetParam();
    if (bins < 129)
        GTEST_SKIP() << "only the system's frame sizes";
    const std::size_t n = 2 * (bins - 1);
    const oracle::Signal x = oracle::randomSignal(n, static_cast<unsigned>(n));
    oracle::Signal windowed = x;
    const auto nd = static_cast<double>(n);
    for (std::size_t t = 0; t < n; ++t)
        windowed[t] *= windowCases()[0].window(static_cast<double>(t), nd);
    Frame f = oracle::toFrame(oracle::frameOf(windowed));
    spectral::removeHannSpectral(f, static_cast<float>(x[0]));
    const oracle::Signal back = oracle::signalOf(oracle::toSpectrum(f));
    double worst = 0.0;
    for (std::size_t t = n / 4; t < 3 * n / 4; ++t)
        worst = std::max(worst, std::fabs(back[t] - x[t]));
    EXPECT_LT(worst, 1e-6);
}

// A frame near the float range, whose neighbour sums overflow, gives what the same frame at 2^-27
// of its size gives, scaled back and held: windowing is linear. The large frames take another
// road for cos^8 (the raised cosine four times), which rounds within a few float epsilons of it.
TEST_P(SpectralWindowSizes, FramesNearTheFloatRangeStayFiniteAndScaleWithTheirSize) {
    const std::size_t bins = GetParam();
    const Frame small = oracle::randomFrame(bins, static_cast<unsigned>(bins) + 5);
    Frame large = small;
    for (ComplexBin& z : large)
        z = {z.re * 0x1p127f, z.im * 0x1p127f};
    for (const WindowCase& w : windowCases()) {
        Frame want = small;
        w.apply(want);
        Frame got = large;
        w.apply(got);
        for (std::size_t k = 0; k < bins; ++k) {
            ASSERT_TRUE(std::isfinite(got[k].re) && std::isfinite(got[k].im)) << w.name;
            const double tolerance = 1e-6 * 0x1p127;
            EXPECT_NEAR(got[k].re,
                        std::clamp(static_cast<double>(want[k].re) * 0x1p127,
                                   -3.4028234663852886e38, 3.4028234663852886e38),
                        tolerance)
                << w.name << " bin " << k;
            EXPECT_NEAR(got[k].im, static_cast<double>(want[k].im) * 0x1p127, tolerance)
                << w.name << " bin " << k;
        }
    }
}

TEST(SpectralWindows, TooShortFramesAndResultsAreLeftAlone) {
    Frame one{{0.25f, 0.5f}};
    spectral::applyHannSpectral(one);
    EXPECT_EQ(one[0].re, 0.25f);
    EXPECT_EQ(one[0].im, 0.5f);
    EXPECT_EQ(spectral::removeHannSpectral(one, 1.0f), 0.0f);
    EXPECT_EQ(one[0].re, 0.25f);
    spectral::applyHannSpectral(std::span<ComplexBin>{});

    const Frame source = oracle::randomFrame(129, 7u);
    Frame shortResult(128, ComplexBin{9.0f, 9.0f});
    spectral::applyCos8Spectral(source, shortResult);
    for (const ComplexBin& b : shortResult)
        EXPECT_EQ(b.re, 9.0f);

    Frame longResult(130, ComplexBin{9.0f, 9.0f});
    spectral::applyCos8Spectral(source, longResult);
    EXPECT_EQ(longResult.back().re, 9.0f);
    EXPECT_EQ(longResult.back().im, 9.0f);
}

} // namespace
