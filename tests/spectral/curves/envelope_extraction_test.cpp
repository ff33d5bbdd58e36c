// The envelope extractor: each step against cases worked out by hand, and the whole extractor
// against a plain, literal run of its steps on spectra of real signals.
#include "spectral/curves/envelope_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/curves/scales.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;
using spectral::EnvelopeWorkspace;

// ---- Levels and peak flags ----

TEST(BinLevels, AreLevelPositionsOfTheMagnitudes) {
    const Frame frame{{3.0f, 4.0f},  {0.0f, 0.0f}, {-0.5f, 0.0f},
                      {1e-4f, 0.0f}, {kNaN, 1.0f}, {3e30f, 4e30f}};
    std::vector<float> levels(frame.size());
    spectral::binLevels(frame, levels);
    EXPECT_EQ(levels[0], spectral::levelToPosition(5.0f));
    EXPECT_EQ(levels[1], 0.0f);
    EXPECT_EQ(levels[2], spectral::levelToPosition(0.5f));
    // 142.85715 is 1/0.007, the reciprocal of the amplitude-per-position slope that inverseAt uses
    // further down, so a magnitude of 1e-4 maps straight onto the position 1e-4 / 0.007.
    EXPECT_EQ(levels[3], 142.85715f * 1e-4f); // the linear tail below 0.001
    // The NaN real part gives a NaN magnitude, which binLevels turns into level 0 rather than
    // letting it spread.
    EXPECT_EQ(levels[4], 0.0f);
    // Squares beyond the float range still give the magnitude 5e30.
    EXPECT_EQ(levels[5], spectral::levelToPosition(5e30f));
}

// One hand-worked case: the name labels the generated test, levels is the input and peaks the
// flags markLevelPeaks must write, one per bin.
struct PeakCase {
    const char* name;
    std::vector<float> levels;
    std::vector<std::uint8_t> peaks;
};

// gtest calls this overload to print a case, and PrintToStringParamName uses it to build the test
// name.
void PrintTo(const PeakCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkLevelPeaks : public testing::TestWithParam<PeakCase> {};

TEST_P(MarkLevelPeaks, MarksRisesThatDoNotFallNext) {
    // Flags start at 7 so that any bin markLevelPeaks leaves unwritten shows up as a mismatch
    // against the expected 0 or 1.
    std::vector<std::uint8_t> flags(GetParam().levels.size(), 7);
    spectral::markLevelPeaks(GetParam().levels, flags);
    EXPECT_EQ(flags, GetParam().peaks);
}

// Bin 0 is compared against 0 on its left. Any inner bin is a peak when it is strictly above its
// left neighbour and not below its right one. The last bin is a peak only when it is strictly
// above the bin before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkLevelPeaks,
    testing::Values(PeakCase{"FirstBinAboveZero", {0.5f, 0.2f, 0.1f}, {1, 0, 0}},
                    PeakCase{"FirstBinAtZeroIsNoPeak", {0.0f, 0.0f, 0.0f}, {0, 0, 0}},
                    PeakCase{"PlateauTakesItsFirstBin", {0.1f, 0.4f, 0.4f, 0.2f}, {0, 1, 0, 0}},
                    PeakCase{"LastBinAboveTheOneBefore", {0.3f, 0.1f, 0.2f}, {1, 0, 1}},
                    PeakCase{"LastBinEqualIsNoPeak", {0.3f, 0.2f, 0.2f}, {1, 0, 0}},
                    PeakCase{"Alternating", {0.0f, 0.5f, 0.1f, 0.5f, 0.1f}, {0, 1, 0, 1, 0}}),
    testing::PrintToStringParamName());

// ---- The two smoothing passes ----

TEST(SmoothForwardAboveLevels, FollowsTheOnePoleButNeverFallsBelowTheLevels) {
    std::vector<float> s{1.0f, 0.0f, 0.0f, 0.8f, 0.0f};
    const std::vector<float> levels{1.0f, 0.0f, 0.6f, 0.8f, 0.0f};
    // Each bin becomes x = s + a(t - s), where t is the previous output bin, and is then raised to
    // its level if x falls below it. Bin 0 starts from itself.
    spectral::smoothForwardAboveLevels(s, levels, 0.5f);
    // 1 -> 0.5 -> 0.25 is below 0.6 -> 0.7 is below 0.8 -> 0.4.
    EXPECT_EQ(s, (std::vector<float>{1.0f, 0.5f, 0.6f, 0.8f, 0.4f}));
}

TEST(SmoothBackward, FollowsTheOnePoleDownAndMayFallBelowTheLevels) {
    std::vector<float> s{0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    // The pass starts from the last bin and has no floor, so the peak's own bin is pulled halfway
    // toward the 0 that comes from its right.
    spectral::smoothBackward(s, 0.5f);
    // From the last bin down: 0, 0, 0.5 (the peak falls to half), 0.25, 0.125.
    EXPECT_EQ(s, (std::vector<float>{0.125f, 0.25f, 0.5f, 0.0f, 0.0f}));
}

// ---- The lift onto the peaks ----

TEST(LiftOntoPeaks, RampsTheFactorsLinearlyBetweenLiftedPeaks) {
    std::vector<float> s(9, 1.0f);
    std::vector<float> levels(9, 0.5f);
    levels[2] = 3.0f;  // E = 3
    levels[6] = 2.0f;  // E = 2
    levels[4] = 0.75f; // a peak under the envelope is left alone
    std::vector<std::uint8_t> peaks(9, 0);
    peaks[2] = peaks[4] = peaks[6] = 1;
    // At each peak whose level is above s, the factor E = level / s is taken. From the previous
    // lifted peak, or from bin 0 with factor 1, s is scaled by a factor that runs linearly to E. A
    // peak bin itself is scaled by the next ramp, which starts at that peak with factor E.
    spectral::liftOntoPeaks(s, levels, peaks);
    // 1 -> 3 over bins 0..2, 3 -> 2 over 2..6, 2 -> 1 over 6..8.
    const std::vector<float> expected{1.0f, 2.0f, 3.0f, 2.75f, 2.5f, 2.25f, 2.0f, 1.5f, 1.0f};
    EXPECT_EQ(s, expected);
}

TEST(LiftOntoPeaks, LiftsAPeakOnBinZeroAndLeavesOneOnTheLastBin) {
    std::vector<float> s{2.0f, 2.0f, 2.0f, 2.0f, 1.0f};
    const std::vector<float> levels{4.0f, 0.5f, 0.5f, 0.5f, 3.0f};
    const std::vector<std::uint8_t> peaks{1, 0, 0, 0, 1};
    // Bin 0 starts no ramp of its own (there is nothing before it), but it sets v = 2 and is then
    // scaled at the start of the ramp to bin 4: 2 * 2 = 4, followed by factors of 2.25, 2.5 and
    // 2.75.
    spectral::liftOntoPeaks(s, levels, peaks);
    // Bin 0 (E = 2) ramps towards the last bin's E = 3, but the last bin itself starts no ramp and
    // so keeps 1 under its level 3.
    EXPECT_EQ(s, (std::vector<float>{4.0f, 2.0f * 2.25f, 2.0f * 2.5f, 2.0f * 2.75f, 1.0f}));
}

TEST(LiftOntoPeaks, LeavesAPeakWhoseFactorHasNoFiniteValue) {
    // The peak at bin 1 has s = 0, so 0.5 / 0 is infinite. The peak at bin 3 has s = 1e-40, so 1e3
    // / 1e-40 lies beyond the float range. Neither factor is used, and no bin changes.
    std::vector<float> s{1.0f, 0.0f, 1.0f, 1e-40f, 1.0f};
    const std::vector<float> levels{0.5f, 0.5f, 0.1f, 1e3f, 0.1f};
    const std::vector<std::uint8_t> peaks{0, 1, 0, 1, 0};
    spectral::liftOntoPeaks(s, levels, peaks);
    for (float v : s)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(s, (std::vector<float>{1.0f, 0.0f, 1.0f, 1e-40f, 1.0f}));
}

// ---- Spacing statistics ----

TEST(AddMaximumSpacings, AddsLevelsOfEveryMaximumAfterTheFirstAndCountsOnlyShortSpacings) {
    //                      max at 1      max at 3      max at 7
    const std::vector<float> s{0.0f, 1.0f, 0.5f, 0.9f, 0.1f, 0.1f, 0.2f, 0.7f, 0.0f};
    // Only the two later maxima add their levels: 0.25 at spacing 3 - 1 = 2 and 0.5 at spacing 7 -
    // 3 = 4.
    const std::vector<float> levels{0, 0, 0, 0.25f, 0, 0, 0, 0.5f, 0};
    std::vector<float> sums(9, 0.0f);
    // The counts span has four entries, so spacing 4 goes into the sums but is not counted.
    std::vector<std::int32_t> counts(4, 0); // spacings 0..3 are counted
    spectral::addMaximumSpacings(s, levels, sums, counts);
    // Calling it a second time doubles the sums and counts, which shows that addMaximumSpacings
    // adds to its outputs and never clears them.
    spectral::addMaximumSpacings(s, levels, sums, counts);
    EXPECT_EQ(sums, (std::vector<float>{0, 0, 0.5f, 0, 1.0f, 0, 0, 0, 0}));
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 0, 2, 0}));
}

TEST(MeanSpacing, IsTheLevelWeightedMeanOrZeroWithoutSpacings) {
    // The spacing index is weighted by the summed level: (2*1 + 4*3) / (1 + 3) = 14 / 4 = 3.5.
    // With every sum at 0, the result is 0 rather than 0/0.
    EXPECT_EQ(spectral::meanSpacing(std::vector<float>{0, 0, 1.0f, 0, 3.0f}), 3.5f);
    EXPECT_EQ(spectral::meanSpacing(std::vector<float>(40, 0.0f)), 0.0f);
}

TEST(RecurrenceMeasure, WeighsNeighbouringCountsByTheFourthPowerOfTheLevelSums) {
    // B = 9 bins: counts 0..4, measure over k = 1..3.
    const std::vector<float> sums{5.0f, 1.0f, 2.0f, 0.0f, 7.0f, 9.0f, 0, 0, 0};
    // The measure runs over k = 1..3, because the sum over k stops where k + 1 reaches B/2 = 4. So
    // sums[0] never weighs anything, and counts[4] = 100 enters only as k = 3's neighbour, whose
    // weight is 0.
    const std::vector<std::int32_t> counts{4, 0, 1, 2, 100};
    // k = 1: 1 * (4 + 0 + 1); k = 2: 16 * (0 + 1 + 2); k = 3: 0.
    EXPECT_EQ(spectral::recurrenceMeasure(sums, counts), (5.0f + 48.0f) / 17.0f);
}

TEST(RecurrenceMeasure, IsZeroWhenEveryWeightedSpacingLiesBeyondTheRange) {
    std::vector<float> sums(9, 0.0f);
    sums[5] = 1.0f; // a spacing of more than half the frame
    // With 9 bins only k = 1..3 carry weight, so the weight total is 0 and the measure gives 0
    // instead of 0/0.
    EXPECT_EQ(spectral::recurrenceMeasure(sums, std::vector<std::int32_t>(5, 3)), 0.0f);
}

// ---- Output bins ----

TEST(EnvelopeBins, MapPositionsToAmplitudesAndTheirInverse) {
    EXPECT_EQ(spectral::envelopeBin(1.0f).re, 1.0f);
    EXPECT_EQ(spectral::envelopeBin(0.0f).re, 0.0f);
    EXPECT_EQ(spectral::envelopeBin(-0.3f).re, 0.0f);
    // A position that is zero, negative or NaN gives an inverse of 1, as in the reference's s > 0
    // test. A silent frame is the exception: extractEnvelope then writes 0 to both outputs (see
    // the silent-frame test).
    EXPECT_EQ(spectral::inverseEnvelopeBin(0.0f).re, 1.0f);
    EXPECT_EQ(spectral::inverseEnvelopeBin(-2.0f).re, 1.0f);
    EXPECT_EQ(spectral::inverseEnvelopeBin(kNaN).re, 1.0f);
    for (float p : {0.05f, 0.3f, 1.0f, 1.7f}) {
        EXPECT_EQ(spectral::envelopeBin(p).im, 0.0f);
        EXPECT_EQ(spectral::inverseEnvelopeBin(p).im, 0.0f);
    }
}

// The step 0.0137 is chosen so that the positions cover the range below 2 without hitting round
// numbers.
TEST(EnvelopeBins, TheInverseTimesTheEnvelopeIsOneDownTo1e5) {
    for (float p = 0.001f; p < 2.0f; p += 0.0137f) {
        const float e = spectral::envelopeBin(p).re;
        // Only amplitudes from 1e-5 upward use the plain reciprocal 1/e. Below that, a linear ramp
        // takes over, and the product is no longer 1.
        if (e >= 1e-5f) {
            EXPECT_NEAR(e * spectral::inverseEnvelopeBin(p).re, 1.0f, 1e-6f) << p;
        }
    }
}

TEST(EnvelopeBins, BelowTheKneeTheInverseIsAStraightLineFromOneToTheHyperbola) {
    // Amplitude e = 0.007 p on the level scale's linear tail.
    const auto inverseAt = [](float e) { return spectral::inverseEnvelopeBin(e / 0.007f).re; };
    // The ramp is 1 + e * 0.99999 / 1e-10. At e = 0.5e-5 this gives 1 + 0.5 * 99999. As e reaches
    // 1e-5 it gives 1e5, which is 1/e, so the ramp meets the hyperbola without a jump.
    EXPECT_NEAR(inverseAt(0.5e-5f), 1.0f + 0.5f * 99999.0f, 1.0f);
    EXPECT_NEAR(inverseAt(0.999999e-5f), 1e5f, 2.0f);
    EXPECT_NEAR(inverseAt(1e-9f), 1.0f + 1e-4f * 99999.0f, 1e-2f);
    EXPECT_NEAR(inverseAt(1e-20f), 1.0f, 1e-6f);
}

// ---- The whole extractor against a literal run of its steps ----

struct Reference {
    // The envelope as amplitudes in the real parts, with imaginary parts 0.
    std::vector<ComplexBin> envelope;
    // The matching inverse weights, 1/e down to 1e-5 and the linear ramp below.
    std::vector<ComplexBin> inverse;
    // Smoothing passes run; stays 0 when the frame is silent.
    int passes = 0;
};

// The steps as they read, in one function with full-length counts that are cleared only up to
// B/2, as the counts above B/2 are never read.
Reference referenceEnvelope(const Frame& frame) {
    // L holds the levels, s the running envelope, S the level sums per spacing (kept across
    // passes) and C the counts per spacing (cleared after each pass). The peak test reads L[last -
    // 1], so at least two bins are needed.
    const std::size_t bins = frame.size(), last = bins - 1;
    std::vector<float> L(bins), s(bins), S(bins, 0.0f), C(bins, 0.0f);
    std::vector<bool> peak(bins);
    for (std::size_t k = 0; k < bins; ++k)
        L[k] = s[k] = spectral::levelToPosition(spectral::binMagnitude(frame[k]));
    for (std::size_t k = 0; k < bins; ++k) {
        const float before = k == 0 ? 0.0f : L[k - 1];
        peak[k] = k < last ? (L[k] > before && L[k] >= L[k + 1]) : L[last] > L[last - 1];
    }
    Reference out;
    float largest = 0.0f;
    for (float l : L)
        largest = std::max(largest, l);
    // A frame whose every level is 0 skips smoothing and returns zeros on both outputs, with
    // passes left at 0.
    if (largest == 0.0f) {
        out.envelope.assign(bins, ComplexBin{});
        out.inverse.assign(bins, ComplexBin{});
        return out;
    }
    // The first smoothing spacing is last / 256 bins. For 513 bins this is 512 * 4 / 1024 = 2.
    float h = static_cast<float>(last) * 4.0f * 0.0009765625f;
    for (int pass = 1; pass <= 20; ++pass) {
        out.passes = pass;
        // The one-pole coefficient grows with the spacing. For h = 2, a = 2 / 8.283, about 0.24. A
        // wider spacing pulls each bin harder toward its neighbour.
        const float a = h / (h + 6.2831855f);
        float t = s[0];
        for (std::size_t k = 0; k <= last; ++k) {
            const float x = s[k] + a * (t - s[k]);
            s[k] = x > L[k] ? x : L[k];
            t = s[k];
        }
        t = s[last];
        // k-- > 0 visits last down to 0 and never wraps below zero.
        for (std::size_t k = last + 1; k-- > 0;) {
            s[k] = s[k] + a * (t - s[k]);
            t = s[k];
        }
        // i0 is where the current ramp starts and v its factor. The first ramp starts at bin 0
        // with factor 1, so bins before the first lifted peak are scaled up gradually.
        std::size_t i0 = 0;
        float v = 1.0f;
        for (std::size_t k = 0; k <= last; ++k) {
            // The negated comparison also skips any bin where L or s is NaN.
            if (!peak[k] || !(L[k] > s[k]))
                continue;
            const float E = L[k] / s[k];
            for (std::size_t q = i0; k > 0 && q < k; ++q)
                s[q] *= v + (E - v) * static_cast<float>(q - i0) / static_cast<float>(k - i0);
            i0 = k;
            v = E;
        }
        // After the last lifted peak, the factor runs back to 1 at the last bin. The condition i0
        // < last skips this ramp when that peak is the last bin, because the divisor last - i0
        // would be 0.
        for (std::size_t q = i0; i0 < last && q <= last; ++q)
            s[q] *= v + (1.0f - v) * static_cast<float>(q - i0) / static_cast<float>(last - i0);
        std::size_t previous = 0;
        bool first = true;
        // A maximum must be strictly above both neighbours of the lifted envelope, so bins 0 and
        // last are never maxima, and neither is a flat top.
        for (std::size_t j = 1; j < last; ++j)
            if (s[j] > s[j - 1] && s[j] > s[j + 1]) {
                if (!first) {
                    S[j - previous] += L[j];
                    C[j - previous] += 1.0f;
                }
                first = false;
                previous = j;
            }
        float num = 0.0f, den = 0.0f;
        for (std::size_t d = 0; d <= last; ++d) {
            num += static_cast<float>(d) * S[d];
            den += S[d];
        }
        // The level-weighted mean spacing becomes the next pass's smoothing spacing. If den is 0
        // the loop breaks below before this NaN is used.
        h = num / den;
        float rNum = 0.0f, rDen = 0.0f;
        // k stops at bins/2 - 1, so C[k + 1] reads at most C[bins/2], the last count that is ever
        // cleared.
        for (std::size_t k = 1; k + 1 <= bins / 2; ++k) {
            // The level sum raised to the fourth power lets spacings with strong maxima dominate
            // the measure.
            const float w = (S[k] * S[k]) * (S[k] * S[k]);
            rNum += w * (C[k - 1] + C[k] + C[k + 1]);
            rDen += w;
        }
        const float R = rNum / rDen;
        // Only the counts restart each pass. S keeps adding up, so the mean spacing draws on every
        // pass so far.
        for (std::size_t d = 0; d <= bins / 2; ++d)
            C[d] = 0.0f;
        // Passing 0.999 keeps the loop going up to the cap of 20. A frame with no spacings, or
        // none within half the frame, stops after this pass.
        if (den == 0.0f || rDen == 0.0f || R <= 0.999f)
            break;
    }
    for (std::size_t k = 0; k < bins; ++k) {
        const float e = s[k] > 0.0f ? spectral::positionToLevel(s[k]) : 0.0f;
        out.envelope.push_back({e, 0.0f});
        float w = 1.0f;
        if (s[k] > 0.0f)
            w = e >= 1e-5f ? 1.0f / e : 1.0f + e * 0.99999f / 9.9999994e-11f;
        out.inverse.push_back({w, 0.0f});
    }
    return out;
}

// Spectra of real signals, framed with a Hann window as the analysis module does.
oracle::Signal harmonicSignal(std::size_t n, double f0Bins, double amplitude, unsigned seed,
                              const std::function<double(double)>& shape) {
    // The fixed seed makes the random partial phases, and so the spectrum, the same on every run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi);
    oracle::Signal x(n, 0.0);
    const auto nd = static_cast<double>(n);
    // Partials sit at multiples of f0Bins, measured in bins of an n-sample frame, and stop two
    // bins short of n/2.
    for (double f = f0Bins; f < nd / 2.0 - 2.0; f += f0Bins) {
        const double a = amplitude * shape(f), phi = phase(rng);
        for (std::size_t t = 0; t < n; ++t)
            x[t] += a * std::cos(kTwoPi * f * static_cast<double>(t) / nd + phi);
    }
    return x;
}

// x is taken by value, so noise and windowing change a copy.
Frame hannFrame(oracle::Signal x, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, noise);
    const auto nd = static_cast<double>(x.size());
    // Gaussian noise is added first (only when noise > 0), then each sample is scaled by the Hann
    // window 0.5(1 - cos(2πt/n)).
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] = (x[t] + (noise > 0.0 ? g(rng) : 0.0)) * 0.5 *
               (1.0 - std::cos(kTwoPi * static_cast<double>(t) / nd));
    return oracle::toFrame(oracle::frameOf(x));
}

// Three resonances over the partials, as a sung vowel shows them.
double vowel(double bin) {
    // Each resonance falls off as gain / (1 + u²), where u is the distance from the centre in
    // widths.
    const auto resonance = [bin](double centre, double width, double gain) {
        const double u = (bin - centre) / width;
        return gain / (1.0 + u * u);
    };
    return resonance(18.0, 6.0, 1.0) + resonance(45.0, 8.0, 0.4) + resonance(95.0, 12.0, 0.15);
}

struct SpectrumCase {
    const char* name;
    std::function<Frame()> make;
};

void PrintTo(const SpectrumCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractEnvelope : public testing::TestWithParam<SpectrumCase> {};

TEST_P(ExtractEnvelope, MatchesALiteralRunOfTheStepsBitForBit) {
    const Frame frame = GetParam().make();
    // The reference runs the same float operations in the same order, so the comparisons below are
    // exact rather than within a tolerance.
    const Reference want = referenceEnvelope(frame);
    auto w = std::make_unique<EnvelopeWorkspace>();
    Frame envelope(frame.size()), inverse(frame.size());
    const int passes = spectral::extractEnvelope(frame, *w, envelope, inverse);
    EXPECT_EQ(passes, want.passes);
    for (std::size_t k = 0; k < frame.size(); ++k) {
        ASSERT_EQ(envelope[k].re, want.envelope[k].re) << "bin " << k;
        ASSERT_EQ(inverse[k].re, want.inverse[k].re) << "bin " << k;
        ASSERT_EQ(envelope[k].im, 0.0f);
        ASSERT_EQ(inverse[k].im, 0.0f);
        ASSERT_TRUE(std::isfinite(envelope[k].re) && std::isfinite(inverse[k].re));
    }
}

TEST_P(ExtractEnvelope, ReachesTheHighestPeak) {
    const Frame frame = GetParam().make();
    auto w = std::make_unique<EnvelopeWorkspace>();
    Frame envelope(frame.size()), inverse;
    ASSERT_GT(spectral::extractEnvelope(frame, *w, envelope, inverse), 0);
    // The last pass ends with the lift, so no peak below the last bin stands above the envelope.
    float highest = 0.0f, envelopeTop = 0.0f;
    // The last bin is left out because a peak there starts no ramp and may stay above the
    // envelope, as the bin-zero lift test shows.
    for (std::size_t k = 0; k + 1 < frame.size(); ++k) {
        highest = std::max(highest, spectral::binMagnitude(frame[k]));
        envelopeTop = std::max(envelopeTop, envelope[k].re);
    }
    // The 0.999 margin allows for rounding through the position scale and back.
    EXPECT_GE(envelopeTop, highest * 0.999f);
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, ExtractEnvelope,
    testing::Values(
        SpectrumCase{"HarmonicEvery10Bins",
                     [] {
                         return hannFrame(
                             harmonicSignal(1024, 10.0, 0.5, 1, [](double f) { return 10.0 / f; }),
                             0.0, 0);
                     }},
        SpectrumCase{"HarmonicDetuned",
                     [] {
                         return hannFrame(harmonicSignal(2048, 13.37, 0.3, 2,
                                                         [](double f) { return 13.37 / f; }),
                                          1e-4, 3);
                     }},
        SpectrumCase{"Formants",
                     [] { return hannFrame(harmonicSignal(1024, 3.7, 0.4, 4, vowel), 1e-3, 5); }},
        SpectrumCase{"FormantsLargeFrame",
                     [] { return hannFrame(harmonicSignal(4096, 14.8, 0.4, 6, vowel), 1e-3, 7); }},
        SpectrumCase{"VeryQuiet",
                     [] {
                         return hannFrame(harmonicSignal(1024, 7.3, 1e-5, 8,
                                                         [](double f) { return vowel(f / 2.0); }),
                                          1e-8, 9);
                     }},
        SpectrumCase{"NoiseFloor", [] { return hannFrame(oracle::Signal(256, 0.0), 1e-3, 10); }},
        SpectrumCase{"PureTone",
                     [] {
                         // The shape keeps only the partial at bin 60, giving a single windowed
                         // tone.
                         return hannFrame(harmonicSignal(512, 60.0, 0.7, 11,
                                                         [](double f) { return f < 61 ? 1 : 0; }),
                                          0.0, 0);
                     }},
        SpectrumCase{"Impulse",
                     [] {
                         // An unwindowed impulse at sample 3 has the same magnitude in every bin.
                         oracle::Signal x(256, 0.0);
                         x[3] = 1.0;
                         return oracle::toFrame(oracle::frameOf(x));
                     }}),
    testing::PrintToStringParamName());

TEST(ExtractEnvelope, ASilentFrameGivesZerosOnBothOutputs) {
    auto w = std::make_unique<EnvelopeWorkspace>();
    // Both outputs start at 5 so that every bin must be overwritten, with zeros in the inverse
    // too.
    Frame envelope(513, {5.0f, 5.0f}), inverse(513, {5.0f, 5.0f});
    EXPECT_EQ(spectral::extractEnvelope(Frame(513), *w, envelope, inverse), 0);
    for (std::size_t k = 0; k < envelope.size(); ++k) {
        EXPECT_EQ(envelope[k].re, 0.0f);
        EXPECT_EQ(inverse[k].re, 0.0f);
        EXPECT_EQ(inverse[k].im, 0.0f);
    }
}

// Frames whose statistics give no mean spacing or no stop measure end after the first pass with
// a finite envelope, rather than smoothing with 0/0.
struct OnePassCase {
    const char* name;
    std::vector<std::pair<std::size_t, float>> lines; // bin, magnitude
    bool flat;
};

void PrintTo(const OnePassCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractEnvelopeOnePass : public testing::TestWithParam<OnePassCase> {};

TEST_P(ExtractEnvelopeOnePass, StopsWithAFiniteEnvelope) {
    // A flat spectrum gives a lifted envelope with no strict maxima. A single line gives at most
    // one maximum, and so no spacing. Each case should stop with zero mean spacing or zero weight.
    Frame frame(257, ComplexBin{GetParam().flat ? 0.25f : 0.0f, 0.0f});
    for (const auto& [bin, magnitude] : GetParam().lines)
        frame[bin] = {magnitude, 0.0f};
    auto w = std::make_unique<EnvelopeWorkspace>();
    Frame envelope(frame.size()), inverse(frame.size());
    EXPECT_EQ(spectral::extractEnvelope(frame, *w, envelope, inverse), 1);
    for (std::size_t k = 0; k < frame.size(); ++k) {
        ASSERT_TRUE(std::isfinite(envelope[k].re)) << k;
        ASSERT_TRUE(std::isfinite(inverse[k].re)) << k;
    }
    // The envelope must still stand above 0.1 at the line, or mid-spectrum for the flat case, so a
    // one-pass stop does not collapse it.
    EXPECT_GT(envelope[GetParam().flat ? 100 : GetParam().lines[0].first].re, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ExtractEnvelopeOnePass,
    testing::Values(OnePassCase{"SingleLine", {{40, 1.0f}}, false},
                    OnePassCase{"FlatSpectrum", {}, true},
                    // 257 bins: B/2 = 128, the two partials lie 200 bins apart.
                    OnePassCase{
                        "TwoLinesMoreThanHalfTheFrameApart", {{20, 1.0f}, {220, 0.5f}}, false}),
    testing::PrintToStringParamName());

TEST(ExtractEnvelope, AHarmonicSeriesKeepsItsSpacingAndRunsAtMostTwentyPasses) {
    // Lines every 10 bins on a faint floor: after the first pass the maxima sit on the lines, so
    // the next pass smooths with the spacing 10.
    Frame frame(513, ComplexBin{1e-3f, 0.0f});
    // Fifty lines, at bins 10 through 500, give 49 spacings of 10.
    for (std::size_t k = 10; k < 510; k += 10)
        frame[k] = {0.5f, 0.0f};
    auto w = std::make_unique<EnvelopeWorkspace>();
    const std::size_t bins = frame.size();
    // One pass is run by hand, using the workspace buffers, to check the state that the second
    // pass starts from.
    const std::span<float> s(w->envelope.data(), bins), levels(w->levels.data(), bins);
    spectral::binLevels(frame, levels);
    spectral::markLevelPeaks(levels, std::span(w->peakFlags.data(), bins));
    std::copy(levels.begin(), levels.end(), s.begin());
    // 512 / 256 is the first spacing for 513 bins, the same as the reference's starting h.
    const float h1 = 512.0f / 256.0f;
    spectral::smoothForwardAboveLevels(s, levels, h1 / (h1 + 6.2831855f));
    spectral::smoothBackward(s, h1 / (h1 + 6.2831855f));
    spectral::liftOntoPeaks(s, levels, std::span(w->peakFlags.data(), bins));
    for (std::size_t k = 10; k < 510; k += 10)
        EXPECT_FLOAT_EQ(s[k], levels[k]) << k;
    spectral::addMaximumSpacings(s, levels, std::span(w->spacingLevels.data(), bins),
                                 std::span(w->spacingCounts.data(), bins / 2 + 1));
    EXPECT_EQ(spectral::meanSpacing(std::span(w->spacingLevels.data(), bins)), 10.0f);
    EXPECT_EQ(w->spacingCounts[10], 49);

    Frame envelope(bins), inverse;
    // The counts at spacing 10 keep the measure above 0.999, so the extractor stops only at the
    // 20-pass cap, just like the reference.
    EXPECT_EQ(spectral::extractEnvelope(frame, *w, envelope, inverse), 20);
    EXPECT_EQ(referenceEnvelope(frame).passes, 20);
}

TEST(ExtractEnvelope, EveryFrameGivesFiniteOutputsEvenAtTheEndsOfTheFloatRange) {
    std::mt19937 rng(12);
    // Exponents from -45 to 38 give magnitudes from below the smallest float up to near the
    // largest.
    std::uniform_real_distribution<float> exponent(-45.0f, 38.0f);
    std::uniform_int_distribution<int> sparse(0, 5);
    auto w = std::make_unique<EnvelopeWorkspace>();
    for (int trial = 0; trial < 40; ++trial) {
        // The two sizes alternate, so one workspace is reused across frames of 257 and 1025 bins.
        Frame frame(trial % 2 == 0 ? 257 : 1025);
        for (auto& b : frame)
            if (sparse(rng) == 0 || trial % 4 < 2)
                b = {std::pow(10.0f, exponent(rng)), trial % 3 == 0 ? kInf : 0.0f};
        Frame envelope(frame.size()), inverse(frame.size());
        spectral::extractEnvelope(frame, *w, envelope, inverse);
        for (std::size_t k = 0; k < frame.size(); ++k) {
            // The workspace's own envelope buffer is checked as well, not just the output frames.
            ASSERT_TRUE(std::isfinite(w->envelope[k])) << "trial " << trial << " bin " << k;
            ASSERT_TRUE(std::isfinite(envelope[k].re) && std::isfinite(inverse[k].re));
        }
    }
}

} // namespace
