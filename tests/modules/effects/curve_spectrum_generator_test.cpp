// The curve spectrum generator: its hop grid, the frames drawn from its magnitude and phase
// curves, and what it does before it has a size and an overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spectral/curves/scales.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_frames::binsOf;
using test_frames::ComplexBin;

constexpr float kSampleRate = 48000.0f;
// Table phasors are interpolated between points of a 16384-point circle: within 1e-6 of exact.
constexpr float kPhasorTolerance = 1e-6f;

using test_frames::grid;
using test_frames::timesOf;

float fl(int k) {
    return static_cast<float>(k);
}

struct Generator {
    host::PartFixture f{kPluginPath, "KWZ_SpecGen"};
    // N = 256 (129 bins), overlap 2: a frame every 128 samples from the first sample.
    explicit Generator(int sizeCode = 0, int overlapCode = 0) {
        f.setInt("sizeCode", sizeCode);
        f.setInt("overlapCode", overlapCode);
    }
    // Runs one sample so that exactly the frame at the grid's start is sent, and returns it.
    std::vector<ComplexBin> frameNow() {
        const std::size_t before = f.sentOn("frameOut").size();
        f.runBlock(1);
        const auto sent = f.sentOn("frameOut");
        EXPECT_EQ(sent.size(), before + 1);
        return sent.empty() ? std::vector<ComplexBin>{} : binsOf(sent.back());
    }
};

TEST(SpecGen, SendsAFrameEveryHopFromTheSettingOn) {
    Generator g(3, 1); // N = 2048, overlap 4
    for (int b = 0; b < 8; ++b)
        g.f.runBlock(300);
    const auto sent = g.f.sentOn("frameOut");
    EXPECT_EQ(timesOf(sent), grid(0, 512, 5));
    for (const auto& s : sent)
        EXPECT_EQ(s.bytes.size(), 8200u);
}

TEST(SpecGen, ANewSizeOrOverlapRestartsTheGridAtItsEvent) {
    Generator g(0, 0);
    g.f.runBlock(200);                // frames at 0 and 128
    g.f.setInt("overlapCode", 2, 50); // hop 32 from sample 250
    g.f.runBlock(100);
    g.f.setInt("overlapCode", 2, 10); // unchanged: the grid goes on
    g.f.setInt("sizeCode", 1, 70);    // N = 512, hop 64 from sample 370
    g.f.runBlock(200);
    std::vector<std::int64_t> expected{0, 128, 250, 282};
    expected.push_back(314);
    expected.push_back(346);
    for (std::int64_t t = 370; t < 500; t += 64)
        expected.push_back(t);
    EXPECT_EQ(timesOf(g.f.sentOn("frameOut")), expected);
}

TEST(SpecGen, StoppingSuppressesFramesButKeepsTheGrid) {
    Generator g;
    g.f.runBlock(100);
    g.f.setInt("run", 2, 0);
    g.f.runBlock(300);
    g.f.setInt("run", 1, 0);
    g.f.runBlock(300);
    EXPECT_EQ(timesOf(g.f.sentOn("frameOut")), (std::vector<std::int64_t>{0, 512, 640}));
}

TEST(SpecGen, SendsNothingWithoutBothASizeAndAnOverlap) {
    host::PartFixture f(kPluginPath, "KWZ_SpecGen");
    f.runBlock(1000);
    f.setInt("sizeCode", 2);
    f.runBlock(1000);
    f.setInt("sizeCode", 9);    // not a size: ignored
    f.setInt("overlapCode", 3); // not an overlap: ignored
    f.runBlock(1000);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    f.setInt("overlapCode", 0, 10);
    f.runBlock(600);
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), grid(3010, 512, 2)); // N = 1024 from the size before
}

TEST(SpecGen, AnOverlapBeforeAnySizeSendsNothingUntilTheSize) {
    host::PartFixture f(kPluginPath, "KWZ_SpecGen");
    f.setInt("overlapCode", 1);
    f.runBlock(1000);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    f.setInt("sizeCode", 0, 3);
    f.runBlock(200);
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), grid(1003, 64, 4));
}

TEST(SpecGen, WithoutCurvesTheFramesAreSilent) {
    Generator g;
    for (const ComplexBin& b : g.frameNow())
        ASSERT_TRUE(b.re == 0.0f && b.im == 0.0f);
}

// Expected magnitude and phasor of bin k of a 129-bin frame.
struct SpectrumCase {
    const char* name;
    const char* magnitudeText;
    int magnitudeMode;
    const char* phaseText; // nullptr: the initial phase curve
    bool linearAmplitude;
    bool linearAxis;
    float topHz;
    float gain;
    float (*magnitude)(int k);
    ComplexBin phasor;
    float tolerance;
};

class SpecGenSpectrum : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(SpecGenSpectrum, DrawsTheFrameFromItsCurves) {
    const SpectrumCase c = GetParam();
    Generator g;
    g.f.setText("magnitudeText", c.magnitudeText);
    g.f.setInt("magnitudeMode", c.magnitudeMode);
    if (c.phaseText != nullptr)
        g.f.setText("phaseText", c.phaseText);
    g.f.setBool("linearAmplitude", c.linearAmplitude);
    g.f.setBool("linearAxis", c.linearAxis);
    if (c.topHz != 0.0f)
        g.f.setFloat("topFrequency", c.topHz);
    g.f.setFloat("gain", c.gain);
    const auto frame = g.frameNow();
    ASSERT_EQ(frame.size(), 129u);
    for (int k = 0; k < 129; ++k) {
        const ComplexBin b = frame[static_cast<std::size_t>(k)];
        const float m = c.magnitude(k);
        const float im = (k == 0 || k == 128) ? 0.0f : m * c.phasor.im;
        ASSERT_NEAR(b.re, m * c.phasor.re, c.tolerance) << k;
        ASSERT_NEAR(b.im, im, c.tolerance) << k;
    }
}

float unitMagnitude(int) {
    return 1.0f;
}
float halfMagnitude(int) {
    return 0.5f;
}
float silent(int) {
    return 0.0f;
}
float lastBinOnly(int k) {
    return k == 128 ? 1.0f : 0.0f;
}

// The curve 0.5 v up to the top at a quarter of the rate, its value there above it.
float halfRampToQuarterRate(int k) {
    if (k >= 64)
        return 0.5f;
    return 0.5f * spectral::frequencyToPosition(fl(k) / 128.0f) /
           spectral::frequencyToPosition(0.5f);
}

// The linear axis divides k/M by the top's frequency position (0.875 at a quarter of the rate),
// so the curve y = x ends at 7/8 of Nyquist, not at the top frequency.
float linearAxisRamp(int k) {
    return std::min(fl(k) / 128.0f / 0.875f, 1.0f);
}

constexpr const char* kFlat = "(-5,5)(5,5)";
constexpr const char* kZeroPhase = "(-5,0)(5,0)";
constexpr float kQuarterRate = kSampleRate / 4.0f;
constexpr ComplexBin kNoPhase{1.0f, 0.0f};
constexpr ComplexBin kHalfCycle{-1.0f, 0.0f};
constexpr ComplexBin kThreeQuarters{0.0f, -1.0f};

// The initial phase curve lies at y = 0 everywhere: half a cycle. 0 dB on the level scale is the
// top of the curve at amplitude 1 within the fast conversions' rounding.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecGenSpectrum,
    ::testing::Values(SpectrumCase{"FlatLinearAtInitialPhase", kFlat, 0, nullptr, true, false, 0.0f,
                                   10.0f, unitMagnitude, kHalfCycle, kPhasorTolerance},
                      SpectrumCase{"MiddlePhaseIsZero", kFlat, 0, kZeroPhase, true, false, 0.0f,
                                   10.0f, unitMagnitude, kNoPhase, kPhasorTolerance},
                      SpectrumCase{"QuarterCyclePhase", kFlat, 2, "(-5,-2.5)(5,-2.5)", true, false,
                                   0.0f, 5.0f, halfMagnitude, kThreeQuarters, kPhasorTolerance},
                      SpectrumCase{"PointsOnlyLastBin", "(-5,-5)(5,5)", 3, kZeroPhase, true, false,
                                   0.0f, 10.0f, lastBinOnly, kNoPhase, 0.0f},
                      SpectrumCase{"TopAtQuarterRateRepeatsAboveIt", "(-5,-5)(5,0)", 0, kZeroPhase,
                                   true, false, kQuarterRate, 10.0f, halfRampToQuarterRate,
                                   kNoPhase, 1e-6f},
                      SpectrumCase{"LinearAxisEndsAtTheTopPosition", "(-5,-5)(5,5)", 0, kZeroPhase,
                                   true, true, kQuarterRate, 10.0f, linearAxisRamp, kNoPhase,
                                   1e-6f},
                      SpectrumCase{"LevelScaleZeroDecibels", kFlat, 0, kZeroPhase, false, false,
                                   0.0f, 0.0f, unitMagnitude, kNoPhase, 1e-3f},
                      SpectrumCase{"ModeOutsideTheCurveModesIsSilent", kFlat, 6, kZeroPhase, true,
                                   false, 0.0f, 10.0f, silent, kNoPhase, 0.0f},
                      SpectrumCase{"NegativeLinearGainIsSilent", kFlat, 0, kZeroPhase, true, false,
                                   0.0f, -3.0f, silent, kNoPhase, 0.0f}),
    test_frames::RowName{});

TEST(SpecGen, PointsPastTheLastBinAreDropped) {
    // A top above Nyquist puts x = 1 at twice Nyquist; the point must not be written anywhere.
    for (const bool linearAxis : {false, true}) {
        Generator g;
        g.f.setText("magnitudeText", "(-5,5)(0,4)(5,5)");
        g.f.setInt("magnitudeMode", 3);
        g.f.setText("phaseText", "(-5,0)(5,0)");
        g.f.setBool("linearAmplitude", true);
        g.f.setBool("linearAxis", linearAxis);
        g.f.setFloat("topFrequency", kSampleRate);
        g.f.setFloat("gain", 10.0f);
        const auto frame = g.frameNow();
        ASSERT_EQ(frame.size(), 129u);
        const float top = spectral::frequencyToPosition(2.0f);
        const float middle = linearAxis ? 0.5f * top : spectral::positionToFrequency(0.5f * top);
        const auto middleBin = static_cast<std::size_t>(std::trunc(middle * 128.0f));
        for (std::size_t k = 0; k < frame.size(); ++k) {
            const float expected = k == 0 ? 1.0f : k == middleBin ? 0.9f : 0.0f;
            ASSERT_NEAR(frame[k].re, expected, 1e-6f) << k << " linear " << linearAxis;
        }
    }
}

TEST(SpecGen, AnInvalidCurveKeepsTheFrameUntilSomethingForcesARebuild) {
    Generator g;
    g.f.setText("magnitudeText", "(-5,5)(5,5)");
    g.f.setBool("linearAmplitude", true);
    g.f.setFloat("gain", 10.0f);
    const auto first = g.frameNow();
    g.f.runBlock(127);
    g.f.setText("magnitudeText", "(-5,5)(5,5)x");
    EXPECT_EQ(g.frameNow()[7].re, first[7].re);
    g.f.runBlock(127);
    g.f.setBool("linearAxis", false);
    EXPECT_EQ(g.frameNow()[7].re, 0.0f);
}

TEST(SpecGen, SendsWithoutAllocatingOnceTheSizeIsSet) {
    Generator g(6, 2); // N = 16384, hop 2048
    g.f.setText("magnitudeText", "(-5,1)(0,3)(5,2)");
    g.f.setText("phaseText", "(-5,-5)(5,5)");
    g.f.setInt("magnitudeMode", 2);
    g.f.runBlock(4096);
    for (int i = 0; i < 4; ++i) {
        g.f.setFloat("gain", -6.0f * fl(i));
        g.f.runBlock(4096);
        EXPECT_EQ(g.f.partAllocationsInLastBlock(), 0u);
    }
    EXPECT_EQ(g.f.sentOn("frameOut").size(), 10u);
    EXPECT_TRUE(g.f.sleepRequests().empty());
}

} // namespace
