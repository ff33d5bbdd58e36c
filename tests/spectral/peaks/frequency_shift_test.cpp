// Frequency shifts by whole bins and exactly, against the analytic signal modulated in double
// precision.
#include "spectral/peaks/frequency_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/table_rows.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using oracle::Frame;
using spectral::ComplexBin;
using Dcx = std::complex<double>;

// The exact shift in double precision: the frame as an analytic signal (bins past Nyquist 0, the
// inverse scaled 1/N), modulated by e^(2 pi i s t / N), transformed forward, first bins kept.
oracle::Spectrum exactShiftOracle(const Frame& frame, double shiftBins, Dcx rotation) {
    const std::size_t bins = frame.size();
    const std::size_t n = 2 * (bins - 1);
    const auto nd = static_cast<double>(n);
    std::vector<Dcx> z(n);
    for (std::size_t t = 0; t < n; ++t) {
        Dcx acc = 0.0;
        for (std::size_t k = 0; k < bins; ++k)
            acc += oracle::toComplex(frame[k]) * rotation *
                   std::polar(1.0, kTwoPi * static_cast<double>((k * t) % n) / nd);
        z[t] = acc / nd * std::polar(1.0, kTwoPi * shiftBins * static_cast<double>(t) / nd);
    }
    oracle::Spectrum out(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        Dcx acc = 0.0;
        for (std::size_t t = 0; t < n; ++t)
            acc += z[t] * std::polar(1.0, -kTwoPi * static_cast<double>((k * t) % n) / nd);
        out[k] = acc;
    }
    out.front().imag(0.0);
    out.back().imag(0.0);
    return out;
}

struct ExactRow {
    std::string name;
    std::size_t bins;
    float shiftBins;
    ComplexBin rotation;
};

class ExactShift : public testing::TestWithParam<ExactRow> {};

// The modulation is a running product of table phasors: each step carries the table's
// interpolation error (about 2e-8) and a rounding, so the phase drifts by up to N of them over the
// frame, on bins of +-1 whose complex signal reaches about sqrt(N). Measured errors are 8e-6 at
// N = 256 and 7e-5 at 2048; a shift off by 0.01 bin moves bins by 1e-2.
TEST_P(ExactShift, MatchesTheModulatedAnalyticSignal) {
    const ExactRow& row = GetParam();
    const Frame input = oracle::randomFrame(row.bins, static_cast<unsigned>(row.bins));
    std::vector<ComplexBin> work(2 * (row.bins - 1), ComplexBin{9.0f, 9.0f});
    ASSERT_TRUE(spectral::shiftExactly(input, work, row.shiftBins, row.rotation));
    const auto want = exactShiftOracle(input, static_cast<double>(row.shiftBins),
                                       oracle::toComplex(row.rotation));
    const double tolerance = row.bins > 200 ? 2e-4 : 2e-5;
    EXPECT_LT(oracle::maxError(std::span(work).first(row.bins), want), tolerance);
    EXPECT_EQ(work[0].im, 0.0f);
    EXPECT_EQ(work[row.bins - 1].im, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Shifts, ExactShift,
                         testing::Values(ExactRow{"NoShiftNoRotation", 129, 0.0f, {1.0f, 0.0f}},
                                         ExactRow{"FractionUp", 129, 0.1067f, {1.0f, 0.0f}},
                                         ExactRow{
                                             "ThreeAndAHalfDownRotated", 129, -3.5f, {0.6f, 0.8f}},
                                         ExactRow{"FortyUp", 129, 40.0f, {0.0f, 1.0f}},
                                         ExactRow{"PastHalfTheCircle", 129, 300.25f, {1.0f, 0.0f}},
                                         ExactRow{"LongFrame", 1025, 17.3f, {0.8f, -0.6f}}),
                         [](const auto& row) { return row.param.name; });

TEST(ExactShift, RefusesNonFiniteShiftsAndShortWork) {
    const Frame input = oracle::randomFrame(129, 3u);
    std::vector<ComplexBin> work(256, ComplexBin{9.0f, 9.0f});
    for (float s : {kNaN, kInf})
        EXPECT_FALSE(spectral::shiftExactly(input, work, s, {1.0f, 0.0f}));
    std::vector<ComplexBin> shortWork(255);
    EXPECT_FALSE(spectral::shiftExactly(input, shortWork, 1.0f, {1.0f, 0.0f}));
    EXPECT_EQ(work[0].re, 9.0f);
}

TEST(WholeBinShift, MovesEveryBinAndRotatesIt) {
    const Frame input = oracle::randomFrame(129, 5u);
    const ComplexBin rotation{0.6f, 0.8f};
    for (int shift : {0, 3, -3, 128, 129, -129, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(shift);
        Frame out(129, ComplexBin{9.0f, 9.0f});
        spectral::shiftWholeBins(input, out, shift, rotation);
        for (std::int64_t i = 0; i < 129; ++i) {
            const std::int64_t j = i - shift;
            ComplexBin want{};
            if (j >= 0 && j < 129) {
                const ComplexBin x = input[static_cast<std::size_t>(j)];
                want = {x.re * rotation.re - x.im * rotation.im,
                        x.re * rotation.im + x.im * rotation.re};
            }
            if (i == 0 || i == 128)
                want.im = 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(i)].re, want.re) << i;
            ASSERT_EQ(out[static_cast<std::size_t>(i)].im, want.im) << i;
        }
    }
}

// An exact shift by a whole number of bins agrees with the whole-bin shift away from the ends,
// where the whole-bin shift drops what the exact one wraps or folds.
TEST(ExactShift, AWholeNumberOfBinsAgreesWithTheWholeBinShift) {
    const Frame input = oracle::randomFrame(129, 11u);
    std::vector<ComplexBin> work(256);
    Frame whole(129);
    ASSERT_TRUE(spectral::shiftExactly(input, work, 5.0f, {1.0f, 0.0f}));
    spectral::shiftWholeBins(input, whole, 5, {1.0f, 0.0f});
    for (std::size_t k = 6; k < 128; ++k) {
        EXPECT_NEAR(work[k].re, whole[k].re, 1e-5f) << k;
        EXPECT_NEAR(work[k].im, whole[k].im, 1e-5f) << k;
    }
}

} // namespace
