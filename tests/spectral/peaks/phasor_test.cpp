// Phases folded into a cycle and unit phasors read from the circle table, against the library's
// trigonometry.
#include "spectral/peaks/phasor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "spectral/transforms/spectral_tables.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using spectral::ComplexBin;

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
        EXPECT_LT(std::abs(oracle::toComplex(spectral::phasorFromCycles(x)) - want), 1.5e-7) << x;
    }
}

} // namespace
