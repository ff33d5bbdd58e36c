// The levels the host watches on every output channel while a run goes: what an output file
// clips, told apart from what a float file keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "host/run_checks.h"
#include "support/table_rows.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

// An integer file clips a sample only where it lies beyond full scale by more than half a step:
// a sample within half a step of full scale is written as full scale, as rounding writes any other.
struct ClipRow {
    std::string name;
    int integerBits; // 0: a float file
    float sample;
    bool clipped;
};

class ClipLevels : public ::testing::TestWithParam<ClipRow> {};

TEST_P(ClipLevels, CountWhatTheFileClips) {
    host::ChannelLevels levels(GetParam().integerBits);
    levels.note(GetParam().sample);
    EXPECT_EQ(levels.clipped, GetParam().clipped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Run, ClipLevels,
    ::testing::Values(
        ClipRow{"FullScale16", 16, 1.0f, false},
        ClipRow{"HalfAStepAbove16", 16, 1.0f + 0x1p-16f, false},
        ClipRow{"PastHalfAStepAbove16", 16, std::nextafter(1.0f + 0x1p-16f, 2.0f), true},
        ClipRow{"HalfAStepBelowMinus16", 16, -1.0f - 0x1p-16f, false},
        ClipRow{"PastHalfAStepBelowMinus16", 16, std::nextafter(-1.0f - 0x1p-16f, -2.0f), true},
        ClipRow{"FullScale24", 24, 1.0f, false},
        ClipRow{"OneFloatStepAbove24", 24, std::nextafter(1.0f, 2.0f), true},
        ClipRow{"FarAboveInAFloatFile", 0, 1e30f, false}),
    test_frames::RowName());

} // namespace
