// The generators' hop grids (where they start and when they restart), their frames while running
// and stopped, the harmonic series over a pitch read at each frame, the noise sequence carried
// from frame to frame, and the peak list's running phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "spectral/curves/curve.h"
#include "spectral/curves/scales.h"
#include "spectral/curves/spectrum_generators.h"
#include "spectral/framing/framing_windows.h"
#include "spectral/peaks/peaks.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"
#include "spectral/transforms/fft.h"
#include "support/block_runs.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using block_runs::runFor;
using spectral::ComplexBin;
using test_frames::timesOf;

struct GeneratorPins {
    std::string name;
    bool restartsOnRepeat; // a repeated size or overlap value restarts the grid
    const char* pitchIn;   // null without one
};

const GeneratorPins kHarmSpecGen{"KWZ_HarmSpecGen", true, "pitchIn"};
const GeneratorPins kRndGen{"KWZ_RndGen", false, nullptr};
const GeneratorPins kSpecGenPks{"KWZ_SpecGenPks", true, "pitchIn"};

struct GridRow {
    GeneratorPins pins;
    int block;
    std::string name;
};

class HopGrid : public testing::TestWithParam<GridRow> {};

// N = 1024 and overlap 4 from sample 10: a frame every 256 samples from there. At 700 the same
// overlap again, at 1200 N = 512 (hop 128), at 1500 codes outside their ranges, which are ignored.
TEST_P(HopGrid, StartsAtTheUpdateAndRestartsAsTheModuleSays) {
    const GeneratorPins& pins = GetParam().pins;
    host::PartFixture f(kPluginPath, pins.name);
    f.setInt("sizeCode", 2, 10);
    f.setInt("overlapCode", 1, 10);
    f.setInt("overlapCode", 1, 700);
    f.setInt("sizeCode", 1, 1200);
    f.setInt("sizeCode", 9, 1500);
    f.setInt("overlapCode", -1, 1500);
    runFor(f, 1800, GetParam().block);
    std::vector<std::int64_t> want{10, 266, 522};
    for (std::int64_t t : pins.restartsOnRepeat ? std::vector<std::int64_t>{700, 956}
                                                : std::vector<std::int64_t>{778, 1034})
        want.push_back(t);
    for (std::int64_t t = 1200; t < 1800; t += 128)
        want.push_back(t);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(timesOf(sent), want);
    for (const auto& s : sent)
        EXPECT_EQ(s.bytes.size(), s.time < 1200 ? 513u * 8u : 257u * 8u) << s.time;
}

INSTANTIATE_TEST_SUITE_P(Generators, HopGrid,
                         testing::Values(GridRow{kHarmSpecGen, 64, "HarmSpecGen"},
                                         GridRow{kHarmSpecGen, 1800, "HarmSpecGenOneBlock"},
                                         GridRow{kRndGen, 17, "RndGen"},
                                         GridRow{kRndGen, 1800, "RndGenOneBlock"},
                                         GridRow{kSpecGenPks, 64, "SpecGenPks"},
                                         GridRow{kSpecGenPks, 1000, "SpecGenPksLongBlocks"}),
                         test_frames::RowName{});

// Over tens of thousands of samples the grid keeps its spacing: hop 2048 from sample 10, then
// hop 8192 from 30001, a sample off the old grid, where the new overlap restarts it.
TEST_P(HopGrid, KeepsItsSpacingOverLongRuns) {
    const GeneratorPins& pins = GetParam().pins;
    host::PartFixture f(kPluginPath, pins.name);
    f.setInt("sizeCode", 6, 10);
    f.setInt("overlapCode", 2, 10);
    f.setInt("overlapCode", 0, 30001);
    runFor(f, 70000, GetParam().block);
    std::vector<std::int64_t> want;
    for (std::int64_t t = 10; t < 30001; t += 2048)
        want.push_back(t);
    for (std::int64_t t = 30001; t < 70000; t += 8192)
        want.push_back(t);
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), want);
}

// Once a frame of the size has been sent, building and sending frames allocates nothing.
TEST_P(HopGrid, SendsFramesWithoutAllocating) {
    const GeneratorPins& pins = GetParam().pins;
    host::PartFixture f(kPluginPath, pins.name);
    f.setInt("sizeCode", 0, 0);
    f.setInt("overlapCode", 2, 0);
    if (pins.name == kSpecGenPks.name)
        f.setText("peakText", "(-5,-5)(1,5)(5,-5)", 0);
    if (pins.name == kRndGen.name)
        f.setFloat("levelIn", 1.0f, 0);
    runFor(f, 200, 100, pins.pitchIn, [](std::int64_t) { return 3.0f; });
    runFor(f, 100, 100, pins.pitchIn, [](std::int64_t) { return 3.0f; });
    EXPECT_EQ(f.sentOn("frameOut").size(), 10u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

class NoTransformLength : public testing::TestWithParam<GeneratorPins> {};

// Without a length no frame is built or sent: an overlap alone, with size codes outside the range.
TEST_P(NoTransformLength, SendsNothing) {
    const GeneratorPins& pins = GetParam();
    host::PartFixture f(kPluginPath, pins.name);
    f.setInt("overlapCode", 2, 5);
    f.setInt("sizeCode", 7, 5);
    f.setInt("sizeCode", -2, 9);
    runFor(f, 1000, 64);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

INSTANTIATE_TEST_SUITE_P(Generators, NoTransformLength,
                         testing::Values(kHarmSpecGen, kRndGen, kSpecGenPks),
                         [](const testing::TestParamInfo<GeneratorPins>& row) {
                             return row.param.name.substr(4);
                         });

struct SizeFirstRow {
    GeneratorPins pins;
    std::vector<std::int64_t> frames;
    std::string name;
};

class SizeBeforeOverlap : public testing::TestWithParam<SizeFirstRow> {};

// N = 256 at 5 with an overlap code outside the range, N = 512 at 600, overlap 2 at 800 (hop 256).
// Without an overlap there is no hop: the noise generator sends one frame at the first sample of
// the grid each size restarts, the others none; from the overlap on, all follow the hop.
TEST_P(SizeBeforeOverlap, SendsWhatTheModuleSays) {
    host::PartFixture f(kPluginPath, GetParam().pins.name);
    f.setInt("sizeCode", 0, 5);
    f.setInt("overlapCode", 3, 5);
    f.setInt("sizeCode", 1, 600);
    f.setInt("overlapCode", 0, 800);
    runFor(f, 1200, 64);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(timesOf(sent), GetParam().frames);
    for (const auto& s : sent)
        EXPECT_EQ(s.bytes.size(), s.time < 600 ? 129u * 8u : 257u * 8u) << s.time;
}

INSTANTIATE_TEST_SUITE_P(Generators, SizeBeforeOverlap,
                         testing::Values(SizeFirstRow{kHarmSpecGen, {800, 1056}, "HarmSpecGen"},
                                         SizeFirstRow{kRndGen, {5, 600, 800, 1056}, "RndGen"},
                                         SizeFirstRow{kSpecGenPks, {800, 1056}, "SpecGenPks"}),
                         test_frames::RowName{});

void startHarmonics(host::PartFixture& f, int spacingMode, float spacing) {
    f.setFloat("amplitudeIn", 1.0f, 0);
    f.setInt("spacingMode", spacingMode, 0);
    f.setFloat("spacingIn", spacing, 0);
    f.setInt("sizeCode", 2, 0);
    f.setInt("overlapCode", 1, 0);
}

// The frames the series should give from fresh phases, frame after frame.
std::vector<std::vector<float>> harmonicFrames(float fundamentalBins, int count) {
    std::array<float, spectral::kMaxPartials> phases{};
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < count; ++i) {
        std::vector<ComplexBin> bins(513);
        spectral::synthesizeHarmonics({fundamentalBins, 0.1f, 1.0f, false, false}, 0.25f, phases,
                                      bins);
        frames.push_back(test_frames::frameOf(
            513, [&bins](int k) { return bins[static_cast<std::size_t>(k)]; }));
    }
    return frames;
}

float positionNear(const std::vector<float>& frame, int bin) {
    return spectral::estimatePeak(test_frames::binsOf(frame), bin, true).position;
}

// 440 Hz in a 1024-point frame at 48 kHz is 9.3867 bins, in hertz (44.0) or at 5 V per octave
// (0.5); the pitch is read at each frame's own sample, here stepping an octave up at 300.
TEST(KWZ_HarmSpecGen, PlacesThePartialsOverThePitchReadAtEachFrame) {
    for (int unit : {0, 1}) {
        host::PartFixture f(kPluginPath, "KWZ_HarmSpecGen");
        startHarmonics(f, 0, 1.0f);
        f.setInt("pitchUnit", unit, 0);
        const float a440 = unit == 0 ? 44.0f : 0.5f;
        const float a880 = unit == 0 ? 88.0f : 0.6f;
        runFor(f, 1000, 1000, "pitchIn", [=](std::int64_t t) { return t < 300 ? a440 : a880; });
        const auto frames = test_frames::framesSent(f, "frameOut");
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_NEAR(positionNear(frames[0], 9), 9.3867f, 1e-3f) << unit;
        EXPECT_NEAR(positionNear(frames[0], 19), 18.7733f, 1e-3f) << unit;
        EXPECT_NEAR(positionNear(frames[2], 19), 18.7733f, 1e-3f) << unit;
        const auto steady = harmonicFrames(1024.0f * 440.0f / 48000.0f, 2);
        EXPECT_EQ(frames[0], steady[0]) << unit;
        EXPECT_EQ(frames[1], steady[1]) << unit;
    }
}

// Stopped, the grid runs on and the phases stand still: the first frame after switching on comes
// at the next grid point and carries what the next frame would have carried.
TEST(KWZ_HarmSpecGen, StoppingKeepsTheGridAndFreezesThePhases) {
    host::PartFixture f(kPluginPath, "KWZ_HarmSpecGen");
    startHarmonics(f, 0, 1.0f);
    f.setInt("runIn", 0, 300);
    f.setInt("runIn", 1, 800);
    runFor(f, 1100, 64, "pitchIn", [](std::int64_t) { return 44.0f; });
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(timesOf(sent), (std::vector<std::int64_t>{0, 256, 1024}));
    const auto steady = harmonicFrames(1024.0f * 440.0f / 48000.0f, 3);
    EXPECT_EQ(sent[2].asFloats(), steady[2]);
}

// Spacing modes other than 0 and 1 are geometric, under the same test of the factor: 0.5 and 0
// give no partials at all (rather than negative positions or a division by 0); 2 doubles.
TEST(KWZ_HarmSpecGen, OtherSpacingModesAreGeometricWithItsTest) {
    for (float spacing : {0.5f, 0.0f, -1.0f, 2.0f}) {
        host::PartFixture f(kPluginPath, "KWZ_HarmSpecGen");
        startHarmonics(f, 7, spacing);
        f.setBool("rollOffIn", true, 0); // roll-off, which divides by the factor
        runFor(f, 100, 64, "pitchIn", [](std::int64_t) { return 44.0f; });
        const auto frames = test_frames::framesSent(f, "frameOut");
        ASSERT_EQ(frames.size(), 1u);
        const bool silent =
            std::all_of(frames[0].begin(), frames[0].end(), [](float x) { return x == 0.0f; });
        EXPECT_EQ(silent, spacing <= 1.0f) << spacing;
        if (!silent) {
            EXPECT_NEAR(positionNear(frames[0], 38), 4.0f * 9.3867f, 1e-3f);
        }
    }
}

constexpr int kNoiseN = 256;
constexpr int kNoiseHop = 128;

std::vector<std::vector<float>> noiseRun(int block, int stopAt = -1, int resumeAt = -1) {
    host::PartFixture f(kPluginPath, "KWZ_RndGen");
    f.setInt("seedIn", 1, 0);
    f.setFloat("levelIn", 1.0f, 0);
    f.setInt("sizeCode", 0, 0);
    f.setInt("overlapCode", 0, 0);
    if (stopAt >= 0) {
        f.setInt("runIn", 0, stopAt);
        f.setInt("runIn", 1, resumeAt);
    }
    runFor(f, 1000, block);
    return test_frames::framesSent(f, "frameOut");
}

// Each frame's time signal, transformed back, is the window times a stretch of one noise sequence
// starting a hop after the previous frame's: x1[j] w[j + hop] = x0[j + hop] w[j]. The transforms
// round to about 1e-7 of the 0.1 amplitude.
TEST(KWZ_RndGen, FramesAreWindowsOfOneNoiseSequenceAHopApart) {
    const auto frames = noiseRun(64);
    ASSERT_EQ(frames.size(), 8u); // 0, 128, ... 896
    std::vector<float> window(kNoiseN);
    spectral::fillPeriodicHann(window);
    std::vector<std::vector<float>> signals;
    for (auto frame : frames) {
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kNoiseN + 2));
        spectral::realFftInverse(frame.data(), kNoiseN);
        signals.push_back(frame);
    }
    for (std::size_t m = 0; m + 1 < signals.size(); ++m)
        for (int j = 0; j < kNoiseN - kNoiseHop; ++j) {
            const auto ju = static_cast<std::size_t>(j);
            ASSERT_NEAR(signals[m + 1][ju] * window[ju + kNoiseHop],
                        signals[m][ju + kNoiseHop] * window[ju], 1e-6)
                << "frame " << m << " sample " << j;
            ASSERT_LE(std::fabs(signals[m][ju]), 0.1f * window[ju] + 1e-6f);
        }
    EXPECT_EQ(noiseRun(17), frames);
}

// Stopped, the noise does not advance: after switching on, the frames go on where they stopped.
TEST(KWZ_RndGen, StoppingResumesTheSequenceWhereItStopped) {
    const auto frames = noiseRun(64);
    const auto resumed = noiseRun(64, 200, 600);
    ASSERT_EQ(resumed.size(), 5u); // 0, 128, then 640, 768, 896
    for (std::size_t m = 0; m < resumed.size(); ++m)
        EXPECT_EQ(resumed[m], frames[m]) << m;
}

// The point (x, y) of a peak text, mapped onto 0..1 as the module maps it.
spectral::CurvePoint pointOf(const std::wstring& text, int index) {
    spectral::CurvePoints list;
    EXPECT_GT(spectral::parseCurvePoints(text, 0.0f, 1.0f, 0.0f, 1.0f, list.points), index);
    return list.points[static_cast<std::size_t>(index)];
}

// Text x 1 is 0.6 on the whole axis: 2^(8 (0.6 - 1)) of Nyquist, 55.7 bins of 513, turning a
// fraction of a cycle per hop, so the phases show.
float listPosition(float ratio) {
    const float x = pointOf(L"(-5,-5)(1,5)(5,-5)", 1).x;
    return spectral::positionToFrequency(x) * 512.0f * ratio;
}

float levelOf(const std::wstring& text) {
    return pointOf(text, 1).y;
}

std::vector<float> listFrame(float position, float level, float phase) {
    std::vector<ComplexBin> bins(513);
    spectral::addSinusoid(bins, position, spectral::KernelCentre::Below,
                          spectral::positionToLevel(level), phase, 33);
    bins.front().im = 0.0f;
    bins.back().im = 0.0f;
    return test_frames::frameOf(513, [&bins](int k) { return bins[static_cast<std::size_t>(k)]; });
}

// Frames at 0, 256, ...: the list's phases run on through a new text with as many points (a level
// change), restart with a text of another count or an overlap update, and follow the pitch.
TEST(KWZ_SpecGenPks, PhasesRunThroughEditsAndRestartOnANewCountOrOverlap) {
    host::PartFixture f(kPluginPath, "KWZ_SpecGenPks");
    f.setText("peakText", "(-5,-5)(1,5)(5,-5)", 0);
    f.setInt("sizeCode", 2, 0);
    f.setInt("overlapCode", 1, 0);
    f.setText("peakText", "(-5,-5)(1,3)(5,-5)", 300);       // same count: phases run on
    f.setText("peakText", "(-5,-5)(1,3)(2,-5)(5,-5)", 600); // another count: restart
    f.setInt("overlapCode", 1, 1000);                       // restart, grid and phases
    runFor(f, 1300, 64, "pitchIn", [](std::int64_t t) { return t < 1000 ? 0.0f : 0.1f; });
    const auto frames = test_frames::framesSent(f, "frameOut");
    ASSERT_EQ(timesOf(f.sentOn("frameOut")),
              (std::vector<std::int64_t>{0, 256, 512, 768, 1000, 1256}));
    const float e = listPosition(1.0f);
    const float step = spectral::wrapCycles(e / 4.0f);
    const float twoSteps = spectral::wrapCycles(step + e / 4.0f);
    const float loud = levelOf(L"(-5,-5)(1,5)(5,-5)");
    const float quieter = levelOf(L"(-5,-5)(1,3)(5,-5)");
    EXPECT_EQ(frames[0], listFrame(e, loud, 0.0f));
    EXPECT_EQ(frames[1], listFrame(e, loud, step));
    EXPECT_EQ(frames[2], listFrame(e, quieter, twoSteps));
    EXPECT_EQ(frames[3], listFrame(e, quieter, 0.0f));
    EXPECT_EQ(frames[4], listFrame(listPosition(2.0f), quieter, 0.0f));
}

// The same text an octave up, and so far up that the peak lies past the top: skipped, while the
// frames still come on the grid.
TEST(KWZ_SpecGenPks, TransposedPeaksPastTheTopAreSkipped) {
    host::PartFixture f(kPluginPath, "KWZ_SpecGenPks");
    f.setText("peakText", "(-5,-5)(1,5)(5,-5)", 0);
    f.setInt("sizeCode", 2, 0);
    f.setInt("overlapCode", 1, 0);
    runFor(f, 600, 64, "pitchIn", [](std::int64_t t) { return t < 200 ? 0.4f : 0.1f; });
    const auto frames = test_frames::framesSent(f, "frameOut");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], std::vector<float>(2 * 513, 0.0f));
    EXPECT_NEAR(positionNear(frames[1], 111), listPosition(2.0f), 1e-3f);
}

} // namespace
