// Frame gain and cross-fade: gains read at the frame's own sample, both curves, exact linear
// arithmetic, when a frame is sent and when not, and NaN controls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "spectral/arithmetic/float_range.h"
#include "support/frames.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using namespace test_frames;

constexpr std::int32_t kBlock = 64;
// 3e-4 relative: the fast exponential is accurate to about 1e-4, the stated gains to 4-5 digits.
constexpr float kTaperTol = 3e-4f;
// The taper's value at 0: (1 - e^-3) rounds through the fast exponential to slightly below 1.
constexpr float kTaperAtZero = -1.0729e-6f;
// A control value far from every tested one, filling the buffer around the frame's sample so a
// read at any other position shows.
constexpr float kElsewhere = 37.0f;

const std::vector<float>& frameA() {
    static const std::vector<float> f =
        patternFrame({{1.0f, -2.0f}, {0.5f, 0.25f}, {-3.0f, 7.0f}, {1e30f, -1e-30f}});
    return f;
}

const std::vector<float>& frameB() {
    static const std::vector<float> f =
        patternFrame({{-4.0f, 0.0f}, {2.0f, -0.75f}, {3.0f, 1.0f}, {0.0f, 8.0f}, {0.125f, 1.0f}});
    return f;
}

// The control buffer of the next block: kElsewhere everywhere but at position.
void setControlAt(host::PartFixture& f, host::PinRef pin, std::int32_t position, float v) {
    auto buffer = f.audio(pin);
    std::fill(buffer.begin(), buffer.end(), kElsewhere);
    buffer[static_cast<std::size_t>(position)] = v;
}

// Every float i of got equals a[i] * gainA + b[i] * gainB, held to the float range: exactly in
// float arithmetic when relTol is 0, else within relTol of the size of the two terms (the mix may
// cancel them).
void expectMix(const std::vector<float>& got, const std::vector<float>& a, float gainA,
               const std::vector<float>& b, float gainB, float relTol) {
    ASSERT_EQ(got.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("float " + std::to_string(i));
        const float termB = b.empty() ? 0.0f : b[i] * gainB;
        const float want =
            spectral::holdToFloatRange(b.empty() ? a[i] * gainA : a[i] * gainA + termB);
        if (relTol == 0.0f)
            EXPECT_TRUE(sameBits(got[i], want) || (std::isnan(got[i]) && std::isnan(want)))
                << got[i] << " vs " << want;
        else
            EXPECT_NEAR(got[i], want, relTol * (std::fabs(a[i] * gainA) + std::fabs(termB)));
    }
}

// Sets the curve in a first block; in the second, frameA and frameB (as many as framePins) at
// one position with the control there and kElsewhere around it. Returns the one frame sent on
// frameOut, after checking that it was sent at that position.
std::vector<float> oneGroup(const char* id, int curve, const std::vector<const char*>& framePins,
                            const char* controlPin, float control) {
    constexpr std::int32_t kPosition = 21;
    host::PartFixture f(kPluginPath, id);
    f.setInt("curve", curve, 0);
    f.runBlock(kBlock);
    for (std::size_t i = 0; i < framePins.size(); ++i)
        f.setFloats(framePins[i], i == 0 ? frameA() : frameB(), kPosition);
    setControlAt(f, controlPin, kPosition, control);
    f.runBlock(kBlock);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty())
        return {};
    EXPECT_EQ(sent[0].time, kBlock + kPosition);
    return sent[0].asFloats();
}

struct AmpRow {
    std::string name;
    int curve;
    float control;
    float gain;   // the gain expected for the control
    float relTol; // 0: every bin exactly in * gain
};

class AmpGain : public testing::TestWithParam<AmpRow> {};

TEST_P(AmpGain, ScalesEveryReAndImByTheGainAtTheFramesSample) {
    const AmpRow& row = GetParam();
    const auto sent = oneGroup("KWZ_Amp", row.curve, {"frameIn"}, "gainControl", row.control);
    expectMix(sent, frameA(), row.gain, {}, 0.0f, row.relTol);
}

INSTANTIATE_TEST_SUITE_P(
    KWZ_Amp, AmpGain,
    testing::Values(AmpRow{"LinearDoubles", 0, 2.0f, 2.0f, 0.0f},
                    AmpRow{"LinearNegates", 0, -1.0f, -1.0f, 0.0f},
                    AmpRow{"LinearZeroSilences", 0, 0.0f, 0.0f, 0.0f},
                    AmpRow{"LinearUnclamped", 0, 1000.0f, 1000.0f, 0.0f},
                    // Products past the float range are held at its edge (0 * inf stays NaN).
                    AmpRow{"LinearInfinityIsHeld", 0, kInf, kInf, 0.0f},
                    AmpRow{"LinearNaNMutes", 0, kNaN, 0.0f, 0.0f},
                    AmpRow{"ExponentialUnityIsExact", 1, 1.0f, 1.0f, 0.0f},
                    AmpRow{"ExponentialHalf", 1, 0.5f, 0.18243f, kTaperTol},
                    AmpRow{"ExponentialNegativeHalf", 1, -0.5f, -0.18243f, kTaperTol},
                    AmpRow{"ExponentialTwo", 1, 2.0f, 21.0855f, kTaperTol},
                    AmpRow{"ExponentialZeroIsNotQuiteZero", 1, 0.0f, kTaperAtZero, kTaperTol},
                    AmpRow{"ExponentialNegativeZeroIsNotNegated", 1, -0.0f, kTaperAtZero,
                           kTaperTol},
                    AmpRow{"ExponentialNaNMutes", 7, kNaN, 0.0f, 0.0f},
                    // Past a control of about 30.6 the taper leaves the float range; the gain is
                    // held at its edge, so zero parts stay 0 instead of becoming NaN, and so are
                    // the products.
                    AmpRow{"ExponentialHeldAtFloatMax", 1, 40.0f, kLargest, 0.0f},
                    AmpRow{"ExponentialHeldAtMinusFloatMax", 1, -40.0f, -kLargest, 0.0f}),
    RowName{});

TEST(KWZ_Amp, ACurveAloneSendsNothingButRescalesTheNextFrame) {
    host::PartFixture f(kPluginPath, "KWZ_Amp");
    std::fill(f.audio("gainControl").begin(), f.audio("gainControl").end(), 0.5f);
    f.setFloats("frameIn", frameA(), 3);
    f.runBlock(kBlock);
    f.setInt("curve", 1, 9);
    f.runBlock(kBlock);
    f.setFloats("frameIn", frameA(), 5);
    f.runBlock(kBlock);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 3);
    EXPECT_EQ(sent[1].time, 2 * kBlock + 5);
    EXPECT_EQ(sent[0].asFloats()[0], 0.5f);
    EXPECT_NEAR(sent[1].asFloats()[0], 0.18243f, 0.18243f * kTaperTol);
}

TEST(KWZ_Amp, StartsAtUnityGainWithEitherCurveWhileTheControlReadsOne) {
    for (const int curve : {0, 1}) {
        SCOPED_TRACE(curve);
        host::PartFixture f(kPluginPath, "KWZ_Amp");
        std::fill(f.audio("gainControl").begin(), f.audio("gainControl").end(), 1.0f);
        f.setInt("curve", curve, 0);
        f.setFloats("frameIn", frameA(), 0);
        f.runBlock(kBlock);
        const auto sent = f.sentOn("frameOut");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].asFloats(), frameA());
    }
}

TEST(KWZ_Amp, SendsEveryValidFrameAndNothingForInvalidOnes) {
    host::PartFixture f(kPluginPath, "KWZ_Amp");
    // N = 256, N = 254 (not a power of two), N = 128, empty, N = 16384, N = 32768.
    const std::vector<std::pair<int, bool>> cases{{129, true}, {128, false}, {65, false},
                                                  {0, false},  {8193, true}, {16385, false}};
    std::int64_t expectedSends = 0;
    for (const auto& [bins, valid] : cases) {
        SCOPED_TRACE(bins);
        f.setFloats("frameIn", std::vector<float>(static_cast<std::size_t>(2 * bins), 1.0f), 7);
        f.runBlock(kBlock);
        expectedSends += valid ? 1 : 0;
        EXPECT_EQ(static_cast<std::int64_t>(f.sentOn("frameOut").size()), expectedSends);
    }
}

TEST(KWZ_Amp, ProcessesFramesWithoutAllocating) {
    host::PartFixture f(kPluginPath, "KWZ_Amp");
    f.setFloats("frameIn", frameA(), 0);
    f.runBlock(kBlock);
    f.setInt("curve", 1, 2);
    f.setFloats("frameIn", frameA(), 4);
    f.audio("gainControl")[4] = 0.7f;
    f.runBlock(kBlock);
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

struct FadeRow {
    std::string name;
    int curve;
    float position;
    float gainA;
    float gainB;
    float relTol; // 0: every float exactly a * gainA + b * gainB
};

class FadeGain : public testing::TestWithParam<FadeRow> {};

TEST_P(FadeGain, MixesThePairWithTheGainsOfThePositionAtItsSample) {
    const FadeRow& row = GetParam();
    const auto sent =
        oneGroup("KWZ_SpecXFade", row.curve, {"frameA", "frameB"}, "fadePosition", row.position);
    expectMix(sent, frameA(), row.gainA, frameB(), row.gainB, row.relTol);
}

// Exact expectations for the linear curve come from the same float formula (1 - h, h).
INSTANTIATE_TEST_SUITE_P(
    KWZ_SpecXFade, FadeGain,
    testing::Values(FadeRow{"LinearQuarter", 0, 0.25f, 0.75f, 0.25f, 0.0f},
                    FadeRow{"LinearBelowZeroIsAllA", 0, -3.0f, 1.0f, 0.0f, 0.0f},
                    FadeRow{"LinearAboveOneIsAllB", 0, 7.0f, 0.0f, 1.0f, 0.0f},
                    FadeRow{"LinearNaNIsAllA", 0, kNaN, 1.0f, 0.0f, 0.0f},
                    FadeRow{"LinearInfinityIsAllB", 0, kInf, 0.0f, 1.0f, 0.0f},
                    FadeRow{"ExponentialAtA", 1, 0.0f, 1.0f, kTaperAtZero, kTaperTol},
                    FadeRow{"ExponentialAtB", 1, 1.0f, kTaperAtZero, 1.0f, kTaperTol},
                    FadeRow{"ExponentialQuarter", 1, 0.25f, 0.44466f, 0.05852f, kTaperTol},
                    FadeRow{"ExponentialHalf", 2, 0.5f, 0.18243f, 0.18243f, kTaperTol},
                    FadeRow{"ExponentialNaNIsAtA", 1, kNaN, 1.0f, kTaperAtZero, kTaperTol}),
    RowName{});

TEST(KWZ_SpecXFade, MixesOnlyAPairOfValidFramesOfOneSizeFromOneGroup) {
    struct Case {
        const char* name;
        std::vector<float> a;
        std::vector<float> b;
        std::int32_t positionA;
        std::int32_t positionB; // -1: frameB not updated
        bool sends;
    };
    const std::vector<float> n512(2 * 257, 0.5f);
    const std::vector<float> n128(2 * 65, 0.5f); // N = 128: fails the frame test
    const std::vector<Case> cases{
        {"pair", frameA(), frameB(), 5, 5, true},
        {"onlyA", frameA(), {}, 5, -1, false},
        {"differentGroups", frameA(), frameB(), 5, 6, false},
        {"sizesDiffer", frameA(), n512, 5, 5, false},
        {"invalidAOfTheSameSize", n128, n128, 5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::PartFixture f(kPluginPath, "KWZ_SpecXFade");
        f.setFloats("frameA", c.a, c.positionA);
        if (c.positionB >= 0)
            f.setFloats("frameB", c.b, c.positionB);
        f.runBlock(kBlock);
        EXPECT_EQ(f.sentOn("frameOut").size(), c.sends ? 1u : 0u);
    }
}

TEST(KWZ_SpecXFade, OnlyFrameBAloneSendsNothingWhateverThePosition) {
    host::PartFixture f(kPluginPath, "KWZ_SpecXFade");
    for (const float position : {0.0f, 0.5f, 1.0f}) {
        f.setFloats("frameB", frameB(), 3);
        setControlAt(f, "fadePosition", 3, position);
        f.runBlock(kBlock);
    }
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

TEST(KWZ_SpecXFade, SwitchingCurvesKeepsTheExponentialGainsOfThePosition) {
    host::PartFixture f(kPluginPath, "KWZ_SpecXFade");
    std::fill(f.audio("fadePosition").begin(), f.audio("fadePosition").end(), 0.25f);
    for (const int curve : {1, 0, 1}) {
        f.setInt("curve", curve, 1);
        f.setFloats("frameA", frameA(), 2);
        f.setFloats("frameB", frameB(), 2);
        f.runBlock(kBlock);
    }
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].asFloats(), sent[2].asFloats());
    EXPECT_EQ(sent[1].asFloats()[0], frameA()[0] * 0.75f + frameB()[0] * 0.25f);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

} // namespace
