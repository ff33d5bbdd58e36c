// Per-bin results of the two-frame combination modules, exact to the bit.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using namespace test_frames;

// One bin position of a test row: the bins fed on frameA and frameB at that index and the output
// bin the module must produce there.
struct PairBin {
    ComplexBin a;
    ComplexBin b;
    ComplexBin expected;
};

// A table row; name becomes the test name through RowName, and params are written before either
// frame arrives.
struct PairRow {
    std::string name;
    const char* id; // a module with pins frameA, frameB and frameOut
    std::vector<std::pair<const char*, float>> params; // set as floats, or as an int on enum pins
    // When true, every param goes through setInt with its float truncated to an integer, so the
    // operation value 1.0f arrives as 1.
    bool enumParams;
    std::vector<PairBin> bins;
};

class PairRule : public testing::TestWithParam<PairRow> {};

TEST_P(PairRule, GivesTheExactBins) {
    const PairRow& row = GetParam();
    host::PartFixture f(kPluginPath, row.id);
    for (const auto& [pin, value] : row.params) {
        if (row.enumParams)
            f.setInt(pin, static_cast<std::int32_t>(value), 0);
        else
            f.setFloat(pin, value, 0);
    }
    std::vector<ComplexBin> a, b;
    for (const PairBin& p : row.bins) {
        a.push_back(p.a);
        b.push_back(p.b);
    }
    // Both frames land at offset 2 of the same 8-sample block, so the module sees them as one pair
    // and must answer with exactly one frame.
    f.setFloats("frameA", patternFrame(a), 2);
    f.setFloats("frameB", patternFrame(b), 2);
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    const auto bins = binsOf(sent[0]);
    // Only as many bins as the row lists are checked; the rest of each patternFrame is not
    // compared.
    for (std::size_t k = 0; k < row.bins.size(); ++k) {
        SCOPED_TRACE("bin " + std::to_string(k));
        EXPECT_TRUE(sameBits(bins[k], row.bins[k].expected))
            << "got (" << bins[k].re << ", " << bins[k].im << ")";
    }
}

// Worked rows: Mult gives (1+2i)(3+4i) = -5+10i. Subtract gives (3-4i)-(1+0.5i) = 2-4.5i. Div
// gives (1+i)/(2i) = 0.5-0.5i. With Div, x/0 yields divByZeroValue 9, including when x is NaN, and
// 0/0 yields zeroByZeroValue -4 for either sign of zero. MPComb keeps the magnitude of a (5 for
// 3+4i) with the direction of b, and gives 5+0i when b is zero. MagLogic sends the larger or
// smaller magnitude as a real bin, and a NaN magnitude loses to the other side.
INSTANTIATE_TEST_SUITE_P(
    FrameArithmetic, PairRule,
    testing::Values(
        PairRow{"Mult",
                "KWZ_Mult",
                {},
                false,
                {{{1.0f, 2.0f}, {3.0f, 4.0f}, {-5.0f, 10.0f}},
                 {{1e30f, 1e30f}, {1e30f, -1e30f}, {kLargest, 0.0f}}}},
        PairRow{"SubtractSameFrame",
                "KWZ_Subtract",
                {},
                false,
                {{{1.0f, 2.0f}, {1.0f, 2.0f}, {0.0f, 0.0f}},
                 {{3.0f, -4.0f}, {1.0f, 0.5f}, {2.0f, -4.5f}}}},
        PairRow{"Div",
                "KWZ_Div",
                {{"divByZeroValue", 9.0f}, {"zeroByZeroValue", -4.0f}},
                false,
                {{{1.0f, 0.0f}, {0.0f, 0.0f}, {9.0f, 0.0f}},
                 {{0.0f, 0.0f}, {0.0f, 0.0f}, {-4.0f, 0.0f}},
                 {{0.0f, -0.0f}, {-0.0f, 0.0f}, {-4.0f, 0.0f}},
                 {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 0.0f}},
                 {{1.0f, 1.0f}, {0.0f, 2.0f}, {0.5f, -0.5f}},
                 {{kNaN, 0.0f}, {0.0f, 0.0f}, {9.0f, 0.0f}},
                 // Divisors whose square leaves the float range: the quotient is exact or held.
                 {{1.0f, 0.0f}, {1e-30f, 0.0f}, {1e30f, 0.0f}},
                 {{0.0f, 0.0f}, {0.0f, 1e-30f}, {0.0f, 0.0f}},
                 {{1e30f, 0.0f}, {1e-30f, 0.0f}, {kLargest, 0.0f}},
                 {{0x1p100f, 0x1p100f}, {0x1p80f, -0x1p80f}, {0.0f, 0x1p20f}}}},
        PairRow{"MPComb",
                "KWZ_MPComb",
                {},
                false,
                {{{3.0f, 4.0f}, {0.0f, -2.0f}, {0.0f, -5.0f}},
                 {{3.0f, 4.0f}, {0.0f, 0.0f}, {5.0f, 0.0f}},
                 {{3.0f, 4.0f}, {0.0f, -1e-30f}, {0.0f, -5.0f}},
                 {{3e30f, 4e30f}, {-2.0f, 0.0f}, {-5e30f, 0.0f}}}},
        PairRow{"MagLogicMaximum",
                "KWZ_MagLogic",
                {{"operation", 0.0f}},
                true,
                {{{3.0f, 4.0f}, {-6.0f, 0.0f}, {6.0f, 0.0f}},
                 {{3.0f, 4.0f}, {-5.0f, -0.0f}, {5.0f, 0.0f}},
                 {{kNaN, 1.0f}, {2.0f, 0.0f}, {2.0f, 0.0f}}}},
        PairRow{"MagLogicMinimum",
                "KWZ_MagLogic",
                {{"operation", 1.0f}},
                true,
                {{{3.0f, 4.0f}, {-6.0f, 0.0f}, {5.0f, 0.0f}},
                 {{0.0f, -5.0f}, {5.0f, 0.0f}, {5.0f, 0.0f}},
                 {{kNaN, 1.0f}, {2.0f, 0.0f}, {2.0f, 0.0f}}}}),
    RowName{});

// The value pin is set alone at offset 4; the next pair, where 1 is divided by 0, must then use
// it.
TEST(KWZ_Div, AZeroDivisorValueAloneSendsNothingAndAppliesToTheNextPair) {
    host::PartFixture f(kPluginPath, "KWZ_Div");
    f.setFloat("divByZeroValue", 3.0f, 4);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    f.setFloats("frameA", patternFrame({{1.0f, 0.0f}}), 5);
    f.setFloats("frameB", patternFrame({{0.0f, 0.0f}}), 5);
    f.runBlock(16);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    // The first block ran 16 samples, so offset 5 of the second block is time 21.
    EXPECT_EQ(sent[0].time, 16 + 5);
    EXPECT_EQ(binsOf(sent[0])[0].re, 3.0f);
}

} // namespace
