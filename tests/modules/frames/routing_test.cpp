// The routing modules: re-timing by a clock stream and the two stream switches.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using host::Bytes;
using host::PartFixture;
using namespace test_frames;

// A blob of `count` bytes that tells blobs apart by its first byte.
Bytes blob(int count, unsigned char tag) {
    // Every byte is 0x5a except the first, which carries the tag; with count 0 the blob is empty
    // and the tag is unused.
    Bytes b(static_cast<std::size_t>(count), std::byte{0x5a});
    if (count > 0)
        b[0] = std::byte{tag};
    return b;
}

// Returns the bytes of each send on the pin, in send order.
std::vector<Bytes> bytesSent(const PartFixture& f, host::PinRef pin) {
    std::vector<Bytes> out;
    for (const auto& s : f.sentOn(pin))
        out.push_back(s.bytes);
    return out;
}

// ---- KWZ_Resync ----

TEST(Resync, SendsTheCurrentSourceAtEveryClockOfTheSameSize) {
    PartFixture f(kPluginPath, "KWZ_Resync");
    f.set("sourceIn", blob(4104, 1), 2);
    f.runBlock(32);
    EXPECT_TRUE(f.sentOn("frameOut").empty()) << "a source update alone sends nothing";
    // The clocks at 5 and 20 of the second block, which starts at 32, each send the held source 1,
    // at times 37 and 52.
    f.set("clockIn", blob(4104, 9), 5);
    f.set("clockIn", blob(4104, 9), 20);
    f.runBlock(32);
    f.set("sourceIn", blob(4104, 2), 7); // both in one group: the new source is sent
    f.set("clockIn", blob(4104, 9), 7);
    f.runBlock(32);
    EXPECT_EQ(bytesSent(f, "frameOut"),
              (std::vector<Bytes>{blob(4104, 1), blob(4104, 1), blob(4104, 2)}));
    // The third block starts at 64, so the source and clock at time 7 give 71.
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), (std::vector<std::int64_t>{37, 52, 71}));
}

struct ResyncCase {
    const char* name;
    int clockBytes;
    int sourceBytes;
    bool sends;
};

class ResyncSizes : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(ResyncSizes, SendsOnlyWhenBothHoldBytesOfOneSize) {
    const ResyncCase& c = GetParam();
    PartFixture f(kPluginPath, "KWZ_Resync");
    f.set("sourceIn", blob(c.sourceBytes, 3), 0);
    f.set("clockIn", blob(c.clockBytes, 4), 1);
    f.runBlock(8);
    EXPECT_EQ(f.sentOn("frameOut").size(), c.sends ? 1u : 0u);
}

// Only equal sizes are checked: 100-byte blobs, which are no frame, still pass, while a smaller or
// empty source, or an empty clock, sends nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ResyncSizes,
                         ::testing::Values(ResyncCase{"SameFrameSize", 4104, 4104, true},
                                           ResyncCase{"SmallerSource", 4104, 2056, false},
                                           ResyncCase{"EmptySource", 4104, 0, false},
                                           ResyncCase{"EmptyClock", 0, 0, false},
                                           ResyncCase{"NotAFrame", 100, 100, true}),
                         RowName{});

// ---- The two switches ----

TEST(StreamSwitch2In, PassesOnlyTheSelectedInputFollowingTheSwitchOfTheSameGroup) {
    // select starts false, so only inputA passes at first. After the empty blob is dropped, a
    // 100-byte blob still passes even though earlier blobs were 64 bytes.
    PartFixture f(kPluginPath, "KWZ_StreamSwitch2In");
    f.set("inputA", blob(64, 1), 1);
    f.set("inputB", blob(64, 2), 1); // both in one group: only A
    f.set("inputB", blob(64, 3), 4); // dropped
    f.setBool("select", true, 6);
    f.set("inputB", blob(64, 4), 6); // the switch moves first: passed
    f.set("inputA", blob(64, 5), 8); // dropped
    f.setBool("select", false, 10);  // a switch alone sends nothing
    f.set("inputA", blob(0, 0), 12); // empty: never passed
    f.set("inputA", blob(100, 6), 14);
    f.runBlock(32);
    EXPECT_EQ(bytesSent(f, "frameOut"),
              (std::vector<Bytes>{blob(64, 1), blob(64, 4), blob(100, 6)}));
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), (std::vector<std::int64_t>{1, 6, 14}));
}

TEST(StreamSwitch2Out, SendsEachBlobToTheSelectedOutputOnly) {
    PartFixture f(kPluginPath, "KWZ_StreamSwitch2Out");
    // select starts false, which sends to outputA. The switch at time 3 already routes the blob of
    // time 3 to outputB, and the switch at time 7 sends the blob at time 9 back to outputA.
    f.set("frameIn", blob(100, 1), 1);
    f.setBool("select", true, 3);
    f.set("frameIn", blob(100, 2), 3);
    f.set("frameIn", blob(0, 0), 5); // empty: sent nowhere
    f.setBool("select", false, 7);   // alone: sends nothing
    f.set("frameIn", blob(4104, 3), 9);
    f.runBlock(32);
    EXPECT_EQ(bytesSent(f, "outputA"), (std::vector<Bytes>{blob(100, 1), blob(4104, 3)}));
    EXPECT_EQ(timesOf(f.sentOn("outputA")), (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(bytesSent(f, "outputB"), std::vector<Bytes>{blob(100, 2)});
    EXPECT_EQ(timesOf(f.sentOn("outputB")), std::vector<std::int64_t>{3});
}

struct RouteCase {
    const char* name;
    const char* id;
    const char* in;
    const char* extraIn; // a second input fed with the same blob (the clock of KWZ_Resync)
};

class RoutingModule : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutingModule, RoutesWithoutAllocatingOnceTheSizeIsKnownAndSleeps) {
    const RouteCase& c = GetParam();
    PartFixture f(kPluginPath, c.id);
    for (int i = 0; i < 4; ++i) {
        // Four same-sized blobs with distinct tags, one per block. For KWZ_Resync the clock
        // arrives in the same group, so each block sends its source. Only the first block may
        // allocate, and each block ends with one sleep request.
        f.set(c.in, blob(4104, static_cast<unsigned char>(i)), 0);
        if (c.extraIn != nullptr)
            f.set(c.extraIn, blob(4104, 0), 0);
        f.runBlock(16);
        if (i > 0) {
            EXPECT_EQ(f.partAllocationsInLastBlock(), 0u) << "blob " << i;
        }
    }
    EXPECT_EQ(f.sent().size(), 4u);
    EXPECT_EQ(f.sleepRequests().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    All, RoutingModule,
    ::testing::Values(RouteCase{"Resync", "KWZ_Resync", "sourceIn", "clockIn"},
                      RouteCase{"SwitchIn", "KWZ_StreamSwitch2In", "inputA", nullptr},
                      RouteCase{"SwitchOut", "KWZ_StreamSwitch2Out", "frameIn", nullptr}),
    RowName{});

} // namespace
