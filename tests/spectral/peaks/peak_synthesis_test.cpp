// Sinusoidal peaks measured from frames and frames rebuilt from them, against Hann frames of
// cosines computed in double precision and kernels written directly.
#include "spectral/peaks/peak_synthesis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/peaks/peaks.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;
using spectral::SinusoidPeaks;

constexpr std::size_t kN = 256;
constexpr std::size_t kBins = kN / 2 + 1;

Frame realFrame(const std::vector<float>& values) {
    Frame f(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        f[k] = {values[k], 0.0f};
    return f;
}

// A Hann frame of cosines (amplitude, position in bins, phase in radians).
oracle::Spectrum hannCosines(const std::vector<std::array<double, 3>>& cosines) {
    oracle::Spectrum sum(kBins);
    for (const auto& [a, position, phi] : cosines) {
        const oracle::Spectrum one = oracle::cosineFrame(kN, position, a, phi, true);
        for (std::size_t k = 0; k < kBins; ++k)
            sum[k] += one[k];
    }
    return sum;
}

std::vector<int> peakBins(const SinusoidPeaks& peaks) {
    std::vector<int> bins;
    for (int i = 0; i < peaks.count; ++i)
        bins.push_back(peaks.peaks[static_cast<std::size_t>(i)].bin);
    return bins;
}

// Magnitudes are given; powers are their squares: the rules compare powers.
TEST(FindSinusoidPeaks, MarksPowerMaximaByTheirNeighbours) {
    struct Row {
        const char* name;
        std::vector<float> magnitudes;
        float minPower;
        std::vector<int> peaks;
    };
    const std::vector<Row> rows{
        {"two peaks", {0, 1, 0, 1, 0}, 0.0f, {1, 3}},
        {"bin 0 and the last bin", {1, 0.5f, 0.2f, 0.1f, 0.3f}, 0.0f, {0, 4}},
        {"a tie on the right marks the left bin", {0, 1, 1, 0, 0}, 0.0f, {1}},
        {"the right bin of a plateau is none", {0.5f, 0.5f, 0, 0, 0}, 0.0f, {0}},
        {"a rise of 1e-8 in power is none", {0, 0.00007f, 0, 0, 0}, 0.0f, {}},
        {"a rise just above 1e-8 is one", {0, 0.00008f, 0, 0, 0}, 0.0f, {1}},
        {"below the power limit", {0, 1, 0, 0.6f, 0}, 0.36f, {1, 3}},
        {"just below the power limit", {0, 1, 0, 0.59f, 0}, 0.36f, {1}},
        {"NaN is never a peak", {0, kNaN, 0, 1, 0}, 0.0f, {3}},
        {"no bins", {}, 0.0f, {}},
    };
    for (const Row& row : rows) {
        auto peaks = std::make_unique<SinusoidPeaks>();
        const int count =
            spectral::findSinusoidPeaks(realFrame(row.magnitudes), row.minPower, *peaks);
        EXPECT_EQ(count, static_cast<int>(row.peaks.size())) << row.name;
        EXPECT_EQ(peakBins(*peaks), row.peaks) << row.name;
    }
}

TEST(FindSinusoidPeaks, MeasuresEachPeakAsAHannSinusoid) {
    const Frame frame = oracle::toFrame(hannCosines({{0.5, 20.3, 0.4}, {0.2, 45.8, -1.1}}));
    auto peaks = std::make_unique<SinusoidPeaks>();
    ASSERT_EQ(spectral::findSinusoidPeaks(frame, 0.0f, *peaks), 2);
    for (int i = 0; i < 2; ++i) {
        const spectral::SinusoidPeak& p = peaks->peaks[static_cast<std::size_t>(i)];
        const spectral::PeakEstimate e = spectral::estimatePeak(frame, p.bin, true);
        EXPECT_EQ(p.positionBins, e.position);
        EXPECT_EQ(p.amplitude, e.amplitude);
        EXPECT_EQ(p.phaseCycles, e.phase);
    }
    EXPECT_EQ(peaks->peaks[0].bin, 20);
    EXPECT_EQ(peaks->peaks[1].bin, 46);
}

TEST(FindSinusoidPeaks, AnAlternatingFrameFillsTheFixedList) {
    std::vector<float> values(spectral::kMaxBins, 0.0f);
    for (std::size_t k = 0; k < values.size(); k += 2)
        values[k] = 1.0f;
    auto peaks = std::make_unique<SinusoidPeaks>();
    EXPECT_EQ(spectral::findSinusoidPeaks(realFrame(values), 0.0f, *peaks),
              spectral::kMaxSinusoidPeaks);
    values.push_back(1.0f);
    EXPECT_EQ(spectral::findSinusoidPeaks(realFrame(values), 0.0f, *peaks), 0);
}

// Measured peaks rebuild a frame of well-separated cosines: the estimate is exact for one cosine
// (the others' leakage at 25 bins is 1e-5 of their amplitude) and the 33 taps leave out tails below
// 8e-5 of it, so 3e-4 of the largest amplitude bounds every bin.
TEST(SynthesizeMeasuredPeaks, RebuildsAFrameOfSeparatedCosines) {
    const oracle::Spectrum want =
        hannCosines({{0.5, 20.3, 0.4}, {0.2, 45.8, -1.1}, {0.3, 90.0, 2.0}});
    const Frame frame = oracle::toFrame(want);
    auto peaks = std::make_unique<SinusoidPeaks>();
    ASSERT_EQ(spectral::findSinusoidPeaks(frame, 0.0f, *peaks), 3);
    Frame out(kBins, ComplexBin{9.0f, 9.0f});
    spectral::synthesizeMeasuredPeaks(*peaks, out);
    EXPECT_LT(oracle::maxError(out, want), 3e-4 * 0.5);
}

// A DC or Nyquist cosine's plateau peaks on its left bin: bin 0, or bins - 2 with the measure,
// taken around bins - 3, one bin above it. The kernel centred on the peak's bin with that offset
// rebuilds the frame exactly, the taps past the ends folding back onto it.
TEST(SynthesizeMeasuredPeaks, RebuildsCosinesOnDcAndNyquist) {
    for (double position : {0.0, 128.0}) {
        const oracle::Spectrum want = hannCosines({{0.5, position, 0.0}});
        const Frame frame = oracle::toFrame(want);
        auto peaks = std::make_unique<SinusoidPeaks>();
        ASSERT_EQ(spectral::findSinusoidPeaks(frame, 0.0f, *peaks), 1) << position;
        const spectral::SinusoidPeak& p = peaks->peaks[0];
        EXPECT_EQ(p.bin, position == 0.0 ? 0 : 127);
        EXPECT_EQ(p.positionBins, static_cast<float>(position));
        Frame out(kBins);
        spectral::synthesizeMeasuredPeaks(*peaks, out);
        EXPECT_LT(oracle::maxError(out, want), 1e-6) << position;
    }
}

// Near the ends a peak's measure may lie a bin or more from its bin (two above bin 0 for DC plus
// a cosine at 2.5 bins): every peak is still written, as the kernel of its measure around its own
// bin, finite, with real DC and Nyquist bins.
TEST(SynthesizeMeasuredPeaks, KeepsPeaksMeasuredAwayFromTheirBin) {
    struct Row {
        const char* name;
        std::vector<std::array<double, 3>> cosines;
    };
    const std::vector<Row> rows{
        {"DC and 2.5 bins", {{0.8, 0.0, 0.0}, {0.5, 2.5, 0.3}}},
        {"0.4 bins", {{0.5, 0.4, 0.9}}},
        {"1.2 bins", {{0.5, 1.2, 0.9}}},
        {"126.6 bins", {{0.5, 126.6, 0.9}}},
        {"127.3 bins", {{0.5, 127.3, 0.9}}},
        {"127.8 bins", {{0.5, 127.8, 0.9}}},
    };
    for (const Row& row : rows) {
        const Frame frame = oracle::toFrame(hannCosines(row.cosines));
        auto peaks = std::make_unique<SinusoidPeaks>();
        ASSERT_GE(spectral::findSinusoidPeaks(frame, 0.0f, *peaks), 1) << row.name;
        Frame out(kBins);
        spectral::synthesizeMeasuredPeaks(*peaks, out);
        Frame want(kBins);
        for (int i = 0; i < peaks->count; ++i) {
            const spectral::SinusoidPeak& p = peaks->peaks[static_cast<std::size_t>(i)];
            if (p.amplitude > 0.0f)
                spectral::addSinusoidKernel(want, p.bin, p.positionBins - static_cast<float>(p.bin),
                                            p.amplitude, p.phaseCycles, 33);
        }
        want.front().im = 0.0f;
        want.back().im = 0.0f;
        EXPECT_EQ(oracle::maxError(out, oracle::toSpectrum(want)), 0.0) << row.name;
        double energy = 0.0;
        for (const ComplexBin& b : out) {
            ASSERT_TRUE(std::isfinite(b.re) && std::isfinite(b.im)) << row.name;
            energy += static_cast<double>(b.re * b.re + b.im * b.im);
        }
        const double amp = static_cast<double>(peaks->peaks[0].amplitude);
        EXPECT_GT(energy, 0.25 * amp * amp) << row.name;
    }
    const Frame frame = oracle::toFrame(hannCosines(rows[0].cosines));
    auto peaks = std::make_unique<SinusoidPeaks>();
    ASSERT_EQ(spectral::findSinusoidPeaks(frame, 0.0f, *peaks), 1);
    EXPECT_EQ(peaks->peaks[0].bin, 0);
    EXPECT_GE(peaks->peaks[0].positionBins, 2.0f);
}

SinusoidPeaks& onePeak(SinusoidPeaks& peaks, float position, float amplitude, float phase) {
    peaks.count = 1;
    peaks.peaks[0] = {static_cast<int>(position), position, amplitude, phase};
    return peaks;
}

// Held frame m of a steady stream at overlap 4 is the kernel of phase phi + m * f / 4 (folded),
// with f = position * ratio; each frame matches the kernel written directly.
TEST(SynthesizeHeldPeaks, AppliesEachPhaseBeforeItsStep) {
    auto peaks = std::make_unique<SinusoidPeaks>();
    onePeak(*peaks, 30.3f, 0.5f, 0.1f);
    const float ratio = 1.5f;
    const float f = 30.3f * ratio;
    float phase = 0.1f;
    for (int m = 0; m < 5; ++m) {
        Frame out(kBins);
        spectral::synthesizeHeldPeaks(*peaks, ratio, 0.25f, out);
        Frame want(kBins);
        spectral::addSinusoid(want, f, spectral::KernelCentre::Nearest, 0.5f, phase, 33);
        EXPECT_EQ(oracle::maxError(out, oracle::toSpectrum(want)), 0.0) << m;
        phase = spectral::wrapCycles(phase + f / 4.0f);
        EXPECT_EQ(peaks->peaks[0].phaseCycles, phase) << m;
    }
}

TEST(SynthesizeHeldPeaks, PeaksBeyondTheTopAdvanceWithoutWriting) {
    auto peaks = std::make_unique<SinusoidPeaks>();
    onePeak(*peaks, 100.0f, 0.5f, 0.0f);
    Frame out(kBins);
    spectral::synthesizeHeldPeaks(*peaks, 1.29f, 0.125f, out); // 129 bins lie past the top
    EXPECT_EQ(oracle::maxError(out, oracle::Spectrum(kBins)), 0.0);
    EXPECT_EQ(peaks->peaks[0].phaseCycles, spectral::wrapCycles(100.0f * 1.29f * 0.125f));
}

// An unusable ratio (from an unclamped pitch) writes nothing and leaves the phase defined, so the
// peak sounds again, from phase 0, as soon as the ratio is sane.
TEST(SynthesizeHeldPeaks, NoPhaseStaysNaNAfterAnUnusableRatio) {
    for (float ratio : {kInf, kNaN, -kInf, 1e38f, -2.0f}) {
        auto peaks = std::make_unique<SinusoidPeaks>();
        onePeak(*peaks, 40.0f, 0.5f, 0.3f);
        Frame out(kBins);
        spectral::synthesizeHeldPeaks(*peaks, ratio, 0.25f, out);
        EXPECT_EQ(oracle::maxError(out, oracle::Spectrum(kBins)), 0.0) << ratio;
        const float phase = peaks->peaks[0].phaseCycles;
        EXPECT_TRUE(phase >= 0.0f && phase < 1.0f) << ratio;
        spectral::synthesizeHeldPeaks(*peaks, 1.0f, 0.25f, out);
        Frame want(kBins);
        spectral::addSinusoid(want, 40.0f, spectral::KernelCentre::Nearest, 0.5f, phase, 33);
        EXPECT_EQ(oracle::maxError(out, oracle::toSpectrum(want)), 0.0) << ratio;
    }
}

TEST(SynthesizeHeldPeaks, ZeroAmplitudesAreSkippedAndEndsAreReal) {
    auto peaks = std::make_unique<SinusoidPeaks>();
    peaks->count = 2;
    peaks->peaks[0] = {1, 0.6f, 0.5f, 0.2f};
    peaks->peaks[1] = {60, 60.0f, 0.0f, 0.4f};
    Frame out(kBins, ComplexBin{3.0f, 3.0f});
    spectral::synthesizeHeldPeaks(*peaks, 1.0f, 0.5f, out);
    EXPECT_EQ(out.front().im, 0.0f);
    EXPECT_EQ(out.back().im, 0.0f);
    EXPECT_EQ(out[60].re, 0.0f);
    EXPECT_EQ(peaks->peaks[1].phaseCycles, 0.4f);
    spectral::advanceHeldPhases(*peaks, 2.0f, 0.5f);
    const float once = spectral::wrapCycles(0.2f + 0.6f * 0.5f);
    EXPECT_EQ(peaks->peaks[0].phaseCycles, spectral::wrapCycles(once + 0.6f * 2.0f * 0.5f));
    EXPECT_EQ(peaks->peaks[1].phaseCycles, 0.4f);
}

// The frame of a steady cosine one hop later: the held stream of a measured peak follows a real
// cosine's frames hop by hop (N = 256, overlap 4: 64 samples, f / 4 cycles per hop).
TEST(SynthesizeHeldPeaks, FollowsASteadyCosineHopByHop) {
    const double position = 33.4;
    const double phi = 0.7;
    const Frame first = oracle::toFrame(hannCosines({{0.8, position, phi}}));
    auto peaks = std::make_unique<SinusoidPeaks>();
    ASSERT_EQ(spectral::findSinusoidPeaks(first, 0.0f, *peaks), 1);
    for (int m = 0; m < 6; ++m) {
        Frame out(kBins);
        spectral::synthesizeHeldPeaks(*peaks, 1.0f, 0.25f, out);
        const double advanced = phi + 2.0 * kPi * position * 64.0 * m / static_cast<double>(kN);
        EXPECT_LT(oracle::maxError(out, hannCosines({{0.8, position, advanced}})), 1e-4) << m;
    }
}

// Magnitudes 0.2 1 0.1 0.5 0.1 0.3 0: peaks at 1 (region 0..2), 3 (3..4) and 5 (5..6).
TEST(KeepPeakRegions, CopiesTheRegionsOfPeaksOnTheChosenSideOfTheLimit) {
    using spectral::RegionSelection;
    const Frame frame = realFrame({0.2f, 1.0f, 0.1f, 0.5f, 0.1f, 0.3f, 0.0f});
    auto regions = std::make_unique<spectral::PeakRegions>();
    ASSERT_EQ(spectral::pickPeaks(frame, *regions), 3);
    struct Row {
        const char* name;
        float limit;
        RegionSelection selection;
        std::vector<float> kept;
    };
    const std::vector<Row> rows{
        {"at or above 0.5", 0.5f, RegionSelection::AtOrAbove, {0.2f, 1, 0.1f, 0.5f, 0.1f, 0, 0}},
        {"at or below 0.5", 0.5f, RegionSelection::AtOrBelow, {0, 0, 0, 0.5f, 0.1f, 0.3f, 0}},
        {"everything above 0",
         0.0f,
         RegionSelection::AtOrAbove,
         {0.2f, 1, 0.1f, 0.5f, 0.1f, 0.3f, 0}},
        {"nothing at or below 0", 0.0f, RegionSelection::AtOrBelow, {0, 0, 0, 0, 0, 0, 0}},
        {"none", 0.0f, RegionSelection::None, {0, 0, 0, 0, 0, 0, 0}},
        {"a NaN limit keeps nothing", kNaN, RegionSelection::AtOrAbove, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        Frame out(frame.size(), ComplexBin{9.0f, 9.0f});
        spectral::keepPeakRegions(frame, *regions, row.limit, row.selection, out);
        EXPECT_EQ(oracle::maxError(out, oracle::toSpectrum(realFrame(row.kept))), 0.0) << row.name;
    }
}

} // namespace
