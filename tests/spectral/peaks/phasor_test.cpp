#include "spectral/peaks/phasor.h"
#include "spectral/peaks/shift_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "spectral/arithmetic/bin_math.h"
#include "spectral/peaks/sinusoid_kernel.h"
#include "spectral/peaks/spectrum_shift.h"
#include "spectral/peaks/time_shift.h"
#include "spectral/transforms/spectral_tables.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = std::numbers::pi;

std::complex<double> asComplex(ComplexBin b) {
    return {static_cast<double>(b.re), static_cast<double>(b.im)};
}

TEST(WrapCycles, FoldsIntoTheUnitInterval) {
    struct Row {
        float x;
        float want;
    };
    const Row rows[] = {
        {0.25f, 0.25f},
        {0.0f, 0.0f},
        {1.0f, 0.0f},
        {-0.25f, 0.75f},
        {2.5f, 0.5f},
        {-1.0f, 0.0f},
        {-1.5f, 0.5f},
        {-7.75f, 0.25f},
        {1e20f, 0.0f},  // no fraction left at this
                        // size
        {-1e-9f, 0.0f}, // 1 - 1e-9 rounds to 1, which is a full cycle
        {kNaN, 0.0f},
        {kInf, 0.0f},
        {-kInf, 0.0f},
    };
    for (const Row& row : rows) {
        const float got = spectral::wrapCycles(row.x);
        EXPECT_EQ(got, row.want) << row.x;
        EXPECT_TRUE(got >= 0.0f && got < 1.0f) << row.x;
    }
}

TEST(PhasorFromCycles, ReadsTheCircleTableAndIsOneOutsideACycle) {
    const auto& circle = spectral::spectralTables().unitCircle;
    const ComplexBin quarter = spectral::phasorFromCycles(0.25f);
    EXPECT_EQ(quarter.re, circle[4096].re);
    EXPECT_EQ(quarter.im, circle[4096].im);
    for (float x : {1.0f, -0.1f, 7.0f, kNaN, kInf, -kInf}) {
        const ComplexBin p = spectral::phasorFromCycles(x);
        EXPECT_EQ(p.re, 1.0f) << x;
        EXPECT_EQ(p.im, 0.0f) << x;
    }
}

// Linear interpolation between points 2 pi / 16384 apart sags by at most (2 pi / 16384)^2 / 8 =
// 1.8e-8 below the circle; with the rounding of the float table and of the interpolation the error
// stays below 1.5e-7.
TEST(PhasorFromCycles, FollowsTheCircleBetweenTablePoints) {
    const float largestBelowOne = std::nextafter(1.0f, 0.0f);
    for (int i = 0; i <= 10000; ++i) {
        const float x = std::min(static_cast<float>(i) * 0.0001000037f, largestBelowOne);
        const std::complex<double> want = std::polar(1.0, 2.0 * kPi * static_cast<double>(x));
        EXPECT_LT(std::abs(asComplex(spectral::phasorFromCycles(x)) - want), 1.5e-7) << x;
    }
}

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
                    EXPECT_LT(std::abs(asComplex(taps[i]) - want), 1.5e-6)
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
            EXPECT_LT(std::abs(asComplex(taps[i]) - frame[bin]), 1e-5 * a)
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

// The interpolator's taps in double precision: Hann-tapered sinc weights normalised to sum 1.
std::vector<std::complex<double>> shiftTapsOracle(double frac) {
    std::vector<std::complex<double>> taps(33);
    double sum = 0.0;
    for (std::size_t k = 0; k < 33; ++k) {
        const double o = 16.0 + frac - static_cast<double>(k);
        const double hann = (1.0 - std::cos(2.0 * kPi * static_cast<double>(k + 1) / 34.0)) / 2.0;
        const double w = hann * std::sin(kPi * o) / (kPi * o);
        taps[k] = std::polar(w, kPi * o);
        sum += w;
    }
    for (auto& t : taps)
        t /= sum;
    return taps;
}

// Adds v at target j of a real signal's spectrum: past DC or Nyquist it lands conjugated on the
// mirrored bin; beyond one mirror it is dropped.
void placeFolded(oracle::Spectrum& out, std::ptrdiff_t j, std::complex<double> v) {
    const auto b = static_cast<std::ptrdiff_t>(out.size());
    if (j >= 0 && j < b)
        out[static_cast<std::size_t>(j)] += v;
    else if (j < 0 && j >= -(b - 1))
        out[static_cast<std::size_t>(-j)] += std::conj(v);
    else if (j >= b && j <= 2 * b - 2)
        out[static_cast<std::size_t>(2 * b - 2 - j)] += std::conj(v);
}

// The double-precision reference of addShiftedSpectrum, with the same fold rule.
oracle::Spectrum shiftOracle(const Frame& source, std::size_t bins, int startBin, double frac,
                             std::complex<double> gain) {
    oracle::Spectrum out(bins);
    const auto place = [&out](std::ptrdiff_t j, std::complex<double> v) { placeFolded(out, j, v); };
    const auto taps = shiftTapsOracle(frac);
    for (std::size_t s = 0; s < source.size(); ++s) {
        const std::complex<double> v = asComplex(source[s]) * gain;
        const std::ptrdiff_t j = startBin + static_cast<std::ptrdiff_t>(s);
        if (frac == 0.0) {
            place(j, v);
            continue;
        }
        for (std::ptrdiff_t k = 0; k < 33; ++k)
            place(j - 16 + k, taps[static_cast<std::size_t>(k)] * v);
    }
    return out;
}

TEST(AddShiftedSpectrum, WholeBinShiftsCopyAndFoldAtDc) {
    const Frame source = oracle::randomFrame(129, 3u);
    Frame copy(129);
    spectral::addShiftedSpectrum(source, copy, 0, 0.0f, {1.0f, 0.0f});
    for (std::size_t k = 0; k < copy.size(); ++k) {
        EXPECT_EQ(copy[k].re, source[k].re);
        EXPECT_EQ(copy[k].im, source[k].im);
    }
    Frame folded(129);
    spectral::addShiftedSpectrum(std::span(source).first(2), folded, -2, 0.0f, {1.0f, 0.0f});
    EXPECT_EQ(folded[2].re, source[0].re);
    EXPECT_EQ(folded[2].im, -source[0].im);
    EXPECT_EQ(folded[1].re, source[1].re);
    EXPECT_EQ(folded[1].im, -source[1].im);
}

// Against the reference over the interior, both folds and targets beyond them, for shifts
// including ones so small that 1 + frac / 2 rounds to 1 (formerly a sum of 0 and infinite taps).
// Each target sums up to 33 products of values below 1.5 with taps accurate to a few roundings:
// 2e-6 is ample, while a wrong fold or a tap of the wrong sign is off by 1e-3 or more.
TEST(AddShiftedSpectrum, MatchesTheHannTaperedSincInterpolator) {
    const std::size_t bins = 65;
    const Frame source = oracle::randomFrame(40, 11u);
    const float fracs[] = {0.5f, -0.5f, 0.25f, -0.7f, 0.999f, 1e-4f, -1e-4f, -3e-8f, 5e-8f, 0.0f};
    const int starts[] = {10, -30, 40, -70, 120};
    const ComplexBin gains[] = {{1.0f, 0.0f}, {0.5f, -1.0f}};
    for (float frac : fracs)
        for (int start : starts)
            for (ComplexBin gain : gains) {
                Frame frame(bins);
                spectral::addShiftedSpectrum(source, frame, start, frac, gain);
                const oracle::Spectrum want =
                    shiftOracle(source, bins, start, static_cast<double>(frac), asComplex(gain));
                EXPECT_LT(oracle::maxError(frame, want), 2e-6)
                    << "frac " << frac << " start " << start << " gain " << gain.re;
            }
}

TEST(AddShiftedSpectrum, NeverWritesOutsideTheFrame) {
    const Frame source = oracle::randomFrame(64, 5u);
    const int starts[] = {-200,
                          -64,
                          -20,
                          0,
                          40,
                          100,
                          300,
                          std::numeric_limits<int>::min(),
                          std::numeric_limits<int>::max()};
    for (float frac : {0.0f, 0.4f, -0.6f, kNaN, 2.5f})
        for (int start : starts) {
            std::vector<ComplexBin> buffer(3 + 32 + 3, ComplexBin{7.0f, 7.0f});
            const std::span<ComplexBin> frame = std::span(buffer).subspan(3, 32);
            std::fill(frame.begin(), frame.end(), ComplexBin{});
            spectral::addShiftedSpectrum(source, frame, start, frac, {1.0f, 0.0f});
            for (std::size_t i : {0u, 1u, 2u, 35u, 36u, 37u})
                EXPECT_TRUE(buffer[i].re == 7.0f && buffer[i].im == 7.0f) << start << " " << frac;
            for (const ComplexBin& b : frame)
                EXPECT_TRUE(std::isfinite(b.re) && std::isfinite(b.im)) << start << " " << frac;
        }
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
        placeFolded(want, centre + i, oracle::kernelBin(p, static_cast<double>(-i), frac, true));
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
            std::accumulate(frame.begin(), frame.end(), 0.0,
                            [](double e, ComplexBin b) { return e + std::norm(asComplex(b)); });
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

// Every form of the shift's vector blocks the processor runs, against the sources added one
// after the other: bit for bit, signed zeros and infinities included, with the frame ending at
// the last target or reaching further, and no bin touched past the blocks it reports done.
TEST(ShiftBlocks, EveryFormAddsBitForBitAsTheSourcesOneAfterTheOther) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    spectral::ShiftTaps taps{};
    for (int k = 0; k < spectral::kShiftTaps; ++k) {
        taps.re[spectral::kShiftTapPad + k] = dist(engine);
        taps.im[spectral::kShiftTapPad + k] = dist(engine);
    }
    const auto sameBits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    constexpr std::ptrdiff_t kBeyond = 16;
    for (const spectral::ShiftPath* path : spectral::shiftPaths().available())
        for (const std::ptrdiff_t count : {1, 2, 3, 7, 8, 9, 31, 40, 41, 100})
            for (const std::ptrdiff_t extra : {std::ptrdiff_t{0}, kBeyond}) {
                const std::ptrdiff_t targets = count + spectral::kShiftTaps - 1;
                std::vector<ComplexBin> source(static_cast<std::size_t>(count));
                for (ComplexBin& b : source)
                    b = {dist(engine), dist(engine)};
                source[0].re = std::numeric_limits<float>::infinity();
                std::vector<ComplexBin> before(static_cast<std::size_t>(targets + kBeyond));
                for (ComplexBin& b : before)
                    b = (engine() % 3 == 0) ? ComplexBin{-0.0f, -0.0f}
                                            : ComplexBin{dist(engine), 0.0f};
                const ComplexBin gain{0.6f, -0.8f};
                std::vector<ComplexBin> want = before;
                for (std::ptrdiff_t s = 0; s < count; ++s)
                    for (int k = 0; k < spectral::kShiftTaps; ++k) {
                        const ComplexBin tap{taps.re[spectral::kShiftTapPad + k],
                                             taps.im[spectral::kShiftTapPad + k]};
                        want[static_cast<std::size_t>(s + k)] +=
                            tap * (source[static_cast<std::size_t>(s)] * gain);
                    }
                std::vector<ComplexBin> got = before;
                const std::ptrdiff_t done = path->addBlocks({source.data(), count, gain, false},
                                                            taps, got.data(), targets + extra);
                EXPECT_EQ(done % 8, 0) << count;
                EXPECT_LE(done, targets + extra) << count;
                for (std::size_t t = 0; t < got.size(); ++t) {
                    const auto ti = static_cast<std::ptrdiff_t>(t);
                    const ComplexBin& expected = ti < done && ti < targets ? want[t] : before[t];
                    EXPECT_TRUE(sameBits(got[t].re, expected.re) &&
                                sameBits(got[t].im, expected.im))
                        << "count " << count << " room " << targets + extra << " target " << t;
                }
            }
}

// Interpolators made together, whole-bin shifts among them, are those made one at a time.
TEST(ShiftInterpolators, MadeTogetherAsOneAtATime) {
    const std::vector<float> fracs = {0.37f,  -0.5f, 0.0f,  0.999f, kNaN, 1e-13f,
                                      -0.02f, 1.5f,  0.25f, -0.75f, 1e-6f};
    std::vector<spectral::ShiftInterpolator> together(fracs.size());
    spectral::makeShiftInterpolators(fracs, together);
    for (std::size_t i = 0; i < fracs.size(); ++i) {
        spectral::ShiftInterpolator alone;
        spectral::makeShiftInterpolators(std::span(fracs).subspan(i, 1), std::span(&alone, 1));
        EXPECT_EQ(together[i].wholeBins, alone.wholeBins) << fracs[i];
        if (alone.wholeBins)
            continue;
        for (int k = 0; k < spectral::kShiftTaps + 2 * spectral::kShiftTapPad; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(together[i].taps.re[k]),
                      std::bit_cast<std::uint32_t>(alone.taps.re[k]))
                << fracs[i] << " " << k;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(together[i].taps.im[k]),
                      std::bit_cast<std::uint32_t>(alone.taps.im[k]))
                << fracs[i] << " " << k;
        }
    }
}

TEST(TimeShiftSpectrum, HalfAndWholeFrameShifts) {
    const Frame input = oracle::randomFrame(257, 9u);
    Frame half = input;
    spectral::timeShiftSpectrum(half, 256.0f);
    Frame whole = input;
    spectral::timeShiftSpectrum(whole, 512.0f);
    for (std::size_t k = 0; k < input.size(); ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(half[k].re, sign * input[k].re, 1e-6f) << k;
        EXPECT_NEAR(half[k].im, sign * input[k].im, 1e-6f) << k;
        EXPECT_EQ(whole[k].re, input[k].re) << k;
        EXPECT_EQ(whole[k].im, input[k].im) << k;
    }
}

// Bin k is multiplied by e^(-2 pi i k s / N). The rotation is carried by repeated products, so its
// error grows with k: about k roundings of 6e-8 plus the step's table error (1.5e-7) times k.
// The bound 2e-7 * bins covers both with a margin at every frame size.
TEST(TimeShiftSpectrum, DelaysTheSignalByFractionalSamples) {
    for (std::size_t bins : {129u, 1025u, 8193u}) {
        const Frame input = oracle::randomFrame(bins, static_cast<unsigned>(bins));
        const auto n = static_cast<double>(2 * bins - 2);
        for (float samples : {1.0f, -3.5f, 100.25f, -1e4f}) {
            Frame f = input;
            spectral::timeShiftSpectrum(f, samples);
            oracle::Spectrum want = oracle::toSpectrum(input);
            const double a = static_cast<double>(-samples / static_cast<float>(n));
            for (std::size_t k = 0; k < bins; ++k)
                want[k] *= std::polar(1.0, 2.0 * kPi * a * static_cast<double>(k));
            EXPECT_LT(oracle::maxError(f, want), 2e-7 * static_cast<double>(bins))
                << bins << " " << samples;
        }
    }
}

TEST(TimeShiftSpectrum, UnusableShiftsAndTinyFramesChangeNothing) {
    const Frame input = oracle::randomFrame(129, 4u);
    for (float samples : {kNaN, kInf, -kInf, 0.0f}) {
        Frame f = input;
        spectral::timeShiftSpectrum(f, samples);
        for (std::size_t k = 0; k < f.size(); ++k)
            EXPECT_TRUE(f[k].re == input[k].re && f[k].im == input[k].im) << samples;
    }
    Frame one{{0.5f, 0.25f}};
    spectral::timeShiftSpectrum(one, 3.0f);
    EXPECT_EQ(one[0].re, 0.5f);
    spectral::timeShiftSpectrum(std::span<ComplexBin>{}, 3.0f);
}

} // namespace
