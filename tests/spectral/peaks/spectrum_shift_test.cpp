// The fractional-bin spectrum shift against its interpolator computed in double precision, and
// every path's blocks against the sources added one after the other.
#include "spectral/peaks/spectrum_shift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/peaks/shift_kernel.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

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

// The double-precision reference of addShiftedSpectrum, with the same fold rule.
oracle::Spectrum shiftOracle(const Frame& source, std::size_t bins, int startBin, double frac,
                             std::complex<double> gain) {
    oracle::Spectrum out(bins);
    const auto place = [&out](std::ptrdiff_t j, std::complex<double> v) {
        oracle::placeFolded(out, j, v);
    };
    const auto taps = shiftTapsOracle(frac);
    for (std::size_t s = 0; s < source.size(); ++s) {
        const std::complex<double> v = oracle::toComplex(source[s]) * gain;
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
                const oracle::Spectrum want = shiftOracle(
                    source, bins, start, static_cast<double>(frac), oracle::toComplex(gain));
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
                source[0].re = kInf;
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

} // namespace
