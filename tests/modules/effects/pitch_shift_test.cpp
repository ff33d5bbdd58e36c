// The pitch shifter: where each peak's region lands, the running phases across overlaps, frames it
// drops or zeroes, and a steady sine analysed, shifted a fifth up and resynthesised.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>

#include "host/engine.h"
#include "spectral/peaks/peaks.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using spectral::ComplexBin;
using test_frames::binsOf;
using test_frames::kBins;

constexpr int kPeakBin = 10;

// The pitch sample (tenths of octaves) for a frequency ratio.
float pitchForRatio(double ratio) {
    return static_cast<float>(std::log2(ratio) / 10.0);
}

// An on-bin sinusoid of a Hann-windowed frame: X[b] = 1, X[b +- 1] = -1/2, nothing else, so the
// frame is one peak exactly at bin b whose region covers the whole frame.
std::vector<float> onBinPeak(int bins, int b) {
    std::vector<float> f(static_cast<std::size_t>(2 * bins), 0.0f);
    f[static_cast<std::size_t>(2 * b)] = 1.0f;
    f[static_cast<std::size_t>(2 * (b - 1))] = -0.5f;
    f[static_cast<std::size_t>(2 * (b + 1))] = -0.5f;
    return f;
}

// A periodic-Hann-windowed sum of cosines (amplitude, position in bins, phase in radians) in the
// frame scaling, from a double-precision DFT.
std::vector<float> hannFrame(int n, const std::vector<std::array<double, 3>>& cosines) {
    const int bins = n / 2 + 1;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        double s = 0.0;
        for (const auto& [a, k, p] : cosines)
            s += a * std::cos(kTwoPi * k * t / n + p);
        x[static_cast<std::size_t>(t)] = s * 0.5 * (1.0 - std::cos(kTwoPi * t / n));
    }
    std::vector<float> f(static_cast<std::size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        std::complex<double> sum;
        for (int t = 0; t < n; ++t)
            sum += x[static_cast<std::size_t>(t)] * std::polar(1.0, -kTwoPi * k * t / n);
        sum *= (k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n;
        f[static_cast<std::size_t>(2 * k)] = static_cast<float>(sum.real());
        f[static_cast<std::size_t>(2 * k + 1)] =
            (k == 0 || k == n / 2) ? 0.0f : static_cast<float>(sum.imag());
    }
    return f;
}

// One frame in a fixture with a constant pitch; returns the frame sent.
std::vector<float> shiftOnce(const std::vector<float>& frame, float pitch, int mode) {
    host::PartFixture f(kPluginPath, "KWZ_PitchShift");
    std::fill(f.audio("pitchIn").begin(), f.audio("pitchIn").end(), pitch);
    f.setInt("shiftMode", mode, 0);
    f.setFloats("frameIn", frame, 13);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty())
        return {};
    EXPECT_EQ(sent[0].time, 13);
    return sent[0].asFloats();
}

struct WholeShiftRow {
    std::string name;
    float pitch;
    int shiftBins; // every bin moves exactly this far
};

class WholeBinShift : public testing::TestWithParam<WholeShiftRow> {};

TEST_P(WholeBinShift, MovesTheRegionByTheWholePartOfTheShift) {
    const WholeShiftRow& row = GetParam();
    const auto in = binsOf(onBinPeak(kBins, kPeakBin));
    const auto out = binsOf(shiftOnce(onBinPeak(kBins, kPeakBin), row.pitch, 0));
    ASSERT_EQ(out.size(), in.size());
    for (int k = 0; k < kBins; ++k) {
        SCOPED_TRACE("bin " + std::to_string(k));
        const int source = k - row.shiftBins;
        const ComplexBin want =
            source >= 0 && source < kBins ? in[static_cast<std::size_t>(source)] : ComplexBin{};
        EXPECT_EQ(out[static_cast<std::size_t>(k)].re, want.re);
        EXPECT_EQ(out[static_cast<std::size_t>(k)].im, want.im);
    }
}

// The peak sits at bin 10 exactly, so the shift is (ratio - 1) * 10 bins, truncated.
INSTANTIATE_TEST_SUITE_P(
    KWZ_PitchShift, WholeBinShift,
    testing::Values(WholeShiftRow{"ZeroVoltsKeepsTheFrame", 0.0f, 0},
                    WholeShiftRow{"NaNPitchKeepsTheFrame", kNaN, 0},
                    WholeShiftRow{"TwoPointSevenBinsMoveTwo", pitchForRatio(1.27), 2},
                    WholeShiftRow{"ThreeVoltsClampToFourTimes", 0.3f, 30},
                    WholeShiftRow{"MinusSevenAndAHalfTruncateToSeven", -0.25f, -7}),
    test_frames::RowName{});

TEST(KWZ_PitchShift, FractionalModeMovesThePeakByTheWholeShift) {
    const auto out = shiftOnce(onBinPeak(kBins, kPeakBin), pitchForRatio(1.27), 1);
    const auto bins = binsOf(out);
    const spectral::PeakEstimate peak = spectral::estimatePeak(bins, 13, true);
    // The ratio comes from the fast exponential (1e-4), the interpolator is exact to about 1e-3
    // bin.
    EXPECT_NEAR(peak.position, 12.7f, 0.005f);
    EXPECT_NEAR(peak.amplitude, 1.0f, 0.01f);
}

TEST(KWZ_PitchShift, AtZeroVoltsCopiesEveryRegionAndZeroesBelowTheFirst) {
    const auto frame = hannFrame(256, {{0.5, 20.3, 0.4}, {0.25, 45.6, -1.1}, {0.1, 80.0, 2.0}});
    const auto in = binsOf(frame);
    spectral::PeakRegions regions;
    ASSERT_EQ(spectral::pickPeaks(in, regions), 3);
    const int firstRegion = regions.regionStarts[0];
    const auto out = binsOf(shiftOnce(frame, 0.0f, 1));
    ASSERT_EQ(out.size(), in.size());
    for (int k = 0; k < kBins; ++k) {
        SCOPED_TRACE("bin " + std::to_string(k));
        const auto ku = static_cast<std::size_t>(k);
        const ComplexBin want = k >= firstRegion ? in[ku] : ComplexBin{};
        EXPECT_EQ(out[ku].re, want.re);
        EXPECT_EQ(out[ku].im, want.im);
    }
}

TEST(KWZ_PitchShift, SendsAnAllZeroFrameForNoPeakOrAPeakShiftedPastTheTop) {
    const std::vector<std::pair<const char*, std::vector<float>>> frames{
        {"no peak", std::vector<float>(2 * kBins, 0.0f)},
        {"peak at 100 times four", onBinPeak(kBins, 100)},
    };
    for (const auto& [name, frame] : frames) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            const auto out = shiftOnce(frame, 0.2f, mode);
            EXPECT_EQ(out, std::vector<float>(2 * kBins, 0.0f));
        }
    }
}

TEST(KWZ_PitchShift, TakesAnyFrameContentWithoutFault) {
    for (const float v : {kNaN, kInf, -kInf, 3e38f, 1e-45f}) {
        SCOPED_TRACE(v);
        auto frame = onBinPeak(kBins, 40);
        for (std::size_t i = 60; i < frame.size(); i += 7)
            frame[i] = v;
        for (const float pitch : {0.1f, -0.1f})
            EXPECT_EQ(shiftOnce(frame, pitch, 1).size(), frame.size());
    }
}

// Frames whose bins reach the float range, where regions moved onto one another, running phases
// and the interpolator's taps carry sums and products past it.
struct HugeFrameRow {
    std::string name;
    std::vector<float> frame;
};

// Each float the largest or a tiny one as a linear congruential sequence picks them, so that peaks
// stand at irregular places all through the frame.
std::vector<float> largestAndTinyFloats(int bins) {
    std::vector<float> f(static_cast<std::size_t>(2 * bins));
    std::uint32_t state = 1;
    for (float& v : f) {
        state = state * 1664525u + 1013904223u;
        v = (state >> 31) != 0 ? kLargest : -1e-40f;
    }
    return f;
}

class HugeFrames : public testing::TestWithParam<HugeFrameRow> {};

TEST_P(HugeFrames, GiveFiniteFramesAtEveryTransposition) {
    for (const float pitch : {0.2f, 0.1f, 0.03f, -0.05f, -0.1f, -0.2f}) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE("pitch " + std::to_string(pitch) + " mode " + std::to_string(mode));
            host::PartFixture f(kPluginPath, "KWZ_PitchShift");
            std::fill(f.audio("pitchIn").begin(), f.audio("pitchIn").end(), pitch);
            f.setInt("shiftMode", mode, 0);
            // Frames a quarter of the transform apart, so that the phases run on.
            for (int i = 0; i < 6; ++i) {
                f.setFloats("frameIn", GetParam().frame, 0);
                f.runBlock(64);
            }
            const auto sent = f.sentOn("frameOut");
            ASSERT_EQ(sent.size(), 6u);
            for (std::size_t i = 0; i < sent.size(); ++i)
                EXPECT_TRUE(std::ranges::all_of(sent[i].asFloats(),
                                                [](float v) { return std::isfinite(v); }))
                    << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KWZ_PitchShift, HugeFrames,
    testing::Values(HugeFrameRow{"LargestAndTinyFloats", largestAndTinyFloats(kBins)},
                    HugeFrameRow{"LargestAndTinyFloatsOf1024Points", largestAndTinyFloats(513)}),
    test_frames::RowName{});

TEST(KWZ_PitchShift, IgnoresInvalidFramesAndSendsValidOnesWithoutAllocating) {
    host::PartFixture f(kPluginPath, "KWZ_PitchShift");
    f.setFloats("frameIn", onBinPeak(kBins, kPeakBin), 5);
    f.runBlock(64);
    f.setFloats("frameIn", std::vector<float>(2 * 65, 1.0f), 6); // N = 128
    f.runBlock(64);
    f.set("frameIn", host::Bytes(1036, std::byte{0}), 7); // not a multiple of 8
    f.runBlock(64);
    f.setFloats("frameIn", onBinPeak(kBins, kPeakBin), 8);
    f.runBlock(64);
    // The input pin took new storage for the invalid sizes; from here on nothing is allocated.
    f.setFloats("frameIn", onBinPeak(kBins, kPeakBin), 9);
    f.audio("pitchIn")[9] = 0.05f;
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].time, 5);
    EXPECT_EQ(sent[1].time, 3 * 64 + 8);
    EXPECT_EQ(sent[2].time, 4 * 64 + 9);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

// Running phases. A peak at bin 10 shifted by 1.5 bins moves one whole bin and its phase must
// advance by 1 bin / overlap cycles per frame: output bin 11 is input bin 10 times the phasor.
enum class Kind { Peak, LargePeak, Zero, Invalid, LoudPeakUnderAPile };

// The peak at kLoudLevel, and the top bins near the float range in one region, which the shift
// moves past Nyquist and folds back onto its own bins, where they add past the float range.
constexpr float kLoudLevel = 0x1p60f;

std::vector<float> loudPeakUnderAPile() {
    auto f = onBinPeak(kBins, kPeakBin);
    for (float& v : f)
        v *= kLoudLevel;
    for (int k = 100; k < kBins; ++k)
        f[static_cast<std::size_t>(2 * k)] = k == 110 ? kLargest : 0.75f * kLargest;
    return f;
}

struct Arrival {
    int gapBefore; // samples since the previous arrival
    Kind kind;
};

struct PhaseRow {
    std::string name;
    std::vector<Arrival> arrivals;
    std::vector<std::complex<float>> factors; // one per peak frame sent
};

class RunningPhase : public testing::TestWithParam<PhaseRow> {};

TEST_P(RunningPhase, AdvancesByTheShiftOverTheMeasuredOverlap) {
    const PhaseRow& row = GetParam();
    host::PartFixture f(kPluginPath, "KWZ_PitchShift");
    std::fill(f.audio("pitchIn").begin(), f.audio("pitchIn").end(), pitchForRatio(1.15));
    f.runBlock(100);
    std::vector<std::pair<std::size_t, float>> peakSends; // where in the sent list, at what level
    for (const Arrival& a : row.arrivals) {
        if (a.gapBefore > 0)
            f.runBlock(a.gapBefore);
        switch (a.kind) {
        case Kind::Peak:
            f.setFloats("frameIn", onBinPeak(kBins, kPeakBin), 0);
            break;
        case Kind::LargePeak:
            f.setFloats("frameIn", onBinPeak(257, kPeakBin), 0);
            break;
        case Kind::Zero:
            f.setFloats("frameIn", std::vector<float>(2 * kBins, 0.0f), 0);
            break;
        case Kind::Invalid:
            f.setFloats("frameIn", std::vector<float>(2 * 65, 1.0f), 0);
            break;
        case Kind::LoudPeakUnderAPile:
            f.setFloats("frameIn", loudPeakUnderAPile(), 0);
            break;
        }
        if (a.kind != Kind::Zero && a.kind != Kind::Invalid)
            peakSends.emplace_back(f.sentOn("frameOut").size(),
                                   a.kind == Kind::LoudPeakUnderAPile ? kLoudLevel : 1.0f);
    }
    f.runBlock(1);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(peakSends.size(), row.factors.size());
    for (std::size_t i = 0; i < peakSends.size(); ++i) {
        SCOPED_TRACE("peak frame " + std::to_string(i));
        const auto [index, level] = peakSends[i];
        ASSERT_LT(index, sent.size());
        const auto floats = sent[index].asFloats();
        EXPECT_TRUE(std::ranges::all_of(floats, [](float v) { return std::isfinite(v); }));
        const auto out = binsOf(floats);
        // Table phasors are exact to single precision rounding; the level is a power of two.
        EXPECT_NEAR(out[kPeakBin + 1].re / level, row.factors[i].real(), 1e-6f);
        EXPECT_NEAR(out[kPeakBin + 1].im / level, row.factors[i].imag(), 1e-6f);
    }
}

const std::complex<float> kOne{1.0f, 0.0f};
const std::complex<float> kI{0.0f, 1.0f};

INSTANTIATE_TEST_SUITE_P(
    KWZ_PitchShift, RunningPhase,
    testing::Values(
        PhaseRow{"OverlapFourQuarterTurns",
                 {{0, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak}},
                 {kOne, kI, -kOne, -kI, kOne}},
        PhaseRow{"OverlapTwoHalfTurns",
                 {{0, Kind::Peak}, {128, Kind::Peak}, {128, Kind::Peak}, {128, Kind::Peak}},
                 {kOne, -kOne, kOne, -kOne}},
        PhaseRow{"AGapOfNoValidOverlapStartsAgain",
                 {{0, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak},
                  {85, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak}},
                 {kOne, kI, -kOne, kOne, kI, -kOne}},
        PhaseRow{"AChangedOverlapStartsAgain",
                 {{0, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::Peak},
                  {128, Kind::Peak},
                  {128, Kind::Peak}},
                 {kOne, kI, -kOne, kOne, -kOne}},
        PhaseRow{"AFrameThatOverflowsAdvancesThePhasesOnce",
                 {{0, Kind::Peak},
                  {64, Kind::LoudPeakUnderAPile},
                  {64, Kind::LoudPeakUnderAPile},
                  {64, Kind::Peak},
                  {64, Kind::Peak}},
                 {kOne, kI, -kOne, -kI, kOne}},
        PhaseRow{"InvalidFramesDoNotInterruptTheCount",
                 {{0, Kind::Peak}, {32, Kind::Invalid}, {32, Kind::Peak}, {64, Kind::Peak}},
                 {kOne, kI, -kOne}},
        PhaseRow{"AFrameWithoutPeaksClearsThePhases",
                 {{0, Kind::Peak}, {64, Kind::Peak}, {64, Kind::Zero}, {64, Kind::Peak}},
                 {kOne, kI, kOne}},
        PhaseRow{"ANewSizeStartsAgain",
                 {{0, Kind::Peak},
                  {64, Kind::Peak},
                  {64, Kind::LargePeak},
                  {128, Kind::LargePeak},
                  {128, Kind::LargePeak}},
                 {kOne, kI, kOne, kI, -kOne}}),
    test_frames::RowName{});

struct Tone {
    double frequencyHz;
    double amplitude;
};

// The strongest sinusoid within 2% of guessHz in a Hann-weighted stretch of the signal, from a
// double-precision DFT evaluated on a 1 Hz grid (the main lobe is 5.9 Hz wide here) and refined by
// golden-section search.
Tone measureTone(const std::vector<float>& x, std::size_t first, std::size_t length, double rate,
                 double guessHz) {
    const auto level = [&](double hz) {
        std::complex<double> sum;
        const double w = kTwoPi * hz / rate;
        for (std::size_t t = 0; t < length; ++t) {
            const double hann =
                0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(t) / static_cast<double>(length));
            sum += hann * static_cast<double>(x[first + t]) *
                   std::polar(1.0, -w * static_cast<double>(t));
        }
        return std::abs(sum);
    };
    double best = guessHz;
    for (double hz = guessHz * 0.98; hz <= guessHz * 1.02; hz += 1.0)
        if (level(hz) > level(best))
            best = hz;
    double lo = best - 1.0, hi = best + 1.0;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    while (hi - lo > 1e-4) {
        const double a = hi - golden * (hi - lo);
        const double b = lo + golden * (hi - lo);
        if (level(a) > level(b))
            hi = b;
        else
            lo = a;
    }
    const double hz = 0.5 * (lo + hi);
    // The Hann weights sum to length / 2, and a cosine's DFT holds half its amplitude.
    return {hz, 4.0 * level(hz) / static_cast<double>(length)};
}

double cents(double measured, double expected) {
    return 1200.0 * std::log2(measured / expected);
}

TEST(KWZ_PitchShift, ASteadySineComesOutAFifthUpThroughAnalysisAndResynthesis) {
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    host::Catalogue catalogue;
    ASSERT_TRUE(catalogue.load(host::Catalogue::defaultFolder(), error)) << error;
    host::Patch patch = host::loadPatch(std::string(kSourceDir) + "/examples/pitch_shift.json");
    ASSERT_EQ(patch.inputs.size(), 1u);
    constexpr double kRate = 48000.0;
    for (const double inputHz : {220.0, 441.7, 1234.5}) {
        SCOPED_TRACE(inputHz);
        patch.inputs[0].signal = {{"signal", "sine"}, {"frequency", inputHz}, {"seconds", 1.5}};
        host::Engine engine(*library, catalogue);
        host::EngineSettings settings;
        settings.sampleRate = kRate;
        engine.build(patch, settings);
        engine.run();
        const std::vector<float>& out = engine.output("out")[0];
        // Past the first frames (whose phases start unmeasured); the patch drops the frame delay.
        constexpr std::size_t kSettle = 4 * 4096;
        constexpr std::size_t kLength = 32768;
        ASSERT_GE(out.size(), kSettle + kLength);
        const double expected = inputHz * std::exp2(7.0 / 12.0);
        const Tone tone = measureTone(out, kSettle, kLength, kRate, expected);
        // The fast exponential's ratio is within 0.2 cent, the peak positions within a few
        // thousandths of a bin (0.1 Hz at 660 Hz, 0.3 cent): 1 cent leaves room for both and
        // catches a wrong phase step, which would miss by a multiple of a quarter of a bin
        // (2.9 Hz, 7.6 cents at 660 Hz).
        EXPECT_NEAR(cents(tone.frequencyHz, expected), 0.0, 1.0)
            << "measured " << tone.frequencyHz << " Hz";
        // The input's amplitude is 0.5 (1%: the chain alone keeps it to 1e-6); phases that did not
        // run on would cancel between frames.
        EXPECT_NEAR(tone.amplitude, 0.5, 0.005);
    }
}

} // namespace
