// The sinusoid kernels against the Hann-windowed spectrum of a sinusoid computed in double
// precision, and their placement in a frame.
#include "spectral/peaks/sinusoid_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

TEST(WriteSinusoidKernel, OnBinKernelIsCentreAndHalvedNegatedNeighbours) {
    std::vector<ComplexBin> taps(33, ComplexBin{5.0f, 5.0f});
    spectral::writeSinusoidKernel(taps, 0.0f, 2.0f, 0.0f);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const float want = i == 16 ? 2.0f : (i == 15 || i == 17 ? -1.0f : 0.0f);
        EXPECT_EQ(taps[i].re, want) << i;
        EXPECT_EQ(taps[i].im, 0.0f) << i;
    }
}

// Against the kernel formula in double precision. Each tap is one table phasor (1.5e-7), one
// product and one quotient whose operands are accurate to a few roundings, so 1e-6 of the amplitude
// holds even for shifts so small that g + frac rounds to g (where a formula in o = g + frac would
// lose the shift, and one dividing by a table sine of 0 would blow up). Offsets of a bin or more
// (a peak measured away from its bin, whole numbers included) follow the same formula: the sine of
// their half cycle is read from the table folded into one cycle.
TEST(WriteSinusoidKernel, MatchesTheHannKernelOfASinusoid) {
    const float fracs[] = {0.5f,   -0.5f,  0.3f,   -0.27f, 0.999f, -0.999f, 1e-3f,
                           -1e-3f, 1e-7f,  -1e-7f, 3e-9f,  -3e-9f, 1e-13f,  -1e-13f,
                           1.0f,   -1.0f,  1.25f,  -1.7f,  2.0f,   -2.0f,   3.6f,
                           -5.3f,  15.75f, -16.5f, 40.3f,  -0.75f, 1.999f,  7.0f};
    for (std::size_t count : {33u, 17u, 3u, 4u}) {
        for (float frac : fracs) {
            for (float phase : {0.0f, 0.3f, 0.95f}) {
                std::vector<ComplexBin> taps(count);
                const float amp = 1.5f; // the tolerance below is 1e-6 of it
                spectral::writeSinusoidKernel(taps, frac, amp, phase);
                const std::complex<double> p =
                    std::polar(1.5, 2.0 * kPi * static_cast<double>(phase));
                const auto g = static_cast<double>(count / 2);
                for (std::size_t i = 0; i < count; ++i) {
                    const double d = g - static_cast<double>(i);
                    const auto want = oracle::kernelBin(p, d, static_cast<double>(frac), true);
                    EXPECT_LT(std::abs(oracle::toComplex(taps[i]) - want), 1.5e-6)
                        << "count " << count << " frac " << frac << " phase " << phase << " tap "
                        << i;
                }
            }
        }
    }
}

// The physical meaning: the taps are the bins around a Hann-windowed cosine A cos(2 pi p t / N +
// phi) with amplitude A / 2 (the frame's Hann scaling). The finite N and the cosine's mirror image
// at -p differ from the kernel by less than 1e-5 of A at p near 100 and N = 1024.
TEST(WriteSinusoidKernel, MatchesTheFrameOfAHannWindowedCosine) {
    const std::size_t n = 1024;
    for (double position : {100.0, 100.3, 99.55, 250.9}) {
        const double a = 0.8;
        const double phi = 2.1;
        const oracle::Spectrum frame = oracle::cosineFrame(n, position, a, phi, true);
        const double centre = std::round(position);
        std::vector<ComplexBin> taps(33);
        spectral::writeSinusoidKernel(taps, static_cast<float>(position - centre),
                                      static_cast<float>(a / 2.0),
                                      static_cast<float>(phi / (2.0 * kPi)));
        for (std::size_t i = 0; i < taps.size(); ++i) {
            const auto bin = static_cast<std::size_t>(centre) - 16 + i;
            EXPECT_LT(std::abs(oracle::toComplex(taps[i]) - frame[bin]), 1e-5 * a)
                << position << " tap " << i;
        }
    }
}

TEST(WriteSinusoidKernel, ShortSpansAndUnusableValuesStayDefined) {
    std::vector<ComplexBin> one(1);
    spectral::writeSinusoidKernel(one, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(one[0].re, 3.0f);
    std::vector<ComplexBin> two(2);
    spectral::writeSinusoidKernel(two, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(two[0].re, -1.5f);
    EXPECT_EQ(two[1].re, 3.0f);
    spectral::writeSinusoidKernel(std::span<ComplexBin>{}, 0.2f, 1.0f, 0.0f);

    std::vector<ComplexBin> taps(17, ComplexBin{5.0f, 5.0f});
    for (float frac : {kNaN, kInf, -kInf}) {
        spectral::writeSinusoidKernel(taps, frac, 1.0f, 0.0f);
        for (const ComplexBin& t : taps)
            EXPECT_TRUE(t.re == 0.0f && t.im == 0.0f) << frac;
    }
    spectral::writeSinusoidKernel(taps, 0.0f, 1.0f, kNaN); // the phase counts as 0
    EXPECT_EQ(taps[8].re, 1.0f);
    EXPECT_EQ(taps[8].im, 0.0f);
}

struct KernelPlacementRow {
    std::string name;
    float positionBins;
    spectral::KernelCentre centre;
    int taps;
};

void PrintTo(const KernelPlacementRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr std::size_t kKernelBins = 129;
constexpr auto kNearest = spectral::KernelCentre::Nearest;
constexpr auto kBelow = spectral::KernelCentre::Below;

class AddSinusoid : public testing::TestWithParam<KernelPlacementRow> {};

// The taps are those of writeSinusoidKernel (1.5e-6 of the amplitude, above); a bin that receives
// a tap and a mirrored tap sums two of them, hence 3e-6.
TEST_P(AddSinusoid, AddsTheKernelAroundItsCentreFoldedAtDcAndNyquist) {
    const KernelPlacementRow& row = GetParam();
    const float amp = 0.8f;
    const float phase = 0.37f;
    Frame frame(kKernelBins);
    ASSERT_TRUE(spectral::addSinusoid(frame, row.positionBins, row.centre, amp, phase, row.taps));

    const float centreAt = row.centre == kNearest ? row.positionBins + 0.5f : row.positionBins;
    const auto centre = static_cast<std::ptrdiff_t>(std::trunc(centreAt));
    const double frac =
        static_cast<double>(row.positionBins) - static_cast<double>(static_cast<float>(centre));
    const std::complex<double> p = std::polar(0.8, 2.0 * kPi * 0.37);
    oracle::Spectrum want(kKernelBins);
    const std::ptrdiff_t half = row.taps / 2;
    for (std::ptrdiff_t i = -half; i <= half; ++i)
        oracle::placeFolded(want, centre + i,
                            oracle::kernelBin(p, static_cast<double>(-i), frac, true));
    EXPECT_LT(oracle::maxError(frame, want), 3e-6);
}

// A cosine of amplitude 2a in a Hann frame is the kernel of amplitude a plus its mirror image at
// the negative frequency, which the fold supplies near DC and Nyquist; DC and Nyquist carry the
// real part only. What the 33 taps leave out is the kernel's tail beyond 16 bins, below 8e-5 of a
// (1 / (pi * 16.5 * (16.5^2 - 1))); 17 taps leave out up to 6e-4 (from 8.5 bins on).
TEST_P(AddSinusoid, MakesTheFrameOfARealCosine) {
    const KernelPlacementRow& row = GetParam();
    const double a = 0.6;
    const double phi = 1.3;
    Frame frame(kKernelBins);
    spectral::addSinusoid(frame, row.positionBins, row.centre, static_cast<float>(a),
                          static_cast<float>(phi / (2.0 * kPi)), row.taps);
    frame.front().im = 0.0f;
    frame.back().im = 0.0f;
    const oracle::Spectrum want = oracle::cosineFrame(
        2 * (kKernelBins - 1), static_cast<double>(row.positionBins), 2.0 * a, phi, true);
    EXPECT_LT(oracle::maxError(frame, want), (row.taps == 33 ? 1e-4 : 7e-4) * a);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, AddSinusoid,
    testing::Values(KernelPlacementRow{"InsideNearest", 60.45f, kNearest, 33},
                    KernelPlacementRow{"InsideBelow17", 60.45f, kBelow, 17},
                    KernelPlacementRow{"OnDc", 0.0f, kNearest, 33},
                    KernelPlacementRow{"NearDcNearest", 0.3f, kNearest, 33},
                    KernelPlacementRow{"NearDcBelow17", 0.7f, kBelow, 17},
                    KernelPlacementRow{"TwoPointThreeReachesBinMinus14", 2.3f, kNearest, 33},
                    KernelPlacementRow{"NearNyquistNearest", 127.6f, kNearest, 33},
                    KernelPlacementRow{"NearNyquistBelow", 127.9f, kBelow, 33},
                    KernelPlacementRow{"NearNyquistBelow17", 127.2f, kBelow, 17},
                    KernelPlacementRow{"OnNyquist", 128.0f, kNearest, 33}),
    [](const testing::TestParamInfo<KernelPlacementRow>& row) { return row.param.name; });

// Positions are judged as floats before any becomes a bin: nothing below bin 0 or at or above the
// top, no NaN, no infinity, nothing too large for an integer reaches the frame or past it.
TEST(AddSinusoid, WritesNothingForACentreOutsideTheFrame) {
    struct Row {
        float position;
        spectral::KernelCentre centre;
        bool writes;
    };
    const Row rows[] = {
        {-0.5f, kNearest, true}, {-0.5001f, kNearest, false}, {0.0f, kBelow, true},
        {-1e-7f, kBelow, false}, {128.49f, kNearest, true},   {128.5f, kNearest, false},
        {128.99f, kBelow, true}, {129.0f, kBelow, false},     {kNaN, kNearest, false},
        {kNaN, kBelow, false},   {kInf, kNearest, false},     {-kInf, kBelow, false},
        {3e9f, kNearest, false}, {-3e9f, kNearest, false},    {1e38f, kBelow, false},
    };
    for (const Row& row : rows) {
        std::vector<ComplexBin> buffer(16 + kKernelBins + 16, ComplexBin{7.0f, 7.0f});
        const std::span<ComplexBin> frame = std::span(buffer).subspan(16, kKernelBins);
        std::fill(frame.begin(), frame.end(), ComplexBin{});
        const bool wrote = spectral::addSinusoid(frame, row.position, row.centre, 1.0f, 0.0f, 33);
        EXPECT_EQ(wrote, row.writes) << row.position;
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_TRUE(buffer[i].re == 7.0f && buffer[i].im == 7.0f) << row.position;
            EXPECT_TRUE(buffer[buffer.size() - 1 - i].re == 7.0f) << row.position;
        }
        const double energy =
            std::accumulate(frame.begin(), frame.end(), 0.0, [](double e, ComplexBin b) {
                return e + std::norm(oracle::toComplex(b));
            });
        EXPECT_EQ(energy > 0.0, row.writes) << row.position;
    }
}

TEST(AddSinusoidKernel, CentresOutsideTheFrameAndOddTapCountsStayInside) {
    for (int centre : {-1, 129, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        Frame frame(kKernelBins);
        spectral::addSinusoidKernel(frame, centre, 0.0f, 1.0f, 0.0f, 33);
        EXPECT_EQ(oracle::maxError(frame, oracle::Spectrum(kKernelBins)), 0.0) << centre;
    }
    for (int taps : {-5, 0, 1, 3, 99}) {
        Frame frame(kKernelBins);
        spectral::addSinusoidKernel(frame, 64, 0.0f, 1.0f, 0.0f, taps);
        EXPECT_EQ(frame[64].re, 1.0f) << taps;
        EXPECT_EQ(frame[63].re, taps >= 3 ? -0.5f : 0.0f) << taps;
    }
}

} // namespace
