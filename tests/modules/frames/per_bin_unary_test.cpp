// Exact per-bin results of the constant and unary frame modules.
#include "support/test_numbers.h"
#include "tests/modules/frames/per_bin_table.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using namespace test_frames;
using namespace per_bin;

// Rows leave tolerance at 0, so checkPerBinRow compares every listed bin bit for bit, including
// the sign of each zero.
class PerBinUnary : public testing::TestWithParam<PerBinRow> {};

// checkPerBinRow sets the row's parameters in group 0 and writes the listed bins into a patterned
// frame sent in group 1. It then runs 8 samples and expects exactly one frame on frameOut.
TEST_P(PerBinUnary, GivesTheExactBins) {
    checkPerBinRow(GetParam());
}

// Worked cases: (1.5, -2) times i is (2, 1.5), and (-1, 0) times i has real part -1*0 - 0*1 = -0.
// CMulByZero keeps the pin defaults, which the expected zeros show to be 0. In
// CMulSaturatesOverflow each product of 1e30 by 1e30 leaves the float range, so the imaginary part
// is held at kLargest while the cancelling real part comes out 0. KWZ_PhRem gives 5e30 for (3e30,
// 4e30) although the squares overflow. KWZ_Recip turns a zero of either sign into zeroValue, and
// holds the reciprocal of 1e-45 at kLargest.
INSTANTIATE_TEST_SUITE_P(
    FrameArithmetic, PerBinUnary,
    testing::Values(
        PerBinRow{"CMulQuarterTurn",
                  "KWZ_CMul",
                  {{"constantRe", 0.0f}, {"constantIm", 1.0f}},
                  {{0, {3.0f, 0.0f}, {0.0f, 3.0f}},
                   {1, {1.5f, -2.0f}, {2.0f, 1.5f}},
                   {kNyquist, {-1.0f, 0.0f}, {-0.0f, -1.0f}}}},
        PerBinRow{"CMulByZero",
                  "KWZ_CMul",
                  {},
                  {{1, {1.5f, -2.0f}, {0.0f, 0.0f}}, {2, {-1.5f, 2.0f}, {-0.0f, 0.0f}}}},
        PerBinRow{"CMulRoundsEachProductFirst",
                  "KWZ_CMul",
                  {{"constantRe", 1.0000001f}, {"constantIm", 3.0f}},
                  {{1,
                    {1.0000001f, 1.0f},
                    {1.0000001f * 1.0000001f - 3.0f, 1.0000001f * 3.0f + 1.0000001f}}}},
        PerBinRow{"CMulSaturatesOverflow",
                  "KWZ_CMul",
                  {{"constantRe", 1e30f}, {"constantIm", 1e30f}},
                  {{1, {1e30f, 1e30f}, {0.0f, kLargest}}, {2, {1e10f, -1e10f}, {kLargest, 0.0f}}}},
        PerBinRow{"CAddReachesDcAndNyquist",
                  "KWZ_CAdd",
                  {{"constantRe", 0.0f}, {"constantIm", 1.0f}},
                  {{0, {0.5f, 0.0f}, {0.5f, 1.0f}},
                   {1, {1.5f, -2.0f}, {1.5f, -1.0f}},
                   {kNyquist, {-1.0f, 0.0f}, {-1.0f, 1.0f}}}},
        PerBinRow{"ConjFlipsTheSignOfZero",
                  "KWZ_Conj",
                  {},
                  {{0, {0.5f, 0.0f}, {0.5f, -0.0f}},
                   {1, {1.5f, -2.0f}, {1.5f, 2.0f}},
                   {kNyquist, {-1.0f, -0.0f}, {-1.0f, 0.0f}}}},
        PerBinRow{"DcnGainZeroTouchesTwoReOnly",
                  "KWZ_DCN",
                  {{"dcNyquistGain", 0.0f}},
                  {{0, {0.5f, 0.25f}, {0.0f, 0.25f}},
                   {1, {1.5f, -2.0f}, {1.5f, -2.0f}},
                   {kNyquist - 1, {7.0f, 8.0f}, {7.0f, 8.0f}},
                   {kNyquist, {-1.0f, 0.5f}, {-0.0f, 0.5f}}}},
        PerBinRow{"DcnGainOnePasses",
                  "KWZ_DCN",
                  {{"dcNyquistGain", 1.0f}},
                  {{0, {0.5f, 0.25f}, {0.5f, 0.25f}}, {kNyquist, {-1.0f, 0.5f}, {-1.0f, 0.5f}}}},
        PerBinRow{"PhRemGivesMagnitudes",
                  "KWZ_PhRem",
                  {},
                  {{1, {3.0f, -4.0f}, {5.0f, 0.0f}},
                   {2, {-0.0f, 0.0f}, {0.0f, 0.0f}},
                   {3, {3e30f, 4e30f}, {5e30f, 0.0f}}}},
        PerBinRow{"RecipRules",
                  "KWZ_Recip",
                  {{"zeroValue", 7.0f}},
                  {{1, {0.0f, 2.0f}, {0.0f, -0.5f}},
                   {2, {0.0f, 0.0f}, {7.0f, 0.0f}},
                   {3, {-0.0f, 0.0f}, {7.0f, 0.0f}},
                   {4, {2.0f, 0.0f}, {0.5f, -0.0f}}}},
        // Squared magnitudes that underflow or overflow in single precision.
        PerBinRow{"RecipOfTinyAndHugeBins",
                  "KWZ_Recip",
                  {},
                  {{1, {1e-30f, 0.0f}, {1e30f, -0.0f}},
                   {2, {0.0f, -1e-30f}, {0.0f, 1e30f}},
                   {3, {1e-45f, 0.0f}, {kLargest, -0.0f}},
                   {4, {1e30f, 0.0f}, {1e-30f, -0.0f}}}}),
    RowName{});

} // namespace
