// KWZ_Add: pins made from the host's listing, and sums of the frames updated together.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/paths.h"

namespace {

using namespace test_frames;

// The host's listing: its own output entry, three blob inputs and a float input between them.
// The part numbers the frame inputs it makes 1, 2, 3 in list order; only the first is in the pin
// catalogue, so the tests address the inputs by these numbers.
host::PartFixture::Options threeInputs() {
    host::PartFixture::Options o;
    o.placedPins = {{0, gmpi::pinOut, gmpi::typeBlob},
                    {1, gmpi::pinIn, gmpi::typeBlob},
                    {2, gmpi::pinIn, gmpi::typeFloat},
                    {3, gmpi::pinIn, gmpi::typeBlob},
                    {4, gmpi::pinIn, gmpi::typeBlob}};
    return o;
}

std::vector<std::pair<int, int>> pinShape(const host::PartFixture& f) {
    std::vector<std::pair<int, int>> out;
    for (const gmpi::PinInfo& p : f.pins()) {
        EXPECT_EQ(p.datatype, gmpi::typeBlob);
        out.emplace_back(p.id, p.direction);
    }
    return out;
}

TEST(KWZ_Add, MakesOneFrameInputPerListedBlobInputAfterItsOutput) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    const std::vector<std::pair<int, int>> expected{
        {0, gmpi::pinOut}, {1, gmpi::pinIn}, {2, gmpi::pinIn}, {3, gmpi::pinIn}};
    EXPECT_EQ(pinShape(f), expected);
    // Set up again: nothing is added twice.
    EXPECT_EQ(f.plugin()->finishSetup(), gmpi::resultOk);
    EXPECT_EQ(pinShape(f), expected);
}

TEST(KWZ_Add, WithoutAHostItHasItsOutputOnly) {
    host::PartFixture::Options o = threeInputs();
    o.attachHost = false;
    host::PartFixture f(kPluginPath, "KWZ_Add", o);
    EXPECT_TRUE(f.pins().empty());
    EXPECT_EQ(f.plugin()->finishSetup(), gmpi::resultOk);
    EXPECT_EQ(pinShape(f), (std::vector<std::pair<int, int>>{{0, gmpi::pinOut}}));
}

TEST(KWZ_Add, WithNoListedInputsItNeverSends) {
    host::PartFixture f(kPluginPath, "KWZ_Add");
    EXPECT_EQ(pinShape(f), (std::vector<std::pair<int, int>>{{0, gmpi::pinOut}}));
    f.setFloats(1, patternFrame({}), 3);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

TEST(KWZ_Add, SumsTheUpdatedInputsInListOrder) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    f.setFloats(2, patternFrame({{1000.0f, 1000.0f}}), 0);
    f.runBlock(16);
    f.clearRecords();
    // Inputs 1 and 3 in one group: input 2's older frame takes no part.
    f.setFloats(3, patternFrame({{1.0f, -1e8f}, {0.5f, 0.25f}}), 9);
    f.setFloats(1, patternFrame({{1e8f, 1.0f}, {1.0f, 2.0f}}), 9);
    f.runBlock(16);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 16 + 9);
    const auto bins = binsOf(sent[0]);
    const auto f1 = binsOf(patternFrame({{1e8f, 1.0f}, {1.0f, 2.0f}}));
    const auto f3 = binsOf(patternFrame({{1.0f, -1e8f}, {0.5f, 0.25f}}));
    EXPECT_TRUE(sameBits(bins[0], ComplexBin{(1e8f + 1.0f), 1.0f + -1e8f}));
    for (std::size_t k = 1; k < bins.size(); ++k)
        EXPECT_TRUE(sameBits(bins[k], ComplexBin{f1[k].re + f3[k].re, f1[k].im + f3[k].im})) << k;
}

// ((1e8 + -1e8) + 1) = 1 in list order; any other order loses the 1 to rounding.
TEST(KWZ_Add, OrderOfSummingFollowsThePins) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    f.setFloats(1, patternFrame({{1e8f, 0.0f}}), 0);
    f.setFloats(2, patternFrame({{-1e8f, 0.0f}}), 0);
    f.setFloats(3, patternFrame({{1.0f, 0.0f}}), 0);
    f.runBlock(4);
    ASSERT_EQ(f.sentOn("frameOut").size(), 1u);
    EXPECT_EQ(binsOf(f.sentOn("frameOut")[0])[0].re, 1.0f);
}

TEST(KWZ_Add, OneUpdatedInputPassesAsACopy) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    const auto frame = patternFrame({{-0.0f, 3.5f}});
    f.setFloats(2, frame, 5);
    f.runBlock(16);
    ASSERT_EQ(f.sentOn("frameOut").size(), 1u);
    EXPECT_EQ(f.sentOn("frameOut")[0].bytes, host::encodeFloats(frame));
}

TEST(KWZ_Add, SendsNothingForMixedOrInvalidSizes) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    f.setFloats(1, patternFrame({}, 257), 1);
    f.setFloats(3, patternFrame({}, 513), 1);
    f.runBlock(8);
    f.set(1, {}, 2);
    f.set(2, {}, 2);
    f.runBlock(8);
    f.setFloats(1, std::vector<float>(256, 1.0f), 3);
    f.setFloats(2, std::vector<float>(256, 1.0f), 3);
    f.runBlock(8);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

TEST(KWZ_Add, AllocatesNothingOnceTheOutputHasTheFrameSize) {
    host::PartFixture f(kPluginPath, "KWZ_Add", threeInputs());
    const auto frame = patternFrame({}, 8193);
    for (int block = 0; block < 2; ++block) {
        f.setFloats(1, frame, 3);
        f.setFloats(3, frame, 3);
        f.runBlock(8);
    }
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

} // namespace
