// How long a run is: every input file whole and the tail after the inputs, and the inputs that a
// given length cuts short, named.
#include <gtest/gtest.h>

#include "host/run_length.h"
#include "host/run_limits.h"
#include "support/frames.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

// One row of the length rules: userLength stands for --length and patchLength for the patch's
// "length" (the names the warnings use), tail is added after the inputs, and samples is nullopt
// where no run length can be chosen at all.
struct LengthCase {
    std::string name;
    std::vector<host::InputExtent> inputs;
    std::optional<std::int64_t> userLength;
    std::optional<std::int64_t> patchLength;
    std::int64_t tail;
    std::optional<std::int64_t> samples;
    std::string warning; // part of the only warning, or "" for none
};

class RunLengths : public ::testing::TestWithParam<LengthCase> {};

// Warnings are checked only when a length was chosen; in the empty case front() is streamed only
// when the check fails, that is, when the list is known to hold at least one warning.
TEST_P(RunLengths, CoverTheInputsUnlessALengthIsGiven) {
    const LengthCase& c = GetParam();
    const auto run = host::chooseRunLength(c.inputs, c.userLength, c.patchLength, c.tail);
    ASSERT_EQ(run.has_value(), c.samples.has_value());
    if (!run)
        return;
    EXPECT_EQ(run->samples, *c.samples);
    if (c.warning.empty()) {
        EXPECT_TRUE(run->warnings.empty()) << run->warnings.front();
        return;
    }
    ASSERT_EQ(run->warnings.size(), 1u);
    EXPECT_NE(run->warnings[0].find(c.warning), std::string::npos) << run->warnings[0];
}

// The third field tells the two apart: as the rows show, a file with it set runs whole past a
// patch length, while the built-in signal without it is cut.
const host::InputExtent kFile{"input 'in' (voice.wav)", 1000, true};
const host::InputExtent kSignal{"input 'in' (the built-in signal demo)", 800, false};

// Worked cases: 1000 + tail 50 = 1050 beats a patch length of 500; a patch length of 500 cuts the
// 800-sample signal and drops 300; --length 300 wins over both the patch length and the tail and
// drops 700 of the file; kMaxLength plus a tail of 1 gives no run.
INSTANTIATE_TEST_SUITE_P(
    Rules, RunLengths,
    ::testing::Values(
        LengthCase{"TheLongestInput", {kFile, kSignal}, {}, {}, 0, 1000, ""},
        LengthCase{"TheTailAfterIt", {kSignal}, {}, {}, 100, 900, ""},
        LengthCase{"AFileRunsWholePastThePatchLength", {kFile}, {}, 500, 0, 1000, ""},
        LengthCase{"AFileAndItsTailPastThePatchLength", {kFile}, {}, 500, 50, 1050, ""},
        LengthCase{"APatchLengthLongerThanTheInputs", {kFile}, {}, 1500, 50, 1500, ""},
        LengthCase{"APatchLengthCutsABuiltInSignal",
                   {kSignal},
                   {},
                   500,
                   0,
                   500,
                   "input 'in' (the built-in signal demo) has 800 samples, and the run's length "
                   "of 500 samples (the patch's \"length\") drops the last 300: give --length 800 "
                   "or more to keep them"},
        LengthCase{"TheUserLengthCutsAFile",
                   {kFile},
                   300,
                   2000,
                   100,
                   300,
                   "input 'in' (voice.wav) has 1000 samples, and the run's length of 300 samples "
                   "(--length) drops the last 700"},
        LengthCase{"TheUserLengthPastTheInputs", {kFile}, 3000, {}, 100, 3000, ""},
        LengthCase{"NoInputs", {}, {}, {}, 0, 0, ""},
        LengthCase{"BeyondTheLargestRun",
                   {{"input 'in' (long.wav)", host::kMaxLength, true}},
                   {},
                   {},
                   1,
                   std::nullopt,
                   ""}),
    test_frames::RowName());

} // namespace
