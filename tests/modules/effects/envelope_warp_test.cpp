// The envelope warping module: bypass, shift and scale by audio-rate controls, and the two curve
// warps, with the guards for controls and ranges far outside any sensible setting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_frames::binsFor;
using test_frames::binsOf;
using test_frames::ComplexBin;
using test_frames::frameOf;
using test_frames::kBins;
using test_frames::onlyFrame;

// Bin k has magnitude k + 1 (as 0.6, 0.8 parts, so a phase that must be dropped).
std::vector<float> rampFrame(int bins = kBins) {
    return frameOf(bins, [](int k) {
        const float m = static_cast<float>(k + 1);
        return ComplexBin{0.6f * m, 0.8f * m};
    });
}

float rampMagnitude(float position) {
    return position + 1.0f;
}

struct Setting {
    int mode;
    std::string curve;  // none when empty
    float range;        // none when 0
    float scaleControl; // the audio inputs' samples at the frame
    float shiftControl;
};

Setting setting(int mode, const std::string& curve = "", float range = 0.0f,
                float scaleControl = 0.0f, float shiftControl = 0.0f) {
    return {mode, curve, range, scaleControl, shiftControl};
}

float fl(int k) {
    return static_cast<float>(k);
}

// One frame through a fresh KWZ_EnvMod.
std::vector<ComplexBin> warped(const Setting& s, const std::vector<float>& frame = rampFrame()) {
    host::PartFixture f(kPluginPath, "KWZ_EnvMod");
    f.setInt("mode", s.mode);
    if (!s.curve.empty())
        f.setText("curveText", s.curve);
    if (s.range != 0.0f)
        f.setFloat("range", s.range);
    f.audio("scaleIn")[5] = s.scaleControl;
    f.audio("shiftIn")[5] = s.shiftControl;
    f.setFloats("frameIn", frame, 5);
    f.runBlock(16);
    return onlyFrame(f, "frameOut");
}

void expectMagnitudes(const std::vector<ComplexBin>& out, const std::vector<float>& expected,
                      float tolerance) {
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k].im, 0.0f) << k;
        ASSERT_NEAR(out[k].re, expected[k], tolerance) << k;
    }
}

std::vector<float> expectedBy(const std::function<float(int)>& magnitudeAt) {
    std::vector<float> m(kBins);
    for (int k = 0; k < kBins; ++k)
        m[static_cast<std::size_t>(k)] = magnitudeAt(k);
    return m;
}

TEST(EnvMod, BypassPassesFramesUnchangedWithTheirPhases) {
    const auto frame = rampFrame();
    const auto out = warped(setting(0, "(-5,5)(5,5)", 4.0f), frame);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kBins));
    for (int k = 0; k < kBins; ++k) {
        EXPECT_EQ(out[static_cast<std::size_t>(k)].re, frame[static_cast<std::size_t>(2 * k)]);
        EXPECT_EQ(out[static_cast<std::size_t>(k)].im, frame[static_cast<std::size_t>(2 * k + 1)]);
    }
}

// Bin magnitudes through modes that should leave them where they are. The magnitudes of the
// (0.6, 0.8) ramp come back within a few roundings of k + 1.
struct IdentityCase {
    const char* name;
    Setting setting;
};

class EnvModIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(EnvModIdentity, ReproducesTheInputMagnitudes) {
    expectMagnitudes(warped(GetParam().setting), expectedBy([](int k) { return fl(k) + 1.0f; }),
                     1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvModIdentity,
    ::testing::Values(IdentityCase{"ShiftScaleAtRest", setting(1)},
                      IdentityCase{"ReadingRangeOne", setting(2, "(-5,5)(5,-5)", 1.0f)},
                      IdentityCase{"MovingRangeOne", setting(3, "(-5,5)(5,-5)", 1.0f)},
                      IdentityCase{"ReadingBeforeAnyRange", setting(2, "(-5,3)(5,-5)")},
                      IdentityCase{"MovingBeforeAnyRange", setting(3)}),
    test_frames::RowName{});

TEST(EnvMod, OneVoltOfScaleStretchesTheEnvelopeUpAnOctave) {
    const auto out = warped(setting(1, "", 0.0f, 0.1f));
    expectMagnitudes(out, expectedBy([](int i) { return rampMagnitude(0.5f * fl(i)); }), 1e-4f);
}

TEST(EnvMod, TheShiftControlMovesTheEnvelopeUpByHertz) {
    // 562.5 Hz is exactly 3 bins of a 256-point frame at 48 kHz (2 * 128 * 562.5 / 48000).
    const auto out = warped(setting(1, "", 0.0f, 0.0f, 56.25f));
    expectMagnitudes(
        out, expectedBy([](int i) { return i < 3 ? 0.0f : rampMagnitude(fl(i) - 3.0f); }), 1e-4f);
}

TEST(EnvMod, AFractionalNegativePositionFadesBinZeroIn) {
    // Shift by 0.5 bin: output bin 0 reads position -0.5, half of bin 0.
    const auto out = warped(setting(1, "", 0.0f, 0.0f, 9.375f));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kBins));
    EXPECT_NEAR(out[0].re, 0.5f * rampMagnitude(0), 1e-5f);
    EXPECT_NEAR(out[1].re, rampMagnitude(0.5f), 1e-5f);
}

TEST(EnvMod, ReadingWithFactorsAboveOneLeavesTheTopBinsSilent) {
    // Curve at its top: every factor is A = 2 (to within the table's exponent rounding).
    const auto out = warped(setting(2, "(-5,5)(5,5)", 2.0f));
    expectMagnitudes(
        out, expectedBy([](int i) { return 2 * i < kBins ? rampMagnitude(2.0f * fl(i)) : 0.0f; }),
        0.01f); // the factor is 2.0000003: position 128.00002 loses 0.003
}

TEST(EnvMod, MovingTwoBinsOntoOneTargetKeepsTheFirst) {
    // Curve at its bottom: every factor is 1/A = 0.5, so bins 2t and 2t + 1 both go to t.
    const auto out = warped(setting(3, "(-5,-5)(5,-5)", 2.0f));
    expectMagnitudes(out, expectedBy([](int t) {
                         return t <= (kBins - 1) / 2 ? rampMagnitude(2.0f * fl(t)) : 0.0f;
                     }),
                     1e-4f);
}

TEST(EnvMod, MovingJoinsSpreadTargetsWithRampsEndingAtEachBin) {
    // Factors 2: bin j goes to 2j, and the bins between get the ramp's midpoint.
    const auto out = warped(setting(3, "(-5,5)(5,5)", 2.0f));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kBins));
    for (int t = 0; t + 2 < kBins; t += 2) {
        EXPECT_NEAR(out[static_cast<std::size_t>(t)].re, rampMagnitude(fl(t) / 2.0f), 1e-4f) << t;
        EXPECT_NEAR(out[static_cast<std::size_t>(t + 1)].re, rampMagnitude(fl(t) / 2.0f + 0.5f),
                    1e-4f);
    }
}

TEST(EnvMod, OtherModesResendTheLastWarpedBinsAtTheNewSize) {
    host::PartFixture f(kPluginPath, "KWZ_EnvMod");
    f.setInt("mode", 4);
    f.setFloats("frameIn", rampFrame());
    f.runBlock(8);
    f.setInt("mode", 1);
    f.setFloats("frameIn", rampFrame(binsFor(512)));
    f.runBlock(8);
    f.setInt("mode", -1);
    f.setFloats("frameIn", rampFrame());
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 3u);
    const auto before = binsOf(sent[0]);
    const auto warpedBig = binsOf(sent[1]);
    const auto after = binsOf(sent[2]);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kBins));
    for (const ComplexBin& b : before)
        EXPECT_TRUE(b.re == 0.0f && b.im == 0.0f);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kBins));
    for (std::size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(after[k].re, warpedBig[k].re);
}

TEST(EnvMod, RangesBelowOneOrInfiniteAreIgnored) {
    host::PartFixture f(kPluginPath, "KWZ_EnvMod");
    f.setInt("mode", 2);
    f.setText("curveText", "(-5,5)(5,5)");
    for (const float range : {3.0f, 0.5f, kInf, kNaN, -2.0f}) {
        f.setFloat("range", range);
        f.setFloats("frameIn", rampFrame());
        f.runBlock(8);
    }
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 5u);
    for (const auto& s : sent)
        EXPECT_EQ(s.bytes, sent[0].bytes);
}

// Controls and ranges far outside any sensible setting: every mode finishes quickly, sends a
// frame of finite magnitudes, and converts nothing out of range (the sanitiser build checks that).
struct ExtremeCase {
    const char* name;
    Setting setting;
};

class EnvModExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(EnvModExtremes, SendFiniteFramesWithoutStalling) {
    const auto start = std::chrono::steady_clock::now();
    const auto out = warped(GetParam().setting, rampFrame(binsFor(16384)));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(binsFor(16384)));
    for (const ComplexBin& b : out)
        ASSERT_TRUE(std::isfinite(b.re) && b.im == 0.0f);
    // A walk of the moving mode over its unbounded targets would take hours, not seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvModExtremes,
    ::testing::Values(ExtremeCase{"HugeScale", setting(1, "", 0.0f, 1e30f)},
                      ExtremeCase{"HugeNegativeScale", setting(1, "", 0.0f, -1e30f)},
                      ExtremeCase{"NaNScale", setting(1, "", 0.0f, kNaN)},
                      ExtremeCase{"HugeShift", setting(1, "", 0.0f, 0.0f, 3e38f)},
                      ExtremeCase{"InfiniteShift", setting(1, "", 0.0f, 0.0f, -kInf)},
                      ExtremeCase{"NaNShiftAndScale", setting(1, "", 0.0f, kNaN, kNaN)},
                      ExtremeCase{"ReadingHugeRange", setting(2, "(-5,5)(5,5)", 3e38f)},
                      ExtremeCase{"MovingHugeRangeUp", setting(3, "(-5,5)(5,5)", 3e38f)},
                      ExtremeCase{"MovingHugeRangeDown", setting(3, "(-5,-5)(5,-5)", 3e38f)},
                      ExtremeCase{
                          "MovingZigzag",
                          setting(3, "(-5,5)(-4.99,-5)(-4.98,5)(-4.97,-5)(-4.96,5)(5,-5)", 1e6f)}),
    test_frames::RowName{});

TEST(EnvMod, SendsOnlyValidUpdatedFramesAtTheirPositionWithoutAllocating) {
    host::PartFixture f(kPluginPath, "KWZ_EnvMod");
    f.setInt("mode", 3);
    f.setText("curveText", "(-5,1)(0,3)(5,2)");
    f.setFloat("range", 3.0f);
    f.setInt("interpolation", 2);
    f.setFloat("topFrequency", 5000.0f);
    f.runBlock(32);
    f.setFloats("frameIn", std::vector<float>(2 * 130, 0.5f));
    f.runBlock(32);
    EXPECT_TRUE(f.sentOn("frameOut").empty());

    for (int mode = 0; mode < 5; ++mode) {
        f.setInt("mode", mode);
        f.setFloats("frameIn", rampFrame(binsFor(16384)), 7);
        f.runBlock(32);
        if (mode > 0) {
            EXPECT_EQ(f.partAllocationsInLastBlock(), 0u) << mode;
        }
    }
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].time, 64 + 7);
}

} // namespace
