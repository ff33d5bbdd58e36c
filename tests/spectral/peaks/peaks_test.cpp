// Peak picking against the rule applied bin by bin, and the peak estimate against the frequency,
// amplitude and phase of the cosine that made the frame, for any frame it may be given.
#include "spectral/peaks/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;
using spectral::PeakEstimate;
using spectral::PeakRegions;

Frame realFrame(const std::vector<float>& values) {
    Frame f(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        f[k] = {values[k], 0.0f};
    return f;
}

struct RegionsCase {
    const char* name;
    Frame frame;
    std::vector<int> peaks;
    std::vector<int> starts;
    std::vector<int> ends;
};

TEST(PickPeaks, FindsPeaksAndSplitsAtTheValleys) {
    const RegionsCase cases[] = {
        {"two spikes", realFrame({0, 1, 0, 1, 0}), {1, 3}, {0, 3}, {2, 4}},
        {"peak at DC", realFrame({1, 0.5f, 0.2f, 0.5f, 0.2f, 0.2f, 0.1f}), {0, 3}, {0, 3}, {2, 6}},
        {"first valley of equal minima",
         realFrame({0.5f, 1, 0.1f, 0.1f, 0.1f, 1, 0.3f}),
         {1, 5},
         {0, 3},
         {2, 6}},
        {"plateau peaks at its first bin", realFrame({0, 1, 1, 1, 0}), {1}, {0}, {4}},
        {"peak at Nyquist", realFrame({0.3f, 0.2f, 0.1f, 0.4f}), {0, 3}, {0, 3}, {2, 3}},
        {"complex bins",
         Frame{{0, 0}, {0.6f, 0.8f}, {0, 0.1f}, {-0.3f, 0.4f}, {0, 0}},
         {1, 3},
         {0, 3},
         {2, 4}},
        {"rise just below the threshold",
         realFrame({0.4f, 0.45f, 0.5f, 0.50002f, 0.5f, 0.45f, 0.4f}),
         {},
         {},
         {}},
        {"rise just above the threshold",
         realFrame({0.4f, 0.45f, 0.5f, 0.50003f, 0.5f, 0.45f, 0.4f}),
         {3},
         {0},
         {6}},
        {"silence", Frame(9), {}, {}, {}},
        {"empty", Frame{}, {}, {}, {}},
        {"NaN and infinity are neither peaks nor valleys",
         realFrame({0, 1, 0.5f, kNaN, kInf, 0.5f, 0.2f, 1, 0}),
         {1, 7},
         {0, 7},
         {6, 8}},
    };
    auto regions = std::make_unique<PeakRegions>();
    for (const RegionsCase& c : cases) {
        const int count = spectral::pickPeaks(c.frame, *regions);
        ASSERT_EQ(count, static_cast<int>(c.peaks.size())) << c.name;
        EXPECT_EQ(regions->count, count) << c.name;
        for (std::size_t i = 0; i < c.peaks.size(); ++i) {
            EXPECT_EQ(regions->peakBins[i], c.peaks[i]) << c.name << " peak " << i;
            EXPECT_EQ(regions->regionStarts[i], c.starts[i]) << c.name << " peak " << i;
            EXPECT_EQ(regions->regionEnds[i], c.ends[i]) << c.name << " peak " << i;
        }
        for (std::size_t k = 0; k < c.frame.size(); ++k) {
            const float want = std::hypot(c.frame[k].re, c.frame[k].im);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(regions->magnitudes[k])) << c.name;
            else
                EXPECT_FLOAT_EQ(regions->magnitudes[k], want) << c.name << " bin " << k;
        }
    }
}

// Regions of any frame are contiguous, cover every bin and hold their peaks; every peak is a local
// maximum, and the largest frame's peaks all fit.
TEST(PickPeaks, RegionsTileTheFrame) {
    auto regions = std::make_unique<PeakRegions>();
    for (std::size_t bins : {129u, 1025u, 8193u}) {
        const Frame frame = oracle::randomFrame(bins, static_cast<unsigned>(bins) * 3u);
        const int count = spectral::pickPeaks(frame, *regions);
        ASSERT_GT(count, 0);
        int expectedStart = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            const int peak = regions->peakBins[i];
            EXPECT_EQ(regions->regionStarts[i], expectedStart);
            EXPECT_LE(regions->regionStarts[i], peak);
            EXPECT_GE(regions->regionEnds[i], peak);
            expectedStart = regions->regionEnds[i] + 1;
            const auto p = static_cast<std::size_t>(peak);
            const float m = regions->magnitudes[p];
            EXPECT_GT(m, p > 0 ? regions->magnitudes[p - 1] : 0.0f);
            EXPECT_GE(m, p + 1 < bins ? regions->magnitudes[p + 1] : 0.0f);
        }
        EXPECT_EQ(expectedStart, static_cast<int>(bins));
    }
    Frame alternating(spectral::kMaxBins);
    for (std::size_t k = 0; k < alternating.size(); k += 2)
        alternating[k] = {1.0f, 0.0f};
    EXPECT_EQ(spectral::pickPeaks(alternating, *regions), spectral::kMaxBins / 2 + 1);
    EXPECT_EQ(regions->regionEnds[spectral::kMaxBins / 2], spectral::kMaxBins - 1);
    EXPECT_EQ(spectral::pickPeaks(Frame(spectral::kMaxBins + 1), *regions), 0);
}

// The valley between two peaks is the first of the lowest bins between them, whatever the gap:
// noisy frames whose magnitudes take few values (so equal minima are common), of sizes whose last
// peaks lie within a few bins of the end, against the rule applied bin by bin.
TEST(PickPeaks, SplitsAtTheFirstLowestBinForGapsOfEveryLength) {
    auto regions = std::make_unique<PeakRegions>();
    std::mt19937 engine(17u);
    for (const std::size_t bins : {5u, 9u, 16u, 17u, 40u, 257u, 8193u})
        for (const int levels : {3, 5, 1000}) {
            std::uniform_int_distribution<int> level(0, levels - 1);
            Frame frame(bins);
            for (ComplexBin& bin : frame)
                bin = {static_cast<float>(level(engine)) * 0.25f, 0.0f};
            const int count = spectral::pickPeaks(frame, *regions);
            for (int i = 0; i < count; ++i) {
                const auto iu = static_cast<std::size_t>(i);
                const int from = i == 0 ? 0 : regions->peakBins[iu - 1] + 1;
                const int to = regions->peakBins[iu];
                int valley = 0;
                for (int k = from; k < to; ++k)
                    if (k == from || regions->magnitudes[static_cast<std::size_t>(k)] <
                                         regions->magnitudes[static_cast<std::size_t>(valley)])
                        valley = k;
                if (i == 0)
                    EXPECT_EQ(regions->regionStarts[iu], valley) << bins << " bins, first peak";
                else
                    EXPECT_EQ(regions->regionEnds[iu - 1], valley)
                        << bins << " bins, " << levels << " levels, peak " << i;
            }
        }
}

Frame cosineFrame(std::size_t n, double position, double a, double phi, bool hann) {
    return oracle::toFrame(oracle::cosineFrame(n, position, a, phi, hann));
}

double cycleDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

struct CosineCase {
    double position;
    double phaseRadians;
    bool hann;
    double positionTolerance;
    double amplitudeTolerance; // relative
    double phaseTolerance;     // cycles
};

// Cosines on, near and between bins. With Hann the three-bin solution is exact for one sinusoid;
// what remains is the leakage of the cosine's mirror image at -p (about 1 / (pi (2p)^3) of the
// peak, 4e-6 at p = 10.3) and single-precision rounding, hence 1e-4 on position, amplitude and
// phase. Without a window the image leaks 1 / (pi 2p) and the bins' phases drift by pi o / N, so
// those cases sit far from DC and take 2e-3.
TEST(EstimatePeak, RecoversFrequencyAmplitudeAndPhaseOfACosine) {
    const CosineCase cases[] = {
        {10.3, 0.7, true, 1e-4, 1e-4, 1e-4},   {10.0, 0.7, true, 1e-4, 1e-4, 1e-4},
        {10.5, 2.5, true, 1e-4, 1e-4, 1e-4},   {57.7, -3.0, true, 1e-4, 1e-4, 1e-4},
        {57.999, 6.2, true, 1e-4, 1e-4, 1e-4}, {58.0001, 0.01, true, 1e-4, 1e-4, 1e-4},
        {300.0, 1.0, false, 2e-3, 2e-3, 2e-3}, {300.25, 1.0, false, 2e-3, 2e-3, 2e-3},
        {299.6, 4.0, false, 2e-3, 2e-3, 2e-3},
    };
    const std::size_t n = 1024;
    const double a = 0.75;
    for (const CosineCase& c : cases) {
        const Frame frame = cosineFrame(n, c.position, a, c.phaseRadians, c.hann);
        const int bin = static_cast<int>(std::lround(c.position));
        const PeakEstimate peak = spectral::estimatePeak(frame, bin, c.hann);
        const double wantAmplitude = c.hann ? a / 2.0 : a;
        const double wantPhase = std::fmod(c.phaseRadians / (2.0 * kPi) + 1.0, 1.0);
        EXPECT_NEAR(peak.position, c.position, c.positionTolerance) << c.position;
        EXPECT_NEAR(static_cast<double>(peak.amplitude) / wantAmplitude, 1.0, c.amplitudeTolerance)
            << c.position;
        EXPECT_LT(cycleDistance(static_cast<double>(peak.phase), wantPhase), c.phaseTolerance)
            << c.position;
        EXPECT_TRUE(peak.phase >= 0.0f && peak.phase < 1.0f) << c.position;
    }
}

// Bins k - 2 .. k + 3 of a sinusoid of complex amplitude p lying v bins above bin k.
Frame kernelFrame(std::size_t bins, int k, double v, std::complex<double> p, bool hann) {
    Frame frame(bins);
    for (int j = std::max(k - 2, 0); j <= k + 3; ++j) {
        const auto x = oracle::kernelBin(p, static_cast<double>(k - j), v, hann);
        frame[static_cast<std::size_t>(j)] = {static_cast<float>(x.real()),
                                              static_cast<float>(x.imag())};
    }
    return frame;
}

// The amplitude must be |P| whatever the sign of a tiny offset (a table sine of 0 once turned
// on-bin peaks into huge or negative amplitudes), and next to a whole-bin offset, where the Hann
// kernel is 0 / 0. Offsets beyond 0.6 are read at bin 2, where no parabola replaces them. The
// inputs are floats of the exact kernels, so 1e-5 leaves room for the table sine and rounding.
TEST(EstimatePeak, AmplitudeHoldsForOffsetsAtAndNearWholeBins) {
    const double offsets[] = {0.0,   1e-9, -1e-9, 3e-8,     -3e-8,   1e-6, -1e-6, 1e-3,
                              -1e-3, 0.4,  -0.45, 0.999999, -0.9999, 1.0,  -1.0,  1.1};
    const std::complex<double> p = std::polar(0.6, 1.3);
    for (bool hann : {true, false}) {
        for (double v : offsets) {
            if (!hann && std::fabs(v) > 0.5)
                continue; // without a window the kernel vanishes one bin away
            const int k = std::fabs(v) > 0.6 ? 2 : 30;
            const PeakEstimate peak =
                spectral::estimatePeak(kernelFrame(64, k, v, p, hann), k, hann);
            EXPECT_NEAR(peak.position, k + v, 1e-5) << hann << " " << v;
            EXPECT_NEAR(peak.amplitude, std::abs(p), 1e-5) << hann << " " << v;
            EXPECT_LT(cycleDistance(static_cast<double>(peak.phase), std::arg(p) / (2.0 * kPi)),
                      1e-5)
                << hann << v;
        }
    }
}

TEST(EstimatePeak, BinsNearTheEndsAreClampedAndPositionsStayInTheFrame) {
    const Frame frame = cosineFrame(256, 40.2, 1.0, 0.3, true);
    for (int low : {-5, 0, 1}) {
        const PeakEstimate a = spectral::estimatePeak(frame, low, true);
        const PeakEstimate b = spectral::estimatePeak(frame, 2, true);
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.amplitude, b.amplitude);
        EXPECT_EQ(a.phase, b.phase);
    }
    const PeakEstimate top = spectral::estimatePeak(frame, 1000, true);
    EXPECT_EQ(top.position, spectral::estimatePeak(frame, 126, true).position);

    // A cosine at 0.6 bins estimated from bin 2 lies beyond its neighbour: the position must
    // still be near 0.6 and inside the frame.
    const PeakEstimate nearDc =
        spectral::estimatePeak(cosineFrame(256, 0.6, 1.0, 0.3, true), 0, true);
    EXPECT_GE(nearDc.position, 0.0f);
    EXPECT_NEAR(nearDc.position, 0.6, 0.1);
}

// Frames that no sinusoid makes: silence, noise, NaN, infinities, huge values, bins that make
// the parabola's denominator 0. Positions stay finite and inside the frame, phases in [0, 1).
TEST(EstimatePeak, AnyFrameGivesAPositionInsideTheFrame) {
    std::vector<Frame> frames{Frame(129), oracle::randomFrame(129, 1u),
                              realFrame({0, 0, 1, 1, 1, 1, 1, 0, 0}),
                              realFrame({0, 0, 0, 1, 2, 3, 0, 0, 0})};
    Frame special = oracle::randomFrame(129, 2u);
    special[40] = {kNaN, 0.0f};
    special[60] = {kInf, -kInf};
    special[80] = {3e38f, 3e38f};
    special[2] = {1e30f, 0.0f};
    frames.push_back(special);
    for (const Frame& f : frames) {
        const int bins = static_cast<int>(f.size());
        for (int bin = -2; bin < bins + 2; ++bin) {
            for (bool hann : {true, false}) {
                const PeakEstimate p = spectral::estimatePeak(f, bin, hann);
                EXPECT_TRUE(p.position >= 0.0f && p.position <= static_cast<float>(bins - 1))
                    << bins << " " << bin << " " << p.position;
                EXPECT_TRUE(p.phase >= 0.0f && p.phase < 1.0f) << bins << " " << bin;
            }
        }
    }
    for (std::size_t bins : {0u, 1u, 4u}) {
        const Frame tiny(bins, ComplexBin{1.0f, 0.0f});
        const PeakEstimate p = spectral::estimatePeak(tiny, 3, true);
        EXPECT_EQ(p.position, bins > 0 ? std::min(3.0f, static_cast<float>(bins - 1)) : 0.0f);
        EXPECT_EQ(p.amplitude, 0.0f);
        EXPECT_EQ(p.phase, 0.0f);
    }
}

} // namespace
