// The frame hold's states (disarmed, counting, armed, holding), its held resynthesis following a
// steady sinusoid across the capture, and the phases of irregular streams and unusable pitches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spectral/peaks/peaks.h"
#include "support/block_runs.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using block_runs::hannCosine;
using block_runs::runFor;
using test_frames::binsOf;

constexpr int kHop = 256; // N = 1024 at overlap 4
constexpr int kFirst = 100;

std::int32_t frameTime(int i) {
    return kFirst + kHop * i;
}

struct PinEvent {
    int beforeFrame; // set at that frame's time, before it in the same group
    const char* pin;
    int value;
};

struct StateRow {
    std::string name;
    std::vector<PinEvent> events;
    std::vector<int> lengths; // transform length of each frame sent in
    std::vector<int> sources; // the input frame whose bins each output carries
};

class HoldStates : public testing::TestWithParam<StateRow> {};

// Whole-frame holding, with a pitch that must not matter: frame i is distinct (seed i + 1).
TEST_P(HoldStates, PassCaptureAndHoldFrames) {
    const StateRow& row = GetParam();
    host::PartFixture f(kPluginPath, "KWZ_Hold");
    const auto input = [&row](int i) {
        return test_frames::distinctFrame(
            test_frames::binsFor(row.lengths[static_cast<std::size_t>(i)]),
            static_cast<float>(i + 1));
    };
    for (const PinEvent& e : row.events) {
        if (std::string_view(e.pin) == "gateIn")
            f.setBool(e.pin, e.value != 0, frameTime(e.beforeFrame));
        else
            f.setInt(e.pin, e.value, frameTime(e.beforeFrame));
    }
    for (int i = 0; i < static_cast<int>(row.lengths.size()); ++i)
        f.setFloats("frameIn", input(i), frameTime(i));
    runFor(f, frameTime(static_cast<int>(row.lengths.size())), 64, "pitchIn",
           [](std::int64_t) { return 0.3f; });
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), row.sources.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].time, frameTime(static_cast<int>(i))) << i;
        EXPECT_EQ(sent[i].asFloats(), input(row.sources[i])) << "frame " << i;
    }
}

const std::vector<int> kSixFrames(6, 1024);

INSTANTIATE_TEST_SUITE_P(
    KWZ_Hold, HoldStates,
    testing::Values(
        StateRow{"GateOffPassesEveryFrame", {}, kSixFrames, {0, 1, 2, 3, 4, 5}},
        StateRow{"DelayTwoPassesTwoCapturesTheThirdHoldsIt",
                 {{0, "delayFrames", 2}, {1, "gateIn", 1}},
                 kSixFrames,
                 {0, 1, 2, 3, 3, 3}},
        StateRow{
            "GateWithAFrameCapturesThatFrame", {{2, "gateIn", 1}}, kSixFrames, {0, 1, 2, 2, 2, 2}},
        StateRow{"NegativeDelayCountsAsZero",
                 {{0, "delayFrames", -5}, {1, "gateIn", 1}},
                 kSixFrames,
                 {0, 1, 1, 1, 1, 1}},
        StateRow{"GateOnWhileHoldingChangesNothing",
                 {{1, "gateIn", 1}, {3, "gateIn", 1}},
                 kSixFrames,
                 {0, 1, 1, 1, 1, 1}},
        StateRow{"GateOffReleases",
                 {{1, "gateIn", 1}, {4, "gateIn", 0}},
                 kSixFrames,
                 {0, 1, 1, 1, 4, 5}},
        StateRow{"ModeUpdateReleasesUntilTheGateOpensAgain",
                 {{1, "gateIn", 1}, {3, "holdMode", 0}, {4, "gateIn", 1}},
                 kSixFrames,
                 {0, 1, 1, 3, 4, 4}},
        StateRow{"ModeUpdateThenGateOffAndOnCapturesAfresh",
                 {{1, "gateIn", 1}, {3, "holdMode", 0}, {4, "gateIn", 0}, {5, "gateIn", 1}},
                 std::vector<int>(7, 1024),
                 {0, 1, 1, 3, 4, 5, 5}},
        StateRow{"ASizeChangeDisarms",
                 {{1, "gateIn", 1}},
                 {1024, 1024, 1024, 512, 512, 512},
                 {0, 1, 1, 3, 4, 5}},
        StateRow{"AGateBeforeTheFirstFrameIsDisarmedByIt",
                 {{0, "gateIn", 1}},
                 kSixFrames,
                 {0, 1, 2, 3, 4, 5}}),
    test_frames::RowName{});

TEST(KWZ_Hold, InvalidFramesAreIgnoredAndChangeNoState) {
    host::PartFixture f(kPluginPath, "KWZ_Hold");
    const auto frame = [](float seed) { return test_frames::distinctFrame(513, seed); };
    f.setFloats("frameIn", frame(1.0f), 0);
    f.setBool("gateIn", true, 256);
    f.setFloats("frameIn", frame(2.0f), 256);
    for (int bytes : test_frames::kInvalidFrameBytes)
        f.set("frameIn", test_frames::zeroBytes(bytes), 300);
    f.setFloats("frameIn", frame(3.0f), 512);
    runFor(f, 600, 64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(test_frames::timesOf(sent), (std::vector<std::int64_t>{0, 256, 512}));
    EXPECT_EQ(sent[2].asFloats(), frame(2.0f));
}

constexpr int kN = 1024;
constexpr double kPosition = 10.3;
constexpr double kAmplitude = 0.8;
constexpr double kPhase = 0.7;

// Frame i of a steady cosine analysed every gap samples: its phase has turned by i * gap samples.
std::vector<float> cosineFrame(int i, int gap) {
    const double turned = kTwoPi * kPosition * i * gap / kN;
    return hannCosine(kN, kPosition, kAmplitude, kPhase + turned);
}

void expectNear(const host::SentValue& got, const std::vector<float>& want, double tolerance,
                const std::string& what) {
    const auto g = got.asFloats();
    ASSERT_EQ(g.size(), want.size()) << what;
    for (std::size_t k = 0; k < g.size(); ++k)
        ASSERT_NEAR(g[k], want[k], tolerance) << what << " float " << k;
}

// The captured frame passes; every held frame then carries the captured peak exactly where the
// steady cosine would be, the first one included: the captured phases are advanced by one hop
// before the first held frame, so the hand-over plays on without a jump. The estimate and the 33
// taps are good to 1e-4.
TEST(KWZ_Hold, HeldPeaksFollowTheSteadySinusoidAcrossTheCapture) {
    host::PartFixture f(kPluginPath, "KWZ_Hold");
    f.setInt("holdMode", 1, 0);
    f.setBool("gateIn", true, frameTime(2));
    for (int i = 0; i < 7; ++i)
        f.setFloats("frameIn", cosineFrame(i, kHop), frameTime(i));
    runFor(f, frameTime(7), 64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 7u);
    // Frame 0 sets the size (and passes); frame 1 is the first with a measured overlap.
    for (int i = 3; i < 7; ++i)
        expectNear(sent[static_cast<std::size_t>(i)], cosineFrame(i, kHop), 1e-4,
                   "held frame " + std::to_string(i));
    EXPECT_EQ(sent[2].asFloats(), cosineFrame(2, kHop));
    f.setFloats("frameIn", cosineFrame(7, kHop), kFirst);
    f.runBlock(kHop);
    EXPECT_EQ(f.sentOn("frameOut").size(), 8u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

// Gaps of 300 samples measure no overlap (1024 / 300 = 3). Held frames keep the last overlap
// measured in the stream, or, when there is none, hold their phases rather than divide by
// nothing.
TEST(KWZ_Hold, IrregularGapsKeepTheLastOverlapOrHoldThePhases) {
    host::PartFixture irregular(kPluginPath, "KWZ_Hold");
    irregular.setInt("holdMode", 1, 0);
    irregular.setBool("gateIn", true, 300);
    for (int i = 0; i < 5; ++i)
        irregular.setFloats("frameIn", cosineFrame(i, 300), 300 * i);
    runFor(irregular, 1500, 64);
    const auto still = irregular.sentOn("frameOut");
    ASSERT_EQ(still.size(), 5u);
    EXPECT_EQ(still[2].asFloats(), still[3].asFloats());
    EXPECT_EQ(still[3].asFloats(), still[4].asFloats());
    for (float x : still[2].asFloats())
        ASSERT_TRUE(std::isfinite(x));

    host::PartFixture kept(kPluginPath, "KWZ_Hold");
    kept.setInt("holdMode", 1, 0);
    kept.setBool("gateIn", true, frameTime(2));
    for (int i = 0; i < 4; ++i)
        kept.setFloats("frameIn", cosineFrame(i, kHop), frameTime(i));
    kept.setFloats("frameIn", cosineFrame(0, kHop), frameTime(3) + 300); // an irregular gap
    runFor(kept, frameTime(5), 64);
    const auto sent = kept.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 5u);
    expectNear(sent[4], cosineFrame(4, kHop), 1e-4, "after the irregular gap");
}

// The pitch is read at each frame's own sample and is not clamped: a transposition beyond the
// frame or a NaN writes nothing, and the peak returns, finite, once the pitch is sane.
TEST(KWZ_Hold, HeldPeaksFollowThePitchAtEachFrameAndSurviveUnusableOnes) {
    const float octave = 0.1f;
    const float unusable[] = {kNaN, 1e6f, 12.8f};
    for (float bad : unusable) {
        host::PartFixture f(kPluginPath, "KWZ_Hold");
        f.setInt("holdMode", 1, 0);
        f.setBool("gateIn", true, frameTime(1));
        for (int i = 0; i < 6; ++i)
            f.setFloats("frameIn", cosineFrame(i, kHop), frameTime(i));
        runFor(f, frameTime(6), 64, "pitchIn", [bad, octave](std::int64_t t) {
            if (t < frameTime(3))
                return octave;
            return t < frameTime(4) ? bad : 0.0f;
        });
        const auto sent = f.sentOn("frameOut");
        ASSERT_EQ(sent.size(), 6u);
        EXPECT_NEAR(block_runs::strongestPeakPosition(sent[2]), 20.6f, 1e-3f) << bad;
        EXPECT_TRUE(block_runs::allZero(sent[3])) << bad;
        for (float x : sent[4].asFloats())
            ASSERT_TRUE(std::isfinite(x)) << bad;
        EXPECT_NEAR(block_runs::strongestPeakPosition(sent[4]), 10.3f, 1e-3f) << bad;
    }
}

} // namespace
