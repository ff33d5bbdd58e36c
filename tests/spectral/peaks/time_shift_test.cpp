// Circular time shifts of a frame against the shifted signal.
#include "spectral/peaks/time_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;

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
