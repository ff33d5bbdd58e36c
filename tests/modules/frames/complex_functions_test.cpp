// Per-bin results of the complex exponential, logarithm and power modules. Rows with a tolerance
// go through the fast approximations, whose logarithm is a quadratic fit of the mantissa (errors up
// to about 5e-3 in ln) and whose power of two is good to about 1e-4 relative; the rows of exact
// rules and floors compare bit for bit.
#include "support/test_numbers.h"
#include "tests/modules/frames/per_bin_table.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using namespace test_frames;
using namespace per_bin;

constexpr float kFloor = 1.1755178e-38f;

class ComplexFunction : public testing::TestWithParam<PerBinRow> {};

TEST_P(ComplexFunction, GivesTheBins) {
    checkPerBinRow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    FrameArithmetic, ComplexFunction,
    testing::Values(
        PerBinRow{"ExpExactValues",
                  "KWZ_Exp",
                  {},
                  {{0, {0.0f, 0.0f}, {1.0f, 0.0f}},
                   {1, {-100.0f, 0.0f}, {kFloor, 0.0f}},
                   {2, {-0.0f, -0.0f}, {1.0f, 0.0f}}}},
        PerBinRow{"ExpNear",
                  "KWZ_Exp",
                  {},
                  {{0, {1.0f, 0.0f}, {2.71829f, 0.0f}},
                   {1, {0.0f, kPiFloat}, {-1.0f, 0.0f}},
                   {2, {200.0f, 0.0f}, {3.38e38f, 0.0f}}},
                  2e36f},
        PerBinRow{"ExpSmall",
                  "KWZ_Exp",
                  {},
                  {{0, {1.0f, 0.0f}, {2.71829f, 0.0f}},
                   {1, {0.0f, kPiFloat}, {-1.0f, 0.0f}},
                   {2, {0.0f, 1.5707964f}, {0.0f, 1.0f}}},
                  1e-3f},
        PerBinRow{"LogNear",
                  "KWZ_Log",
                  {},
                  {{0, {1.0f, 0.0f}, {-4.1e-8f, 0.0f}},
                   {1, {2.0f, 0.0f}, {0.693147f, 0.0f}},
                   {2, {-1.0f, 0.0f}, {-2.1e-8f, kPiFloat}},
                   {3, {0.0f, 1.0f}, {-2.1e-8f, 1.5707964f}},
                   {4, {0.0f, -1.0f}, {-2.1e-8f, -1.5707964f}}},
                  1e-6f},
        PerBinRow{"LogOfZero", "KWZ_Log", {}, {{0, {0.0f, 0.0f}, {-88.03f, 0.0f}}}, 0.01f},
        PerBinRow{"PowExactRules",
                  "KWZ_Pow",
                  {{"exponent", 2.0f}},
                  {{1, {1.0f, 1.0f}, {0.0f, 2.0f}}, {2, {3.0f, -0.5f}, {8.75f, -3.0f}}}},
        PerBinRow{"PowCube", "KWZ_Pow", {{"exponent", 3.0f}}, {{1, {1.0f, 1.0f}, {-2.0f, 2.0f}}}},
        PerBinRow{"PowMinusOne",
                  "KWZ_Pow",
                  {{"exponent", -1.0f}},
                  {{1, {0.0f, 2.0f}, {0.0f, -0.5f}},
                   {2, {0.0f, 0.0f}, {0.0f, 0.0f}},
                   {3, {1e-30f, 0.0f}, {1e30f, -0.0f}},
                   {4, {0.0f, 1e-45f}, {0.0f, -kLargest}}}},
        PerBinRow{"PowZeroGivesOne",
                  "KWZ_Pow",
                  {{"exponent", 0.0f}},
                  {{0, {0.0f, 0.0f}, {1.0f, 0.0f}}, {1, {-7.0f, 3.0f}, {1.0f, 0.0f}}}},
        PerBinRow{"PowOnePassesBitForBit",
                  "KWZ_Pow",
                  {{"exponent", 1.0f}},
                  {{0, {-0.0f, 0.0f}, {-0.0f, 0.0f}},
                   {1, {kNaN, 1.0f}, {kNaN, 1.0f}},
                   {2, {1e-45f, -3.0f}, {1e-45f, -3.0f}}}},
        PerBinRow{"PowSquareSaturates",
                  "KWZ_Pow",
                  {{"exponent", 2.0f}},
                  {{1, {1e20f, 1e20f}, {0.0f, kLargest}}}},
        PerBinRow{"PowGeneralZeroBin",
                  "KWZ_Pow",
                  {{"exponent", -2.5f}},
                  {{1, {0.0f, 0.0f}, {0.0f, 0.0f}}, {2, {-0.0f, -0.0f}, {0.0f, 0.0f}}}},
        PerBinRow{"PowGeneral",
                  "KWZ_Pow",
                  {{"exponent", 0.5f}},
                  {{1, {4.0f, 0.0f}, {2.0f, 0.0f}}, {2, {-4.0f, 0.0f}, {0.0f, 2.0f}}},
                  0.01f},
        // |1 + i|^2.5 = 2.378 at 0.3125 turn: 2.378 * (cos, sin)(2 pi * 0.3125).
        PerBinRow{"PowGeneralPhase",
                  "KWZ_Pow",
                  {{"exponent", 2.5f}},
                  {{1, {1.0f, 1.0f}, {-0.9101f, 2.1972f}}},
                  0.01f},
        // Non-finite phases fold to 0: the power's floor or clamp at phase 0, never NaN (|-1| reads
        // as slightly below 1 through fastLn, so its infinite power is the floor).
        PerBinRow{"PowNaNExponent",
                  "KWZ_Pow",
                  {{"exponent", kNaN}},
                  {{1, {1.0f, 1.0f}, {kFloor, 0.0f}},
                   {2, {4.0f, 0.0f}, {kFloor, 0.0f}},
                   {3, {kNaN, 0.0f}, {kFloor, 0.0f}}}},
        PerBinRow{"PowInfiniteExponent",
                  "KWZ_Pow",
                  {{"exponent", kInf}},
                  {{1, {-1.0f, 0.0f}, {kFloor, 0.0f}}}}),
    RowName{});

} // namespace
