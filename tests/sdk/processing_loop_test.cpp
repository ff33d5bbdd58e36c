// The kit's processing loop as a part sees it: runs between event groups, updated marks, the
// first streaming event, graph start, sleeping and the factory's results.
#include <gtest/gtest.h>

#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using host::PartFixture;

// Pin ids in the order PRB_Echo registers its pins, 0 to 5.
enum EchoPin { valueIn, blobIn, audioIn, reportOut, blobOut, audioOut };
// The bits PRB_Echo ORs into each report.
constexpr int kValueUpdated = 1, kBlobUpdated = 2, kAudioUpdated = 4, kAudioStreaming = 8;

// The reports sent on reportOut, in send order.
std::vector<int> reports(const PartFixture& f) {
    std::vector<int> out;
    for (const auto& s : f.sentOn(reportOut))
        out.push_back(s.asInt());
    return out;
}

TEST(ProcessingLoop, OneHandlerCallPerEventGroupWithOnlyThatGroupsPinsUpdated) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.setFloat(valueIn, 1.0f, 10);
    f.setFloats(blobIn, std::vector<float>{1, 2}, 10);
    f.setFloat(valueIn, 1.0f, 20); // unchanged value: still an update
    f.runBlock(64);

    const auto sent = f.sentOn(reportOut);
    // The events at 10 form one group and the event at 20 another, so the handler runs exactly
    // twice.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 10);
    EXPECT_EQ(sent[1].time, 20);
    // Before its first streaming event the audio input counts as changed in every group.
    EXPECT_EQ(sent[0].asInt(), kValueUpdated | kBlobUpdated | kAudioUpdated);
    // The blob was updated only in the first group, so bit 2 is absent here.
    EXPECT_EQ(sent[1].asInt(), kValueUpdated | kAudioUpdated);
}

TEST(ProcessingLoop, AudioInputCountsAsChangedOnlyUntilItsFirstStreamingEvent) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.startStreaming(audioIn, 5);
    f.setFloat(valueIn, 2.0f, 9);
    f.stopStreaming(audioIn, 30);
    f.runBlock(64);
    // At 5 the start gives 4|8=12; at 9 the audio input is no longer marked, giving 1|8=9; at 30
    // the stop gives 4 alone.
    EXPECT_EQ(reports(f), (std::vector<int>{kAudioUpdated | kAudioStreaming,
                                            kValueUpdated | kAudioStreaming, kAudioUpdated}));
    // These are PRB_Echo's reports for audioOut, which follows its input's streaming state.
    const auto& changes = f.streamingChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].time, 5);
    EXPECT_TRUE(changes[0].streaming);
    EXPECT_EQ(changes[1].time, 30);
    EXPECT_FALSE(changes[1].streaming);
}

// The event at 17 splits the block into runs 0..17 and 17..64; every output sample must still
// equal twice its input.
TEST(ProcessingLoop, BlockFunctionSeesRunsBetweenEventGroupsAtAnyBlockSize) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    auto in = f.audio(audioIn);
    for (int i = 0; i < 64; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(i);
    f.setFloat(valueIn, 1.0f, 17);
    f.runBlock(64);
    const auto& out = f.recorded(audioOut);
    ASSERT_EQ(out.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 2.0f * static_cast<float>(i));
}

// Event groups at 0 and 40 split the 100-sample block into runs of 40 and 60; the switch at 40
// installs the negative function, which governs the second run.
TEST(ProcessingLoop, RunLengthsFollowEventTimesAndNewBlockFunctionTakesOverNextRun) {
    PartFixture f(kProbePluginPath, "PRB_Runs");
    f.setBool(0, false, 0);
    f.setBool(0, true, 40);
    f.runBlock(100);
    f.runBlock(7);
    std::vector<std::pair<std::int64_t, int>> runs;
    for (const auto& s : f.sentOn(1))
        runs.emplace_back(s.time, s.asInt());
    // 0..40 counted, then negative from 40 (with a copy 3 samples past the run's end).
    const std::vector<std::pair<std::int64_t, int>> expected{
        {0, 40}, {40, -60}, {103, -60}, {100, -7}, {110, -7}};
    EXPECT_EQ(runs, expected);
    // PRB_Runs turns sleep mode off, so no request is expected.
    EXPECT_TRUE(f.sleepRequests().empty());
}

// At graph start each output is sent before the handler's report: reportOut 0, an empty blob, and
// audioOut as not streaming.
TEST(ProcessingLoop, GraphStartSendsEveryOutputBeforeTheGroupsHandler) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.graphStart(0);
    f.setFloat(valueIn, 0.5f, 0);
    f.runBlock(16);
    const auto& sent = f.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].pinId, reportOut);
    EXPECT_EQ(sent[0].asInt(), 0);
    EXPECT_EQ(sent[1].pinId, blobOut);
    EXPECT_TRUE(sent[1].bytes.empty());
    EXPECT_EQ(sent[2].pinId, reportOut); // the handler's report follows
    ASSERT_EQ(f.streamingChanges().size(), 1u);
    EXPECT_FALSE(f.streamingChanges()[0].streaming);
}

// The idle block asks once. While audioIn streams, nothing is asked. After the stop at 10, a
// second request follows.
TEST(ProcessingLoop, IdlePartAsksToSleepOnlyWhileNothingStreams) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.runBlock(32);
    EXPECT_EQ(f.sleepRequests().size(), 1u);
    f.startStreaming(audioIn, 0);
    f.runBlock(32);
    EXPECT_EQ(f.sleepRequests().size(), 1u);
    f.stopStreaming(audioIn, 10);
    f.runBlock(32);
    EXPECT_EQ(f.sleepRequests().size(), 2u);
}

// The trigger reports its output stopped on the sample after its pulse: after a pulse on a block's
// last sample, that stop lies in the next block, and the part asks to sleep only once it has run.
TEST(ProcessingLoop, AStopReportedPastTheBlockKeepsThePartAwakeUntilItIsReached) {
    // The frame arrives on sample 63, the last of the first block, so the reported stop at 64 lies
    // in the second block.
    PartFixture f(kPluginPath, "KWZ_Frame2Trig");
    f.setFloats("frameIn", std::vector<float>(2 * 129, 1.0f), 63);
    f.runBlock(64);
    EXPECT_TRUE(f.sleepRequests().empty());
    f.runBlock(64);
    EXPECT_EQ(f.sleepRequests(), std::vector<std::int64_t>{64});
    EXPECT_EQ(f.recorded("pulseOut")[63], 1.0f);
    EXPECT_EQ(f.recorded("pulseOut")[64], 0.0f);
}

// The unknown pin, the output pin and the 3-byte float are all dropped; the 4-byte value at 100
// lies past 0..64, so only the second block reports, at 100.
TEST(ProcessingLoop, ValuesForUnknownPinsOrOfTheWrongSizeAreIgnored) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.setFloat(42, 1.0f, 0);
    f.setInt(reportOut, 5, 0);           // an output
    f.set(valueIn, host::Bytes(3), 0);   // a float of 3 bytes
    f.set(valueIn, host::Bytes(4), 100); // past the block: arrives in the next one
    f.runBlock(64);
    EXPECT_TRUE(f.sentOn(reportOut).empty());
    f.runBlock(64);
    const auto sent = f.sentOn(reportOut);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 100);
}

// The first block gives the blob its 16-float size; the same size again in the second block must
// need no allocation.
TEST(ProcessingLoop, ProcessingAllocatesNothingOnceValuesHaveTheirSize) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    const std::vector<float> frame(16, 1.0f);
    f.setFloats(blobIn, frame, 0);
    f.runBlock(64);
    f.setFloats(blobIn, frame, 3);
    f.setFloat(valueIn, 3.0f, 9);
    f.runBlock(64);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

// The throw at 3 also loses the event at 9 in the same block. The next block is handled normally.
TEST(ProcessingLoop, AModuleThatThrowsLosesItsBlockButNothingCrossesTheInterface) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.setFloat(valueIn, -1.0f, 3); // the probe throws on a negative value
    f.setFloat(valueIn, 1.0f, 9);
    f.runBlock(32);
    EXPECT_TRUE(f.sentOn(reportOut).empty());
    f.setFloat(valueIn, 1.0f, 4);
    f.runBlock(32);
    EXPECT_EQ(f.sentOn(reportOut).size(), 1u);
}

// With audioIn's buffer null, the handler still runs for the event at 5.
TEST(ProcessingLoop, BlockFunctionsWaitForEveryAudioBuffer) {
    PartFixture f(kProbePluginPath, "PRB_Echo");
    f.plugin()->setBuffer(audioIn, nullptr);
    f.setFloat(valueIn, 1.0f, 5);
    f.runBlock(
        64); // the events are handled; the block function, which needs the buffer, is not run
    EXPECT_EQ(f.sentOn(reportOut).size(), 1u);
    f.plugin()->setBuffer(audioIn, f.audio(audioIn).data());
    f.audio(audioIn)[0] = 1.0f;
    f.runBlock(64);
    // Index 64 is the first sample of the second block, where the restored input of 1 doubles to
    // 2.
    EXPECT_EQ(f.recorded(audioOut)[64], 2.0f);
}

// A known name succeeds with PRB_Echo's six pins, an unknown name is not supported, and a throwing
// constructor gives a failure with no part created.
TEST(Factory, AnswersEachRequestWithTheDocumentedResult) {
    PartFixture echo(kProbePluginPath, "PRB_Echo");
    EXPECT_EQ(echo.createResult(), gmpi::resultOk);
    EXPECT_EQ(echo.pins().size(), 6u);
    PartFixture missing(kProbePluginPath, "PRB_Missing");
    EXPECT_EQ(missing.createResult(), gmpi::resultNotSupported);
    EXPECT_FALSE(missing.created());
    PartFixture throws(kProbePluginPath, "PRB_Throws");
    EXPECT_EQ(throws.createResult(), gmpi::resultFail);
    EXPECT_FALSE(throws.created());
}

// The listing has blob inputs at 1 and 3 and a float input at 2. PRB_Dynamic adds countOut and one
// pin for each blob input, so it has three pins and reports 2.
TEST(Factory, PinsAreBuiltFromTheHostsListingAtSetup) {
    PartFixture::Options options;
    options.placedPins = {{0, gmpi::pinOut, gmpi::typeBlob},
                          {1, gmpi::pinIn, gmpi::typeBlob},
                          {2, gmpi::pinIn, gmpi::typeFloat},
                          {3, gmpi::pinIn, gmpi::typeBlob}};
    PartFixture f(kProbePluginPath, "PRB_Dynamic", options);
    const auto pins = f.pins();
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].direction, gmpi::pinOut);
    EXPECT_EQ(pins[1].id, 1);
    EXPECT_EQ(pins[2].id, 2);
    EXPECT_EQ(host::decodeInt(f.pinValue(0)), 2);
}

} // namespace
