// The modules that measure a stream's overlap from the samples counted since its last frame: a gap
// longer than any counter's range measures no overlap, exactly as a short irregular gap does, and
// never wraps round into a valid one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/block_runs.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

constexpr int kN = 1024;
constexpr std::int64_t kHop = 256;       // overlap 4
constexpr std::int64_t kIrregular = 768; // N / 768 = 1: no overlap
constexpr std::int64_t kEighthHop = 128; // overlap 8, another valid one
constexpr std::int32_t kLongBlock = 1 << 20;

struct SpacingRow {
    std::string name;
    const char* id;
    std::vector<const char*> framePins; // every frame arrives on each of these
    const char* controlPin;             // an audio control held steady, or null
    int gapBefore;                      // the frame the gap leads to
    // Pins set in the group of frame i, before it.
    std::function<void(host::PartFixture&, int)> pinsAt;
};

// Eight frames a hop apart but for gapSamples before frame gapBefore; the frames sent, in order.
std::vector<std::vector<float>> framesAround(const SpacingRow& row, std::int64_t gapSamples) {
    host::PartFixture::Options options;
    options.maxBlock = kLongBlock;
    host::PartFixture f(kPluginPath, row.id, options);
    if (row.controlPin != nullptr) {
        const std::span<float> control = f.audio(row.controlPin);
        std::fill(control.begin(), control.end(), 0.03f);
    }
    for (int i = 0; i < 8; ++i) {
        row.pinsAt(f, i);
        const std::vector<float> frame =
            block_runs::hannCosine(kN, 20.3 + 0.1 * i, 0.8, 0.3 * static_cast<double>(i));
        for (const char* pin : row.framePins)
            f.setFloats(pin, frame, 0);
        const std::int64_t toNext = i + 1 == row.gapBefore ? gapSamples : kHop;
        for (std::int64_t left = toNext; left > 0; left -= kLongBlock)
            f.runBlock(static_cast<std::int32_t>(std::min<std::int64_t>(left, kLongBlock)));
    }
    return test_frames::framesSent(f, "frameOut");
}

class FrameSpacing : public testing::TestWithParam<SpacingRow> {};

// Past 2^24 (where some counters stop), past 2^31 (where a 32-bit one would overflow) and 2^32
// plus an eighth of N (where one that wrapped would measure overlap 8).
TEST_P(FrameSpacing, AGapPastAnyCounterMeasuresNoOverlap) {
    const std::vector<std::vector<float>> irregular = framesAround(GetParam(), kIrregular);
    ASSERT_EQ(irregular.size(), 8u);
    ASSERT_NE(framesAround(GetParam(), kEighthHop), irregular) << "the gap must matter";
    for (const std::int64_t gap : {(std::int64_t{1} << 24) + kHop, (std::int64_t{1} << 31) + kHop,
                                   (std::int64_t{1} << 32) + kEighthHop})
        EXPECT_EQ(framesAround(GetParam(), gap), irregular) << "gap " << gap;
}

void noPins(host::PartFixture&, int) {}

void exactShifts(host::PartFixture& f, int i) {
    if (i == 0)
        f.setInt("shiftMode", 1);
}

void holdCapturingAtFrameOne(host::PartFixture& f, int i) {
    if (i == 0)
        f.setInt("holdMode", 1);
    if (i == 1)
        f.setBool("gateIn", true);
}

void stretchConvolution(host::PartFixture& f, int i) {
    if (i == 0)
        f.setInt("methodChoice", 2);
}

// The phase-following modules measure at their second frame; the hold, capturing at frame 1,
// resynthesises frame 2 at the overlap measured there; the others need frames of the stream in
// their rings first.
INSTANTIATE_TEST_SUITE_P(
    MeasuredOverlap, FrameSpacing,
    testing::Values(
        SpacingRow{"UnWindow", "KWZ_UnWindow", {"frameIn"}, nullptr, 4, noPins},
        SpacingRow{"FreqShift", "KWZ_FreqShift", {"frameIn"}, "shiftIn", 1, exactShifts},
        SpacingRow{"PitchShift", "KWZ_PitchShift", {"frameIn"}, "pitchIn", 1, exactShifts},
        SpacingRow{"Hold", "KWZ_Hold", {"frameIn"}, "pitchIn", 2, holdCapturingAtFrameOne},
        SpacingRow{
            "IRConv", "KWZ_IRConv", {"frameIn", "responseIn"}, nullptr, 4, stretchConvolution}),
    test_frames::RowName{});

} // namespace
