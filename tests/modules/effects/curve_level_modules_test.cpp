// The compression-curve and level-transfer modules, driven through the host core.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spectral/curves/scales.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_frames::binsFor;
using test_frames::binsOf;
using test_frames::ComplexBin;
using test_frames::constantFrame;
using test_frames::frameOf;
using test_frames::kBins;
using test_frames::onlyFrame;

constexpr float kSampleRate = 48000.0f;

// Gain frames carry a real gain in each bin's re slot, and each bin's im is checked to be exactly
// 0 as it is unpacked. The check uses EXPECT, so a module that writes a phase fails the calling
// test but the gains are still returned.
std::vector<float> gainsOf(const std::vector<ComplexBin>& frame) {
    std::vector<float> gains;
    for (const ComplexBin& b : frame) {
        EXPECT_EQ(b.im, 0.0f);
        gains.push_back(b.re);
    }
    return gains;
}

// One frame through a fresh KWZ_CompCrv with the given threshold curve and amount.
std::vector<float> compressionGains(const std::vector<float>& frame, const std::string& curve,
                                    float amount, int mode = 0, float topHz = 0.0f) {
    // Each call builds a fresh fixture, so no threshold table or smoothing state from an earlier
    // frame carries over. Every setting is made before the frame is handed in.
    host::PartFixture f(kPluginPath, "KWZ_CompCrv");
    f.setText("curveText", curve);
    f.setInt("interpolation", mode);
    f.setFloat("topFrequency", topHz);
    f.setFloat("amount", amount);
    f.setFloats("frameIn", frame);
    // One 16-sample block is enough for the single frame set above. onlyFrame then takes that one
    // frame sent on gainsOut.
    f.runBlock(16);
    return gainsOf(onlyFrame(f, "gainsOut"));
}

TEST(CompCrv, AmountZeroGivesUnitGainsWhateverTheInput) {
    // The bins have nonzero imaginary parts and growing magnitudes. Amount 0 must still give
    // exactly 1 everywhere, since vector equality compares floats exactly.
    const auto frame = frameOf(kBins, [](int k) {
        return ComplexBin{0.3f * static_cast<float>(k), -2.0f};
    });
    EXPECT_EQ(compressionGains(frame, "(-5,-5)(5,-5)", 0.0f), std::vector<float>(kBins, 1.0f));
}

TEST(CompCrv, AmountOneHoldsEveryBinAboveItsThresholdAtTheThresholdAmplitude) {
    // y = 0 maps to the threshold position 0.5 for every bin.
    const float t = spectral::positionToLevel(0.5f);
    // The bins are (0, amplitude), so a magnitude rather than a real part is compressed. Each gain
    // is expected to be t / amplitude, leaving every output magnitude at t. For example, amplitude
    // 4 expects t / 4.
    for (const float amplitude : {0.5f, 1.0f, 4.0f}) {
        const auto gains =
            compressionGains(constantFrame(kBins, {0.0f, amplitude}), "(-5,0)(5,0)", 1.0f);
        ASSERT_EQ(gains.size(), static_cast<std::size_t>(kBins));
        for (const float g : gains)
            ASSERT_FLOAT_EQ(g, t / amplitude) << amplitude;
    }
}

TEST(CompCrv, ABinExactlyAtItsThresholdKeepsGainOneAndTheNextFloatAboveIsCompressed) {
    // Find an amplitude whose level position is exactly the threshold 0.5 of the curve y = 0.
    float a = spectral::positionToLevel(0.5f);
    // This steps one float at a time toward threshold position 0.5: up while levelToPosition is
    // below it, down otherwise. The 100000-step cap keeps the loop finite if the conversion never
    // lands on 0.5 exactly; the assertion below then fails instead of hanging.
    for (int step = 0; step < 100000 && spectral::levelToPosition(a) != 0.5f; ++step)
        a = std::nextafter(a, spectral::levelToPosition(a) < 0.5f ? 1.0f : 0.0f);
    ASSERT_EQ(spectral::levelToPosition(a), 0.5f);
    // Several floats can share position 0.5, so this steps past all of them to the first amplitude
    // whose position is strictly above the threshold.
    float above = a;
    while (spectral::levelToPosition(above) <= 0.5f)
        above = std::nextafter(above, 1.0f);

    // The curve is flat, so bin 7 stands for any bin. Exactly at the threshold the gain must be
    // exactly 1, and one float above must be below 1. This pins the comparison as strictly greater
    // than.
    EXPECT_EQ(compressionGains(constantFrame(kBins, {a, 0.0f}), "(-5,0)(5,0)", 1.0f)[7], 1.0f);
    EXPECT_LT(compressionGains(constantFrame(kBins, {above, 0.0f}), "(-5,0)(5,0)", 1.0f)[7], 1.0f);
}

TEST(CompCrv, OneLoudBinPullsItsNeighboursDownWithAGapShrinkingByNineTenthsPerBin) {
    constexpr int kLoud = 60;
    const auto frame = frameOf(kBins, [](int k) {
        return ComplexBin{k == kLoud ? 1.0f : 0.0f, 0};
    });
    // A single bin of amplitude 1 sits in silence under a flat curve at y = -2 with amount 0.75.
    // Away from bin 60 the gap 1 - gain is expected to shrink by 0.9 per bin on both sides. For
    // example, with loudGap 0.6, bin 62 expects a gap of 0.6 * 0.81 = 0.486.
    const auto gains = compressionGains(frame, "(-5,-2)(5,-2)", 0.75f);
    const float loudGap = 1.0f - gains[kLoud];
    // A gap above 0.5 shows the loud bin really was compressed, so the geometric check below is
    // not comparing near-zero gaps.
    ASSERT_GT(loudGap, 0.5f);
    for (int d = 1; d <= 30; ++d) {
        const float expected = loudGap * std::pow(0.9f, static_cast<float>(d));
        EXPECT_NEAR(1.0f - gains[kLoud + d], expected, 1e-5f) << "above, " << d;
        EXPECT_NEAR(1.0f - gains[kLoud - d], expected, 1e-5f) << "below, " << d;
    }
}

TEST(CompCrv, BinsAboveTheTopFrequencyUseTheThresholdAtTheTop) {
    // The curve y = 0.5 v rises beyond the top; above it the threshold must stay at 0.5.
    const auto frame = frameOf(kBins, [](int k) {
        // Only bins above the middle carry signal, all at amplitude 1. With the top at kSampleRate
        // / 4, those bins lie above the top frequency.
        return ComplexBin{k > kBins / 2 ? 1.0f : 0.0f, 0.0f};
    });
    const auto gains = compressionGains(frame, "(-5,-5)(5,0)", 1.0f, 0, kSampleRate / 4.0f);
    // With amplitude 1 and amount 1, each gain equals the threshold level itself. These bins must
    // all get the level of position 0.5, not the rising curve's higher values.
    for (int k = kBins / 2 + 1; k < kBins; ++k)
        EXPECT_FLOAT_EQ(gains[static_cast<std::size_t>(k)], spectral::positionToLevel(0.5f)) << k;
}

TEST(CompCrv, ModesAboveTwoCountAsBlendedParabolas) {
    const auto frame = frameOf(kBins, [](int k) {
        // Magnitudes from 0 to 0.06 repeat every 7 bins, so the interpolation mode changes the
        // resulting gains.
        return ComplexBin{0.01f * static_cast<float>(k % 7), 0.0f};
    });
    const std::string curve = "(-5,-5)(-3,4)(0,-1)(5,-3)";
    const auto parabolas = compressionGains(frame, curve, 0.8f, 2);
    // Mode 7 must reproduce mode 2 exactly, while mode 0 must differ. That shows the curve has
    // enough shape for the modes to disagree.
    EXPECT_EQ(compressionGains(frame, curve, 0.8f, 7), parabolas);
    EXPECT_NE(compressionGains(frame, curve, 0.8f, 0), parabolas);
}

TEST(CompCrv, StartsWithZeroThresholdsAndHalfRatio) {
    host::PartFixture f(kPluginPath, "KWZ_CompCrv");
    // Bin 3 is silent and every other bin is 0.2. No curve or amount is set, so the defaults
    // apply.
    f.setFloats("frameIn", frameOf(kBins, [](int k) {
                    return ComplexBin{k == 3 ? 0.0f : 0.2f, 0};
                }));
    f.runBlock(8);
    const auto gains = gainsOf(onlyFrame(f, "gainsOut"));
    ASSERT_EQ(gains.size(), static_cast<std::size_t>(kBins));
    // With zero thresholds, every nonzero bin is above its threshold, so a bin far from the silent
    // one gets the half ratio's gain of 0.5.
    EXPECT_FLOAT_EQ(gains[10], 0.5f);
    // The silent bin recovers a tenth of the gap from below, and that rise a tenth from above.
    EXPECT_FLOAT_EQ(gains[3], 0.5f + 0.05f * 0.1f);
}

TEST(CompCrv, ANewFrameSizeRebuildsTheThresholds) {
    const std::string curve = "(-5,-5)(0,3)(5,-4)";
    const int bigBins = binsFor(2048);
    const auto big = frameOf(bigBins, [](int k) {
        return ComplexBin{0.001f * static_cast<float>(k % 50), 0.1f};
    });

    host::PartFixture f(kPluginPath, "KWZ_CompCrv");
    f.setText("curveText", curve);
    f.setFloat("amount", 0.9f);
    // The first frame has the 512-point size; the second, larger frame must make the module
    // rebuild its thresholds.
    f.setFloats("frameIn", frameOf(binsFor(512), [](int) { return ComplexBin{0.1f, 0.0f}; }));
    f.runBlock(8);
    f.setFloats("frameIn", big);
    f.runBlock(8);
    const auto sent = f.sentOn("gainsOut");
    ASSERT_EQ(sent.size(), 2u);
    // 8200 bytes is binsFor(2048) = 1025 bins of two 4-byte floats.
    EXPECT_EQ(sent[1].bytes.size(), 8200u);
    // The gains after the size change must equal those of a fresh module that only ever saw the
    // big frame. So nothing from the 512-point thresholds may survive.
    EXPECT_EQ(gainsOf(binsOf(sent[1])), compressionGains(big, curve, 0.9f));
}

TEST(CompCrv, AnInvalidCurveKeepsTheLastThresholds) {
    const auto frame = frameOf(kBins, [](int k) {
        return ComplexBin{0.002f * static_cast<float>(k), 0.0f};
    });
    host::PartFixture f(kPluginPath, "KWZ_CompCrv");
    f.setText("curveText", "(-5,-5)(5,3)");
    f.setFloat("amount", 1.0f);
    f.setFloats("frameIn", frame);
    f.runBlock(8);
    // This second curve stops at x = 4.9. The same frame is expected to give identical bytes,
    // meaning the first curve's thresholds stay in use.
    f.setText("curveText", "(-5,-5)(4.9,3)");
    f.setFloats("frameIn", frame);
    f.runBlock(8);
    const auto sent = f.sentOn("gainsOut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, sent[1].bytes);
}

TEST(CompCrv, ANaNAmountCompressesNothing) {
    // A NaN amount must behave like amount 0: every gain exactly 1.
    const auto gains = compressionGains(constantFrame(kBins, {1.0f, 0.0f}), "(-5,-5)(5,-5)", kNaN);
    EXPECT_EQ(gains, std::vector<float>(kBins, 1.0f));
}

TEST(CompCrv, AnInfiniteBinGetsTheRatioAsItsGain) {
    // An infinite magnitude at amount 0.25 expects exactly 0.75 in every bin, rather than 0 or
    // NaN.
    const auto gains = compressionGains(constantFrame(kBins, {kInf, 0.0f}), "(-5,0)(5,0)", 0.25f);
    EXPECT_EQ(gains, std::vector<float>(kBins, 0.75f));
}

// ---- KWZ_LevComp ----

std::vector<ComplexBin> levelled(const std::vector<float>& frame, const std::string& curve,
                                 int scale, int mode = 0) {
    // Like compressionGains, but with no amount. The scale integer chooses how curve values are
    // read, and the output is a complex frame rather than gains.
    host::PartFixture f(kPluginPath, "KWZ_LevComp");
    f.setText("curveText", curve);
    f.setInt("interpolation", mode);
    f.setInt("scale", scale);
    f.setFloats("frameIn", frame);
    f.runBlock(16);
    return onlyFrame(f, "frameOut");
}

// Returns the largest bin magnitude, or 0 for an empty or all-zero frame.
float peakOf(const std::vector<ComplexBin>& frame) {
    float peak = 0.0f;
    for (const ComplexBin& b : frame)
        peak = std::max(peak, std::sqrt(b.re * b.re + b.im * b.im));
    return peak;
}

// A frame whose peak is bin 40 with magnitude peak, all bins in phase proportions to it.
std::vector<float> shapedFrame(float peak) {
    return frameOf(kBins, [peak](int k) {
        // Bin 40 has weight 1 and every other bin 0.5 / (1 + distance), so bin 42 gets 0.5 / 3.
        // Every bin is scaled by (0.6, -0.8), a unit phasor, so bin 40's magnitude is peak up to
        // rounding.
        const float w = k == 40 ? 1.0f : 0.5f / static_cast<float>(1 + std::abs(k - 40));
        return ComplexBin{0.6f * peak * w, -0.8f * peak * w};
    });
}

struct PeakCase {
    const char* name;
    int scale;
    float inputPeak;
    float expectedPeak;
    float relativeTolerance; // the fast level conversions round to about 1e-4
};

class LevCompIdentityCurve : public ::testing::TestWithParam<PeakCase> {};

TEST_P(LevCompIdentityCurve, KeepsTheShapeAndMovesThePeakOntoTheCurve) {
    const PeakCase c = GetParam();
    const auto out = levelled(shapedFrame(c.inputPeak), "(-5,-5)(5,5)", c.scale);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kBins));
    EXPECT_NEAR(peakOf(out), c.expectedPeak, c.expectedPeak * c.relativeTolerance);
    const auto in = shapedFrame(1.0f);
    // Float index 80 is bin 40's real part in the unit-peak frame. The factor is therefore the
    // overall gain applied, whatever it is, including a clamp.
    const float factor = out[40].re / in[80];
    // Every bin, real and imaginary, must be the input shape times that single factor. So one gain
    // is applied to the whole frame and the phases are kept.
    for (int k = 0; k < kBins; ++k) {
        ASSERT_NEAR(out[static_cast<std::size_t>(k)].re,
                    in[static_cast<std::size_t>(2 * k)] * factor, 1e-6f);
        ASSERT_NEAR(out[static_cast<std::size_t>(k)].im,
                    in[static_cast<std::size_t>(2 * k + 1)] * factor, 1e-6f);
    }
}

// Scale 5 expects the same results as scale 0. Under the identity curve on the linear scale, a
// peak of 3 comes out at 1. Level-scale rows get a looser 1e-3 tolerance.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevCompIdentityCurve,
    ::testing::Values(PeakCase{"LinearKeepsPeak", 0, 0.37f, 0.37f, 1e-5f},
                      PeakCase{"LinearClampsPeakAboveOne", 0, 3.0f, 1.0f, 1e-6f},
                      PeakCase{"OtherScaleValuesAreLinear", 5, 0.37f, 0.37f, 1e-5f},
                      PeakCase{"LevelKeepsPeak", 1, 0.37f, 0.37f, 1e-3f},
                      PeakCase{"LevelKeepsQuietPeak", 1, 0.0004f, 0.0004f, 1e-3f}),
    test_frames::RowName{});

TEST(LevComp, AZeroFrameIsSentAsZeros) {
    // The curve sits at its top, yet an all-zero frame must still give peak 0, with no NaN from
    // scaling silence.
    EXPECT_EQ(peakOf(levelled(constantFrame(kBins, {0.0f, 0.0f}), "(-5,5)(5,5)", 0)), 0.0f);
}

TEST(LevComp, FramesAreSilencedUntilACurveArrives) {
    host::PartFixture f(kPluginPath, "KWZ_LevComp");
    // No curve is set before this frame, so the output is expected to be all zeros.
    f.setFloats("frameIn", shapedFrame(0.5f));
    f.runBlock(8);
    const auto out = onlyFrame(f, "frameOut");
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kBins));
    EXPECT_EQ(peakOf(out), 0.0f);
}

TEST(LevComp, TheScaleChoiceReadsTheSameTableWithTheOtherLookup) {
    host::PartFixture f(kPluginPath, "KWZ_LevComp");
    f.setText("curveText", "(-5,0)(5,0)"); // every entry 0.5
    f.setFloats("frameIn", shapedFrame(0.2f));
    f.runBlock(8);
    // Only the scale changes between the two frames. The same table entry of 0.5 is read first as
    // an amplitude and then through positionToLevel.
    f.setInt("scale", 1);
    f.setFloats("frameIn", shapedFrame(0.2f));
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(peakOf(binsOf(sent[0])), 0.5f, 1e-6f);
    EXPECT_NEAR(peakOf(binsOf(sent[1])), spectral::positionToLevel(0.5f), 1e-6f);
}

TEST(LevComp, TinyPeaksAreRaisedOntoTheCurveWithFiniteBins) {
    struct Case {
        float inputPeak;
        float expectedPeak;
        float tolerance;
    };
    // At 1e-22 the squares of the bins are subnormal, so the peak is measured coarsely; at 1e-24
    // they underflow to 0 and the frame counts as silent (factor 0).
    for (const Case c : {Case{1e-18f, 1.0f, 1e-5f}, Case{1e-22f, 1.0f, 0.5f}, Case{1e-24f, 0, 0}}) {
        // The curve sits at its top, and scale 0 is expected to raise even these tiny peaks to 1.
        // Every bin must stay finite, so the large factor must not overflow.
        const auto out = levelled(shapedFrame(c.inputPeak), "(-5,5)(5,5)", 0);
        for (const ComplexBin& b : out)
            ASSERT_TRUE(std::isfinite(b.re) && std::isfinite(b.im)) << c.inputPeak;
        EXPECT_NEAR(peakOf(out), c.expectedPeak, c.tolerance) << c.inputPeak;
    }
}

// ---- Both ----

struct ModuleCase {
    const char* name;
    const char* id;
    const char* framePin;
    const char* curvePin;
    const char* outPin;
};

class CurveLevelModules : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(CurveLevelModules, SendOnlyForValidUpdatedFramesAtTheirPosition) {
    const ModuleCase c = GetParam();
    host::PartFixture f(kPluginPath, c.id);
    // The first block has a curve but no frame, so nothing may be sent.
    f.setText(c.curvePin, "(-5,1)(5,2)");
    f.runBlock(32);
    f.setFloats(c.framePin, std::vector<float>(2 * 130, 0.5f)); // N = 258: not a frame
    f.runBlock(32);
    // An odd number of floats does not form whole bins, so it must be ignored like the 258-float
    // frame.
    f.setFloats(c.framePin, std::vector<float>(2 * kBins + 1, 0.5f)); // not whole bins
    f.runBlock(32);
    EXPECT_TRUE(f.sentOn(c.outPin).empty());

    // Three 32-sample blocks have already run, so this frame at offset 21 falls at 96 + 21 = 117.
    // It must be sent at that exact time, with 8 bytes per bin.
    f.setFloats(c.framePin, constantFrame(kBins, {0.5f, 0.0f}), 21);
    f.runBlock(32);
    const auto sent = f.sentOn(c.outPin);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 96 + 21);
    EXPECT_EQ(sent[0].bytes.size(), static_cast<std::size_t>(8 * kBins));
}

TEST_P(CurveLevelModules, ProcessWithoutAllocatingAfterTheFirstFrame) {
    const ModuleCase c = GetParam();
    host::PartFixture f(kPluginPath, c.id);
    f.setText(c.curvePin, "(-5,1)(0,3)(5,2)");
    // The first frame has the largest size used here and may allocate. The three frames below have
    // the same size and must allocate nothing.
    f.setFloats(c.framePin, constantFrame(binsFor(16384), {0.5f, 0.1f}));
    f.runBlock(32);
    for (int i = 0; i < 3; ++i) {
        f.setFloats(c.framePin,
                    constantFrame(binsFor(16384), {0.25f * static_cast<float>(i), 0.1f}));
        f.runBlock(32);
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
    // All four frames are sent, one per block.
    EXPECT_EQ(f.sentOn(c.outPin).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, CurveLevelModules,
    ::testing::Values(ModuleCase{"CompCrv", "KWZ_CompCrv", "frameIn", "curveText", "gainsOut"},
                      ModuleCase{"LevComp", "KWZ_LevComp", "frameIn", "curveText", "frameOut"}),
    test_frames::RowName{});

} // namespace
