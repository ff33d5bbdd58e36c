// The frame recorder: pass-through, recording with its store growing 50 frames at a time,
// playback by index, the ready flag and count, and the store's capacity.
#include <gtest/gtest.h>

#include <limits>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using host::PartFixture;
using namespace test_frames;

constexpr int kStoreCapacityFrames = 10000; // the recorder's stated maximum recording length

// Every bin holds re = i, so bin 0 of a sent frame tells which frame it was.
std::vector<float> numbered(int i, int bins = kBins) {
    return constantFrame(bins, {static_cast<float>(i), 0.0f});
}

// One frame per block of 16 samples at position 3.
void feed(PartFixture& f, const std::vector<float>& frame) {
    // The frame's time is the block start plus 3.
    f.setFloats("frameIn", frame, 3);
    f.runBlock(16);
}

// Each switch gets a block of its own, at position 2.
void setAndRun(PartFixture& f, host::PinRef pin, bool v) {
    f.setBool(pin, v, 2);
    f.runBlock(16);
}

// The played frame is expected at position 4 of this block.
void play(PartFixture& f, std::int32_t index) {
    f.setInt("playIndex", index, 4);
    f.runBlock(16);
}

// Records frames numbered from..to (all bins hold the number) and stops.
void recordNumbered(PartFixture& f, int from, int to, int bins = kBins) {
    setAndRun(f, "record", true);
    for (int i = from; i <= to; ++i)
        feed(f, numbered(i, bins));
    setAndRun(f, "record", false);
}

// The ready sends in order, read as booleans.
std::vector<bool> readyValues(const PartFixture& f) {
    std::vector<bool> out;
    for (const auto& s : f.sentOn("ready"))
        out.push_back(s.asBool());
    return out;
}

TEST(FrameRec, RecordsWhilePassingThroughThenPlaysClampedIndices) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    const auto a = distinctFrame(binsFor(512), 1.0f), b = distinctFrame(binsFor(512), 2.0f),
               c = distinctFrame(binsFor(512), 3.0f);
    setAndRun(f, "record", true);
    for (const auto* frame : {&a, &b, &c})
        feed(f, *frame);
    EXPECT_EQ(framesSent(f, "frameOut"), (std::vector<std::vector<float>>{a, b, c}));
    // The record-on block covers 0 to 15, so the frames come in the next three blocks at offset 3.
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), (std::vector<std::int64_t>{16 + 3, 32 + 3, 48 + 3}));
    EXPECT_TRUE(f.sentOn("countOut").empty());
    EXPECT_TRUE(f.sentOn("ready").empty());

    setAndRun(f, "record", false);
    ASSERT_EQ(f.sentOn("countOut").size(), 1u);
    EXPECT_EQ(f.sentOn("countOut")[0].asInt(), 3);
    // After four blocks of 16, record-off falls at 64 + 2, and count and ready are sent with it.
    EXPECT_EQ(f.sentOn("countOut")[0].time, 64 + 2);
    EXPECT_EQ(readyValues(f), std::vector<bool>{true});
    EXPECT_EQ(f.sentOn("ready")[0].time, 64 + 2);

    f.clearRecords();
    // Each index is paired with the frame it should play: indices are clamped to 0..2, so 7 and
    // the largest int play c, and -2 and the smallest int play a.
    const std::vector<std::pair<std::int32_t, const std::vector<float>*>> plays{
        {1, &b},
        {7, &c},
        {-2, &a},
        {0, &a},
        {2, &c},
        {std::numeric_limits<std::int32_t>::max(), &c},
        {std::numeric_limits<std::int32_t>::min(), &a}};
    for (const auto& [index, expected] : plays) {
        play(f, index);
        const auto sent = f.sentOn("frameOut");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().asFloats(), *expected) << "index " << index;
        // now() is the end of the last block, so now() - 16 + 4 is position 4 of that block.
        EXPECT_EQ(sent.back().time, f.now() - 16 + 4);
    }
    EXPECT_EQ(f.sentOn("frameOut").size(), plays.size());
}

TEST(FrameRec, RecordedStateDropsSameSizeFramesAndLeavesOnAnotherSize) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    recordNumbered(f, 1, 2);
    f.clearRecords();
    // A same-size frame in the recorded state is dropped, not passed through.
    feed(f, numbered(9));
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    feed(f, numbered(9, binsFor(512)));
    EXPECT_EQ(framesSent(f, "frameOut"),
              std::vector<std::vector<float>>{numbered(9, binsFor(512))});
    // Leaving on another size sends ready false.
    EXPECT_EQ(readyValues(f), std::vector<bool>{false});
    play(f, 0);
    EXPECT_EQ(f.sentOn("frameOut").size(), 1u) << "no playback outside the recorded state";
    feed(f, numbered(10));
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u) << "pass-through again";
}

TEST(FrameRec, ClearDropsReadyAndPassesThroughKeepingTheCount) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    recordNumbered(f, 1, 4);
    f.clearRecords();
    // Clear sends ready false but no new count.
    setAndRun(f, "clear", true);
    EXPECT_EQ(readyValues(f), std::vector<bool>{false});
    EXPECT_TRUE(f.sentOn("countOut").empty());
    feed(f, numbered(5));
    EXPECT_EQ(f.sentOn("frameOut").size(), 1u);
    setAndRun(f, "clear", false);
    setAndRun(f, "clear", true); // clearing again changes nothing that is sent
    EXPECT_EQ(readyValues(f), std::vector<bool>{false});
    // countOut keeps the count of 4 from the recording.
    EXPECT_EQ(f.pinValue("countOut"), host::encodeInt(4));
}

TEST(FrameRec, RecordOnRestartsFromRecordedAndIsIgnoredWhileRecording) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    recordNumbered(f, 1, 4);
    f.clearRecords();
    setAndRun(f, "record", true);
    // Record-on from the recorded state drops ready at once.
    EXPECT_EQ(readyValues(f), std::vector<bool>{false});
    feed(f, numbered(11));
    setAndRun(f, "record", true); // already recording: the count is not restarted
    feed(f, numbered(12));
    setAndRun(f, "record", false);
    ASSERT_EQ(f.sentOn("countOut").size(), 1u);
    EXPECT_EQ(f.sentOn("countOut")[0].asInt(), 2);
    f.clearRecords();
    // Index 5 clamps to the last index, 1, which holds frame 12, so frame 11 is index 0 and the
    // old frames are gone.
    play(f, 5);
    EXPECT_EQ(framesSent(f, "frameOut"), std::vector<std::vector<float>>{numbered(12)});
    recordNumbered(f, 21, 22); // the same count again: not sent
    EXPECT_TRUE(f.sentOn("countOut").empty());
}

TEST(FrameRec, RecordOffWithNothingRecordedNeverReportsReadyAndDisarms) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    setAndRun(f, "record", true);
    setAndRun(f, "record", false);
    EXPECT_TRUE(f.sentOn("countOut").empty());
    EXPECT_TRUE(f.sentOn("ready").empty());
    // The gate is off: later frames pass without being recorded, and a second record-off
    // finds no recording to finish.
    feed(f, numbered(1));
    feed(f, numbered(2));
    setAndRun(f, "record", false);
    play(f, 0);
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u);
    EXPECT_TRUE(f.sentOn("ready").empty());
    EXPECT_TRUE(f.sentOn("countOut").empty());
}

TEST(FrameRec, SizeChangeAbandonsARecordingInProgress) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    setAndRun(f, "record", true);
    feed(f, numbered(1));
    // The second frame, of another size, ends the recording, so record-off later finds nothing to
    // report.
    feed(f, numbered(2, binsFor(512)));
    feed(f, numbered(3, binsFor(512)));
    setAndRun(f, "record", false);
    EXPECT_EQ(f.sentOn("frameOut").size(), 3u);
    EXPECT_TRUE(f.sentOn("ready").empty());
    EXPECT_TRUE(f.sentOn("countOut").empty());
}

TEST(FrameRec, StopAndIndexInOneGroupPlaysAtOnce) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    setAndRun(f, "record", true);
    for (int i = 1; i <= 3; ++i)
        feed(f, numbered(i));
    f.clearRecords();
    // Index and record-off share position 9 of one block, and the index is expected to play at
    // once, from the store just finished.
    f.setInt("playIndex", 1, 9);
    f.setBool("record", false, 9);
    f.runBlock(16);
    EXPECT_EQ(framesSent(f, "frameOut"), std::vector<std::vector<float>>{numbered(2)});
    EXPECT_EQ(readyValues(f), std::vector<bool>{true});
}

TEST(FrameRec, InvalidFramesAreIgnoredInEveryState) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    // Each invalid size is written at position 3 of a single 16-sample block.
    auto feedInvalid = [&f] {
        for (int bytes : kInvalidFrameBytes)
            f.set("frameIn", zeroBytes(bytes), 3);
        f.runBlock(16);
    };
    feedInvalid(); // pass-through
    setAndRun(f, "record", true);
    feedInvalid(); // recording
    feed(f, numbered(1));
    setAndRun(f, "record", false);
    feedInvalid(); // recorded
    EXPECT_EQ(f.sentOn("frameOut").size(), 1u);
    // Only the one valid frame was sent and recorded.
    EXPECT_EQ(f.sentOn("countOut").back().asInt(), 1);
}

// Records `count` frames, up to 50 per block, noting the allocations made in each block
// that holds a frame whose index is a multiple of 50 separately from the others.
struct RecordingCost {
    std::vector<std::size_t> atBlockStarts; // allocations in blocks starting a store block
    // Sum of allocations over every other recording block.
    std::size_t elsewhere = 0;
};

// Frames are numbered first + i, so frame index i carries the number first + i.
RecordingCost recordMany(PartFixture& f, int first, int count, int bins = kBins) {
    RecordingCost cost;
    setAndRun(f, "record", true);
    for (int i = 0; i < count;) {
        // A frame whose index is a multiple of 50 gets a block alone; otherwise the block runs to
        // just before the next multiple: i = 0 gives 1, i = 1 gives 49 - 0 = 49 (indices 1..49),
        // then i = 50 gives 1 and i = 51 gives 49.
        const int inBlock = std::min(i % 50 == 0 ? 1 : 49 - (i - 1) % 50, count - i);
        for (int j = 0; j < inBlock; ++j)
            f.setFloats("frameIn", numbered(first + i + j, bins), j);
        f.runBlock(64);
        if (i % 50 == 0)
            cost.atBlockStarts.push_back(f.partAllocationsInLastBlock());
        else
            cost.elsewhere += f.partAllocationsInLastBlock();
        i += inBlock;
    }
    setAndRun(f, "record", false);
    return cost;
}

TEST(FrameRecStore, GrowsOneBlockOf50FramesAtATimeAndPlaysAcrossBlocks) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    // This frame passes through before recording starts, so the later blocks measure the store
    // alone.
    feed(f, numbered(0)); // the output pin takes the frame size once
    const RecordingCost cost = recordMany(f, 1, 120);
    // 120 frames start store blocks at indices 0, 50 and 100, each allocating once.
    EXPECT_EQ(cost.atBlockStarts, (std::vector<std::size_t>{1, 1, 1})) << "frames 0, 50, 100";
    EXPECT_EQ(cost.elsewhere, 0u);
    EXPECT_EQ(f.sentOn("countOut").back().asInt(), 120);

    f.clearRecords();
    for (int i : {0, 49, 50, 51, 99, 100, 119, 120, 5000})
        play(f, i);
    std::vector<float> played;
    for (const auto& frame : framesSent(f, "frameOut"))
        played.push_back(frame[0]);
    // Index i plays frame i + 1; 120 and 5000 clamp to index 119, frame 120.
    EXPECT_EQ(played, (std::vector<float>{1, 50, 51, 52, 100, 101, 120, 120, 120}));
    // Only the block of the last play, index 5000, is checked here.
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u) << "playback allocates nothing";

    // The next recording of the same size keeps the first block and drops the others, so only
    // its frame 50 allocates again.
    const RecordingCost again = recordMany(f, 1001, 60);
    EXPECT_EQ(again.atBlockStarts, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(again.elsewhere, 0u);
}

TEST(FrameRecStore, ARecordingOfAnotherSizeReplacesTheStore) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    recordMany(f, 1, 70, kBins);
    // A frame of 1024 size leaves the recorded state and passes through.
    feed(f, numbered(0, binsFor(1024))); // leaves the recorded state at the new size
    recordMany(f, 501, 55, binsFor(1024));
    f.clearRecords();
    for (int i : {0, 49, 50, 54})
        play(f, i);
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 4u);
    // Indices 0, 49, 50, 54 map to frames 501, 550, 551, 555 of the second recording, none from
    // the first.
    EXPECT_EQ(out[0], numbered(501, binsFor(1024)));
    EXPECT_EQ(out[1], numbered(550, binsFor(1024)));
    EXPECT_EQ(out[2], numbered(551, binsFor(1024)));
    EXPECT_EQ(out[3], numbered(555, binsFor(1024)));
}

TEST(FrameRecStore, StopsStoringAtItsCapacityButKeepsPassingFrames) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    // 30 frames past capacity: all of them pass through, but the count stops at 10000.
    const int total = kStoreCapacityFrames + 30;
    const RecordingCost cost = recordMany(f, 1, total);
    EXPECT_EQ(f.sentOn("frameOut").size(), static_cast<std::size_t>(total));
    EXPECT_EQ(f.sentOn("countOut").back().asInt(), kStoreCapacityFrames);
    // The last store-start block is index 10000, past the capacity, and allocates nothing.
    EXPECT_EQ(cost.atBlockStarts.back(), 0u) << "no block is added past the capacity";
    f.clearRecords();
    play(f, kStoreCapacityFrames - 1);
    play(f, kStoreCapacityFrames + 10);
    const auto out = framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 2u);
    // Index 9999 holds frame 10000, and index 10010 clamps to it.
    EXPECT_EQ(out[0], numbered(kStoreCapacityFrames));
    EXPECT_EQ(out[1], numbered(kStoreCapacityFrames));
}

TEST(FrameRec, PassThroughAllocatesNothingOnceTheSizeIsKnown) {
    PartFixture f(kPluginPath, "KWZ_FrameRec");
    // The first frame sizes the output; the three after it must not allocate.
    feed(f, numbered(1, binsFor(1024)));
    for (int i = 0; i < 3; ++i) {
        feed(f, numbered(i, binsFor(1024)));
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
    // Four blocks were run, and four sleep requests are expected.
    EXPECT_EQ(f.sleepRequests().size(), 4u);
}

} // namespace
