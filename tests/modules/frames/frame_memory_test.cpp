// The frame memory modules: running mean, leaky integration and the frame delay ring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using host::PartFixture;
using namespace test_frames;

// Feeds one frame per block of 32 samples at position 5 of the block.
void feed(PartFixture& f, const std::vector<float>& frame) {
    // The frame's time is the block start plus 5.
    f.setFloats("frameIn", frame, 5);
    f.runBlock(32);
}

// ---- Cross-cutting: what makes each module send and what must not ----

class FrameMemoryModule : public ::testing::TestWithParam<const char*> {};

// The 100-sample empty block shifts time, so frames at 17 and 40 of the next block are expected at
// 117 and 140, one send each.
TEST_P(FrameMemoryModule, SendsOneFrameOfTheInputSizeAtTheFramesTime) {
    PartFixture f(kPluginPath, GetParam());
    f.runBlock(100);
    f.setFloats("frameIn", distinctFrame(binsFor(512), 1.0f), 17);
    f.setFloats("frameIn", distinctFrame(binsFor(512), 2.0f), 40);
    f.runBlock(64);
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), (std::vector<std::int64_t>{117, 140}));
    for (const auto& s : f.sentOn("frameOut"))
        EXPECT_EQ(s.bytes.size(), 8u * binsFor(512));
    EXPECT_EQ(f.sleepRequests().size(), 2u); // no block function: sleeps every block
}

// All invalid sizes share position 3 of one block; the second block then updates the parameter of
// the module under test.
TEST_P(FrameMemoryModule, InvalidFramesAndParameterUpdatesAloneSendNothing) {
    PartFixture f(kPluginPath, GetParam());
    for (int bytes : kInvalidFrameBytes)
        f.set("frameIn", zeroBytes(bytes), 3);
    f.runBlock(16);
    const std::string id = GetParam();
    // Each module has a different parameter pin and type, picked here by id.
    if (id == "KWZ_TimeInt")
        f.setFloat("coefficient", 0.5f, 2);
    else if (id == "KWZ_FrameAvg")
        f.setBool("reset", true, 2);
    else
        f.setInt("delayFrames", 3, 2);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

// The first frame sizes the output; each of the five later frames must then run without
// allocating.
TEST_P(FrameMemoryModule, AllocatesNothingOnceTheOutputHasTheFrameSize) {
    PartFixture f(kPluginPath, GetParam());
    feed(f, distinctFrame(binsFor(1024), 1.0f));
    for (int i = 0; i < 5; ++i) {
        feed(f, distinctFrame(binsFor(1024), static_cast<float>(i)));
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, FrameMemoryModule,
                         ::testing::Values("KWZ_FrameAvg", "KWZ_TimeInt", "KWZ_FrameDelay"),
                         [](const auto& row) { return std::string(row.param); });

// ---- KWZ_FrameAvg ----

TEST(FrameAvg, SendsTheRunningMeanComputedWithOneReciprocalPerFrame) {
    PartFixture f(kPluginPath, "KWZ_FrameAvg");
    const auto a = distinctFrame(kBins, 1.0f), b = distinctFrame(kBins, 7.0f),
               c = distinctFrame(kBins, -3.5f);
    for (const auto* frame : {&a, &b, &c})
        feed(f, *frame);
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], a);
    // i runs over floats, so re and im of every bin are both checked.
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The same float operations in the same order: exact.
        const float ab = a[i] + b[i];
        // The mean is computed as sum times the reciprocal of the count, not a division, so only
        // this form compares exactly.
        EXPECT_EQ(out[1][i], ab * (1.0f / 2.0f));
        // The running sum keeps its order, (a + b) + c, before the reciprocal of 3 is applied.
        EXPECT_EQ(out[2][i], (ab + c[i]) * (1.0f / 3.0f));
    }
}

TEST(FrameAvg, ResetHeldTruePassesEveryFrameUnchanged) {
    PartFixture f(kPluginPath, "KWZ_FrameAvg");
    // With no position given, reset is set before the first frame and stays true for all four
    // frames.
    f.setBool("reset", true);
    std::vector<std::vector<float>> in;
    for (int i = 0; i < 4; ++i) {
        in.push_back(distinctFrame(kBins, static_cast<float>(i * 3)));
        feed(f, in.back());
    }
    EXPECT_EQ(framesSent(f, "frameOut"), in);
}

// Reset goes true at 1 and false at 2 of one block, before an invalid frame at 3, and the mean is
// expected to restart at the next valid frame.
TEST(FrameAvg, ResetPulseBetweenFramesRestartsAtTheNextValidFrame) {
    PartFixture f(kPluginPath, "KWZ_FrameAvg");
    feed(f, constantFrame(kBins, {4.0f, 0.0f}));
    feed(f, constantFrame(kBins, {2.0f, 0.0f}));
    f.setBool("reset", true, 1);
    f.setBool("reset", false, 2);
    f.set("frameIn", zeroBytes(1040), 3); // fails the frame test: the pending reset survives it
    f.runBlock(32);
    feed(f, constantFrame(kBins, {10.0f, 0.0f}));
    feed(f, constantFrame(kBins, {20.0f, 0.0f}));
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2], constantFrame(kBins, {10.0f, 0.0f}));
    // After the restart the mean covers only 10 and 20: (10 + 20) / 2 = 15.
    EXPECT_EQ(out[3], constantFrame(kBins, {15.0f, 0.0f}));
}

// 4 at one size, then 1 and 3 at another: the mean restarts at 1, then (1 + 3) / 2 = 2.
TEST(FrameAvg, AFrameOfAnotherSizeRestartsTheMean) {
    PartFixture f(kPluginPath, "KWZ_FrameAvg");
    feed(f, constantFrame(kBins, {4.0f, 0.0f}));
    feed(f, constantFrame(binsFor(512), {1.0f, 0.0f}));
    feed(f, constantFrame(binsFor(512), {3.0f, 0.0f}));
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], constantFrame(binsFor(512), {1.0f, 0.0f}));
    EXPECT_EQ(out[2], constantFrame(binsFor(512), {2.0f, 0.0f}));
}

// ---- KWZ_TimeInt ----

struct IntegrationCase {
    const char* name;
    // The rows show it clamped to [-1, 1], with NaN read as 0.
    float coefficient;
    std::vector<float> inputs;   // re of every bin, frame by frame (im is set to 9)
    std::vector<float> expected; // re of every bin of the sent frames
};

class TimeInt : public ::testing::TestWithParam<IntegrationCase> {};

// Each frame has im 9, yet every sent bin is expected to have im 0.
TEST_P(TimeInt, FollowsTheLeakySumOfRealPartsWithImZero) {
    const IntegrationCase& c = GetParam();
    PartFixture f(kPluginPath, "KWZ_TimeInt");
    f.setFloat("coefficient", c.coefficient);
    for (float re : c.inputs)
        feed(f, constantFrame(kBins, {re, 9.0f}));
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], constantFrame(kBins, {c.expected[i], 0.0f})) << "frame " << i;
}

// Each sum is g times the previous sum plus the input; Half gives 1, 0.5 + 1 = 1.5, 0.75 + 1 =
// 1.75; with 3 clamped to 1 it is 1, 3, 6; with -2 clamped to -1 it is 1, -1 + 2 = 1, -1 + 3 = 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeInt,
    ::testing::Values(
        IntegrationCase{"Half", 0.5f, {1, 1, 1}, {1, 1.5f, 1.75f}},
        IntegrationCase{"AboveOneIsOne", 3.0f, {1, 2, 3}, {1, 3, 6}},
        IntegrationCase{"BelowMinusOneIsMinusOne", -2.0f, {1, 2, 3}, {1, 1, 2}},
        IntegrationCase{"NaNCoefficientIsZero", kNaN, {1, 2, 3}, {1, 2, 3}},
        // With g = 0 the sum is assigned, so an infinity does not turn every later frame to NaN.
        IntegrationCase{"ZeroClearsAnInfiniteSum", 0.0f, {kInf, 2, 3}, {kInf, 2, 3}}),
    RowName{});

// With g = 1 a NaN sum stays NaN, yet the size change restarts at 5 and then gives 5 + 1 = 6.
TEST(TimeInt, SizeChangeRestartsFromTheFrameEvenAfterANaNSum) {
    PartFixture f(kPluginPath, "KWZ_TimeInt");
    f.setFloat("coefficient", 1.0f);
    feed(f, constantFrame(kBins, {kNaN, 0.0f}));
    feed(f, constantFrame(kBins, {1.0f, 0.0f}));
    feed(f, constantFrame(binsFor(512), {5.0f, 0.0f}));
    feed(f, constantFrame(binsFor(512), {1.0f, 0.0f}));
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(std::isnan(out[1][0])); // g = 1 keeps what is in the sum
    EXPECT_EQ(out[2], constantFrame(binsFor(512), {5.0f, 0.0f}));
    EXPECT_EQ(out[3], constantFrame(binsFor(512), {6.0f, 0.0f}));
}

// ---- KWZ_FrameDelay ----

// Feeds frames whose bins all hold their number (1, 2, ...) and returns the number each sent
// frame carries (0 for an all-zero frame).
std::vector<float> delayedNumbers(PartFixture& f, int from, int to, int bins = kBins) {
    // Records are cleared first, so only frames sent by this call are read.
    f.clearRecords();
    for (int i = from; i <= to; ++i)
        feed(f, constantFrame(bins, {static_cast<float>(i), 0.0f}));
    std::vector<float> out;
    for (const auto& frame : framesSent(f, "frameOut")) {
        // Every sent frame must be uniform; its bin 0 real part then names the input it came from.
        EXPECT_EQ(frame, constantFrame(bins, {frame[0], 0.0f})) << "a frame mixes two inputs";
        out.push_back(frame[0]);
    }
    return out;
}

// Frame i should carry i - lag if that is at least firstFrame, else a zero frame; lag 2 from 1
// gives 0, 0, 1, 2, ...
std::vector<float> expectedDelay(int from, int to, int lag, int firstFrame = 1) {
    std::vector<float> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i - lag >= firstFrame ? static_cast<float>(i - lag) : 0.0f);
    return out;
}

struct DelayCase {
    const char* name;
    std::int32_t delayPin;
    // The lag expected once the module has limited delayPin.
    int lag;
};

class FrameDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(FrameDelay, SendsTheFrameStoredLagFramesBeforeWithZeroFramesFirst) {
    const DelayCase& c = GetParam();
    PartFixture f(kPluginPath, "KWZ_FrameDelay");
    f.setInt("delayFrames", c.delayPin);
    EXPECT_EQ(delayedNumbers(f, 1, 120), expectedDelay(1, 120, c.lag));
}

// The rows expect delays clamped to 0..50: 51 and the largest int act as 50, any negative value as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDelay,
    ::testing::Values(DelayCase{"None", 0, 0}, DelayCase{"Two", 2, 2}, DelayCase{"Fifty", 50, 50},
                      DelayCase{"FiftyOne", 51, 50},
                      DelayCase{"Huge", std::numeric_limits<int>::max(), 50},
                      DelayCase{"Negative", -4, 0},
                      DelayCase{"MostNegative", std::numeric_limits<int>::min(), 0}),
    RowName{});

TEST(FrameDelayChange, ANewDelayReadsTheFramesAlreadyStored) {
    PartFixture f(kPluginPath, "KWZ_FrameDelay");
    // Ten frames are stored first; the sends of this call are not checked.
    delayedNumbers(f, 1, 10);
    f.setInt("delayFrames", 3, 0); // with the next frame, in the same group: the delay comes first
    // Frames 11 to 14 come back as 8 to 11, read from frames stored before the change.
    EXPECT_EQ(delayedNumbers(f, 11, 14), expectedDelay(11, 14, 3));
    f.clearRecords();
    // Delay 1 arrives alone in a block of 8; frames 15 to 17 then come back as 14 to 16.
    f.setInt("delayFrames", 1, 0);
    f.runBlock(8);
    EXPECT_TRUE(f.sentOn("frameOut").empty()) << "a delay update alone sends nothing";
    EXPECT_EQ(delayedNumbers(f, 15, 17), expectedDelay(15, 17, 1));
}

TEST(FrameDelayChange, SizeChangeRestartsTheRingWithZeroFrames) {
    PartFixture f(kPluginPath, "KWZ_FrameDelay");
    f.setInt("delayFrames", 2);
    delayedNumbers(f, 1, 60);
    // After 60 frames at delay 2, the first two frames of the new size come back as zero frames.
    EXPECT_EQ(delayedNumbers(f, 61, 65, binsFor(512)), expectedDelay(61, 65, 2, 61));
}

} // namespace
