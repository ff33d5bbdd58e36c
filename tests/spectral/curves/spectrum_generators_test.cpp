// Frames made from nothing: harmonic series and peak lists against frames written kernel by
// kernel, noise frames against one sequence windowed a hop apart, and each one's hold for
// positions and levels past the float range.
#include "spectral/curves/spectrum_generators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Frame;
using spectral::ComplexBin;
using spectral::CurvePoints;
using spectral::HarmonicSeries;

constexpr std::size_t kBins = 513;

using Phases = std::array<float, spectral::kMaxPartials>;

struct Partial {
    float position;
    float amplitude;
};

// The frame the partials should make: each one's 17-tap kernel from the bin at or below it, at the
// phase it had before this frame, folded at the ends; DC and Nyquist real.
Frame partialsFrame(const std::vector<Partial>& partials, const Phases& phases, int taps) {
    Frame f(kBins);
    for (std::size_t k = 0; k < partials.size(); ++k)
        spectral::addSinusoid(f, partials[k].position, spectral::KernelCentre::Below,
                              partials[k].amplitude, phases[k], taps);
    f.front().im = 0.0f;
    f.back().im = 0.0f;
    return f;
}

bool allZero(const Frame& f) {
    return oracle::maxError(f, oracle::Spectrum(f.size())) == 0.0;
}

// Geometric spacing 2 from 10 bins in 513 bins: partials at 10 .. 320 written, 640 .. 655360
// skipped but advanced, and the series ends before 1,310,720, so 17 phases move.
TEST(SynthesizeHarmonics, GeometricSeriesWritesBelowTheTopAndStopsPastAMillionBins) {
    Phases phases{};
    phases.fill(0.5f);
    const Phases before = phases;
    Frame frame(kBins, ComplexBin{4.0f, 4.0f});
    const HarmonicSeries series{10.0f, 0.2f, 2.0f, true, true};
    spectral::synthesizeHarmonics(series, 0.25f, phases, frame);

    std::vector<Partial> written;
    float a = 0.2f;
    for (float p = 10.0f; p <= 320.0f; p *= 2.0f, a /= 2.0f)
        written.push_back({p, a});
    EXPECT_EQ(oracle::maxError(frame, oracle::toSpectrum(partialsFrame(written, before, 17))), 0.0);
    float p = 10.0f;
    for (std::size_t k = 0; k < phases.size(); ++k, p *= 2.0f) {
        const float want = k < 17 ? spectral::wrapCycles(0.5f + p * 0.25f) : 0.5f;
        EXPECT_EQ(phases[k], want) << k;
    }
}

// Arithmetic spacing d: partial k at p0 (1 + k d), with roll-off amplitude A / (1 + k d).
TEST(SynthesizeHarmonics, ArithmeticSeriesWithRollOff) {
    Phases phases{};
    Frame frame(kBins);
    const HarmonicSeries series{9.3867f, 0.05f, 1.5f, false, true};
    spectral::synthesizeHarmonics(series, 0.125f, phases, frame);
    std::vector<Partial> partials;
    float p = series.fundamentalBins;
    for (int k = 0; k < spectral::kMaxPartials; ++k) {
        partials.push_back({p, 0.05f / (1.0f + static_cast<float>(k) * 1.5f)});
        p = p + series.fundamentalBins * 1.5f;
    }
    EXPECT_EQ(oracle::maxError(frame, oracle::toSpectrum(partialsFrame(partials, Phases{}, 17))),
              0.0);
    EXPECT_EQ(phases[2], spectral::wrapCycles(partials[2].position * 0.125f));
}

TEST(SynthesizeHarmonics, SeriesWithoutPartialsGiveZeroFramesAndStillPhases) {
    struct Row {
        const char* name;
        HarmonicSeries series;
    };
    const Row rows[] = {
        {"zero fundamental", {0.0f, 1.0f, 1.0f, false, false}},
        {"negative fundamental", {-5.0f, 1.0f, 1.0f, false, false}},
        {"NaN fundamental", {kNaN, 1.0f, 1.0f, false, false}},
        {"arithmetic spacing 0", {10.0f, 1.0f, 0.0f, false, false}},
        {"arithmetic NaN spacing", {10.0f, 1.0f, kNaN, false, true}},
        {"geometric spacing 1", {10.0f, 1.0f, 1.0f, true, false}},
        {"geometric spacing below 0", {10.0f, 1.0f, -2.0f, true, true}},
    };
    for (const Row& row : rows) {
        Phases phases{};
        phases.fill(0.25f);
        Frame frame(kBins, ComplexBin{1.0f, 1.0f});
        spectral::synthesizeHarmonics(row.series, 0.25f, phases, frame);
        EXPECT_TRUE(allZero(frame)) << row.name;
        EXPECT_EQ(phases[0], 0.25f) << row.name;
    }
}

// Infinite positions write nothing; their phases fold to 0 rather than NaN.
TEST(SynthesizeHarmonics, UnboundedPositionsWriteNothingAndLeaveDefinedPhases) {
    for (const HarmonicSeries& series : {HarmonicSeries{kInf, 1.0f, 1.0f, false, false},
                                         HarmonicSeries{1e30f, 1.0f, 1e30f, false, true},
                                         HarmonicSeries{100.0f, 1.0f, kInf, false, true}}) {
        Phases phases{};
        phases.fill(0.25f);
        Frame frame(kBins);
        spectral::synthesizeHarmonics(series, 0.25f, phases, frame);
        for (float ph : phases)
            EXPECT_TRUE(ph >= 0.0f && ph < 1.0f);
        for (const ComplexBin& b : frame)
            EXPECT_TRUE(std::isfinite(b.re) && std::isfinite(b.im));
    }
}

// A hundred partials of the largest amplitude piled into the lowest bins: each bin is what the
// same series at 2^-68 of the amplitude gives, scaled back and held to the float range.
TEST(SynthesizeHarmonics, SumsBeyondTheFloatRangeAreHeldToIt) {
    Phases phases{};
    phases.fill(0.125f);
    Phases quieterPhases = phases;
    Frame frame(kBins);
    spectral::synthesizeHarmonics({0.01f, kLargest, 1.0f, false, false}, 0.25f, phases, frame);
    Frame quieter(kBins);
    spectral::synthesizeHarmonics({0.01f, kLargest * 0x1p-68f, 1.0f, false, false}, 0.25f,
                                  quieterPhases, quieter);
    bool reachesTheLargestFloat = false;
    for (std::size_t k = 0; k < kBins; ++k) {
        const ComplexBin held{spectral::holdToFloatRange(quieter[k].re * 0x1p68f),
                              spectral::holdToFloatRange(quieter[k].im * 0x1p68f)};
        EXPECT_EQ(frame[k].re, held.re) << k;
        EXPECT_EQ(frame[k].im, held.im) << k;
        reachesTheLargestFloat = reachesTheLargestFloat || std::fabs(held.re) == kLargest;
    }
    EXPECT_TRUE(reachesTheLargestFloat);
    EXPECT_EQ(phases, quieterPhases);
}

CurvePoints points(std::vector<spectral::CurvePoint> list) {
    CurvePoints c;
    c.count = static_cast<std::int32_t>(list.size());
    std::copy(list.begin(), list.end(), c.points.begin());
    return c;
}

using ListPhases = std::array<float, spectral::kMaxCurvePoints>;

// (-5,-5)(0,5)(5,-5) on x, y 0..1: one point at x 0.5, level position 1 (amplitude 1); on the
// whole axis it lies at 2^(8 (0.5 - 1)) = 1/16 of Nyquist, 32 bins of 513; a ratio of 2 moves it
// to 64 bins.
TEST(SynthesizePeakList, PlacesEachPointOnTheFrequencyAndLevelScales) {
    const CurvePoints list = points({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}});
    for (float ratio : {1.0f, 2.0f}) {
        ListPhases phases{};
        phases[1] = 0.3f;
        Frame frame(kBins);
        spectral::synthesizePeakList(list, 1.0f, ratio, 0.25f, phases, frame);
        Frame want(kBins);
        spectral::addSinusoid(want, 32.0f * ratio, spectral::KernelCentre::Below, 1.0f, 0.3f, 33);
        EXPECT_EQ(oracle::maxError(frame, oracle::toSpectrum(want)), 0.0) << ratio;
        EXPECT_EQ(phases[1], spectral::wrapCycles(0.3f + 32.0f * ratio * 0.25f)) << ratio;
        EXPECT_EQ(phases[0], 0.0f);
    }
}

// Points above Nyquist end the list; points transposed past the top are skipped but advance.
TEST(SynthesizePeakList, StopsAboveNyquistAndSkipsPointsPastTheTop) {
    const CurvePoints list = points({{0.0f, 0.0f}, {0.5f, 0.8f}, {0.9f, 0.8f}, {1.0f, 0.8f}});
    ListPhases phases{};
    phases.fill(0.125f);
    Frame frame(kBins);
    // Ratio 8: x 0.5 (1/16 of Nyquist) lands on 256 bins; x 0.9 (0.574 of Nyquist) and x 1.0 land
    // past the top, are skipped and advance.
    spectral::synthesizePeakList(list, 1.0f, 8.0f, 0.5f, phases, frame);
    const float d1 = spectral::positionToFrequency(0.5f) * 512.0f * 8.0f;
    const float d2 = spectral::positionToFrequency(0.9f) * 512.0f * 8.0f;
    Frame want(kBins);
    spectral::addSinusoid(want, d1, spectral::KernelCentre::Below, spectral::positionToLevel(0.8f),
                          0.125f, 33);
    want.front().im = 0.0f;
    want.back().im = 0.0f;
    EXPECT_EQ(oracle::maxError(frame, oracle::toSpectrum(want)), 0.0);
    EXPECT_EQ(phases[2], spectral::wrapCycles(0.125f + d2 * 0.5f));

    EXPECT_EQ(phases[3], spectral::wrapCycles(0.125f + 4096.0f * 0.5f));

    ListPhases stopped{};
    stopped.fill(0.125f);
    spectral::synthesizePeakList(list, 1.2f, 1.0f, 0.5f, stopped, frame);
    EXPECT_NE(stopped[1], 0.125f);
    EXPECT_EQ(stopped[2], 0.125f); // x 0.9 on an axis reaching 1.2 lies above Nyquist
    EXPECT_EQ(stopped[3], 0.125f);
}

TEST(SynthesizePeakList, NoPointsOrSilentPointsGiveZeroFrames) {
    ListPhases phases{};
    Frame frame(kBins, ComplexBin{1.0f, 1.0f});
    CurvePoints none;
    none.count = 0;
    spectral::synthesizePeakList(none, 1.0f, 1.0f, 0.25f, phases, frame);
    EXPECT_TRUE(allZero(frame));
    spectral::synthesizePeakList(CurvePoints{}, 1.0f, 1.0f, 0.25f, phases, frame);
    EXPECT_TRUE(allZero(frame));
    for (float ratio : {kInf, kNaN}) {
        spectral::synthesizePeakList(points({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}), 1.0f,
                                     ratio, 0.25f, phases, frame);
        EXPECT_TRUE(allZero(frame)) << ratio;
        EXPECT_TRUE(phases[1] >= 0.0f && phases[1] < 1.0f) << ratio;
    }
}

TEST(NoiseAmplitude, VoltsDecibelsAndTheLengthGain) {
    EXPECT_DOUBLE_EQ(spectral::noiseAmplitude(1.0f, false, false, 256),
                     static_cast<double>(1.0f) * 0.1);
    EXPECT_NEAR(spectral::noiseAmplitude(-20.0f, true, false, 256), 0.1, 1e-15);
    EXPECT_NEAR(spectral::noiseAmplitude(-20.0f, true, true, 1024), 1.6, 1e-14);
    const std::pair<int, double> gains[] = {{256, 8},   {512, 8},   {1024, 16}, {2048, 16},
                                            {4096, 32}, {8192, 32}, {16384, 64}};
    for (const auto& [n, gain] : gains)
        EXPECT_DOUBLE_EQ(spectral::noiseAmplitude(10.0f, false, true, n), gain) << n;
    const spectral::NoiseMapping m = spectral::noiseMapping(0.1);
    EXPECT_DOUBLE_EQ(m.offset, -0.1);
    EXPECT_DOUBLE_EQ(m.scale * 4294967296.0, 0.2);
}

std::uint32_t xorshift(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Successive frames are windows of one sequence, hop samples apart: sample j of the next frame is
// the raw sample j + hop of this one.
TEST(FillNoiseFrame, FramesAreWindowsOfOneSequenceAHopApart) {
    const std::size_t n = 256;
    const int hop = 128;
    const std::vector<float> ones(n, 1.0f);
    const spectral::NoiseMapping mapping = spectral::noiseMapping(0.1);
    std::uint32_t state = 1;
    std::vector<float> first(n), second(n);
    spectral::fillNoiseFrame(state, hop, mapping, ones, first);
    std::uint32_t s = 1;
    for (int j = 0; j < hop; ++j)
        s = xorshift(s);
    EXPECT_EQ(state, s);
    spectral::fillNoiseFrame(state, hop, mapping, ones, second);
    for (std::size_t j = 0; j + hop < n; ++j)
        EXPECT_EQ(second[j], first[j + hop]) << j;
    s = xorshift(1u);
    EXPECT_EQ(first[0], static_cast<float>(static_cast<double>(s) * mapping.scale - 0.1));
    for (float x : first)
        EXPECT_TRUE(x >= -0.1f && x <= 0.1f);
}

// Levels past the float range: the amplitude stays a finite double, every sample a finite float.
TEST(FillNoiseFrame, SamplesPastTheFloatRangeAreHeldToIt) {
    for (const double a : {spectral::noiseAmplitude(1000.0f, true, false, 256),
                           spectral::noiseAmplitude(kLargest, true, true, 16384)}) {
        ASSERT_TRUE(std::isfinite(a)) << a;
        std::uint32_t state = 1;
        std::vector<float> samples(256);
        spectral::fillNoiseFrame(state, 64, spectral::noiseMapping(a),
                                 std::vector<float>(256, 1.0f), samples);
        for (const float x : samples)
            EXPECT_TRUE(x == kLargest || x == -kLargest) << x;
    }
}

TEST(FillNoiseFrame, AppliesTheWindowAndSeedZeroStaysAtMinusA) {
    std::vector<float> window(256);
    for (std::size_t j = 0; j < window.size(); ++j)
        window[j] = static_cast<float>(j) / 256.0f;
    std::uint32_t state = 0;
    std::vector<float> samples(256);
    spectral::fillNoiseFrame(state, 64, spectral::noiseMapping(0.5), window, samples);
    EXPECT_EQ(state, 0u);
    for (std::size_t j = 0; j < samples.size(); ++j)
        EXPECT_EQ(samples[j], -0.5f * window[j]) << j;
}

} // namespace
