// What every frame arithmetic module shares: when it sends, where, and that it allocates nothing
// once its output has the frame's size.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/paths.h"

namespace {

using test_frames::patternFrame;

// Every module sends on frameOut.
struct Shape {
    // Module id given to PartFixture; shapeName also uses it as the row's test name, so rows of
    // one suite need distinct ids.
    const char* id;
    const char* frameA;
    // The second frame input pin; setFrames and the invalid-size test also feed it when it is set.
    const char* frameB; // nullptr: one frame input
    // Parameter pin that setParam writes; the allocation test sets it only when it is given.
    const char* param;  // nullptr: no parameter pin
    // True for integer pins: setParam then writes 1 rather than 0.75.
    bool enumParam = false;
};

// gtest calls this to print a row in failure messages, as the id followed by the parameter pin
// when there is one.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.id;
    if (s.param != nullptr)
        *os << " " << s.param;
}

std::string shapeName(const testing::TestParamInfo<Shape>& info) {
    return info.param.id;
}

// Requires s.param to be non-null; the callers only reach it for rows that name a parameter pin.
void setParam(host::PartFixture& f, const Shape& s, int position) {
    if (s.enumParam)
        f.setInt(s.param, 1, position);
    else
        f.setFloat(s.param, 0.75f, position);
}

// Both inputs get the same frame at the same position, so a pair module receives a matching pair
// within one group.
void setFrames(host::PartFixture& f, const Shape& s, const std::vector<float>& frame,
               int position) {
    f.setFloats(s.frameA, frame, position);
    if (s.frameB != nullptr)
        f.setFloats(s.frameB, frame, position);
}

class EveryFrameModule : public testing::TestWithParam<Shape> {};

// The first empty block moves time to 64, so a frame at position 37 of the second block is
// expected at 64 + 37 = 101.
TEST_P(EveryFrameModule, SendsOneFrameAtTheTimeOfItsGroup) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    ASSERT_TRUE(f.created());
    f.runBlock(64);
    // 257 bins is N = 512, a valid size, so exactly one frame must come out.
    setFrames(f, s, patternFrame({{0.5f, 0.0f}, {1.0f, -2.0f}}, 257), 37);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 64 + 37);
    // Each bin is two 4-byte floats: 257 * 8 = 2056 bytes.
    EXPECT_EQ(sent[0].bytes.size(), 257u * 8u);
}

TEST_P(EveryFrameModule, FramesOfInvalidSizeSendNothing) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    // Empty; N = 254; not a multiple of 8; N = 128; N = 16386; N = 32768.
    for (const std::size_t floats : {0u, 256u, 259u, 130u, 16388u, 32770u}) {
        SCOPED_TRACE(floats);
        std::vector<float> frame(floats, 0.5f);
        // The 259-float entry is written as 1036 raw zero bytes through set(), and the float
        // vector built above goes unused.
        if (floats == 259u) {
            host::Bytes odd(1036, std::byte{0});
            f.set(s.frameA, odd, 3);
            if (s.frameB != nullptr)
                f.set(s.frameB, odd, 3);
        } else {
            setFrames(f, s, frame, 3);
        }
        // Each size gets a block of its own, so a frame sent for any of them would show up in
        // frameOut.
        f.runBlock(16);
    }
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

// The first block gives the output its size; only the second block, which also carries a parameter
// update, is measured.
TEST_P(EveryFrameModule, AllocatesNothingOnceTheOutputHasTheFrameSize) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    // 8193 bins is N = 16384, the largest valid size, so the output is sized for the biggest
    // frame.
    const auto frame = patternFrame({{2.0f, 1.0f}, {0.0f, 0.0f}, {-3.0f, 0.5f}}, 8193);
    setFrames(f, s, frame, 0);
    f.runBlock(32);
    setFrames(f, s, frame, 7);
    if (s.param != nullptr)
        setParam(f, s, 9);
    f.runBlock(32);
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

// The modules with two frame inputs.
const std::vector<Shape> kPairShapes{Shape{"KWZ_Mult", "frameA", "frameB", nullptr},
                                     Shape{"KWZ_Subtract", "frameA", "frameB", nullptr},
                                     Shape{"KWZ_Div", "frameA", "frameB", "divByZeroValue"},
                                     Shape{"KWZ_MPComb", "frameA", "frameB", nullptr},
                                     Shape{"KWZ_MagLogic", "frameA", "frameB", "operation", true}};

// Every frame arithmetic module: those with one frame input, then the pairs.
std::vector<Shape> everyShape() {
    // Single-input modules read their frame from frameIn; their frameB is null, so setFrames
    // writes only frameA.
    std::vector<Shape> shapes{Shape{"KWZ_CAdd", "frameIn", nullptr, "constantRe"},
                              Shape{"KWZ_CMul", "frameIn", nullptr, "constantRe"},
                              Shape{"KWZ_Conj", "frameIn", nullptr, nullptr},
                              Shape{"KWZ_DCN", "frameIn", nullptr, "dcNyquistGain"},
                              Shape{"KWZ_PhRem", "frameIn", nullptr, nullptr},
                              Shape{"KWZ_Recip", "frameIn", nullptr, "zeroValue"},
                              Shape{"KWZ_Exp", "frameIn", nullptr, nullptr},
                              Shape{"KWZ_Log", "frameIn", nullptr, nullptr},
                              Shape{"KWZ_Pow", "frameIn", nullptr, "exponent"},
                              Shape{"KWZ_MagNeg", "frameIn", nullptr, nullptr},
                              Shape{"KWZ_Norm", "frameIn", nullptr, "threshold"}};
    // The pair rows are appended from kPairShapes, which the PairModule suite also uses, so both
    // suites test the same pairs.
    shapes.insert(shapes.end(), kPairShapes.begin(), kPairShapes.end());
    return shapes;
}

INSTANTIATE_TEST_SUITE_P(FrameArithmetic, EveryFrameModule, testing::ValuesIn(everyShape()),
                         shapeName);

class ParameterModule : public testing::TestWithParam<Shape> {};

// The parameter is the only input in this block, so any send would come from the parameter update
// alone.
TEST_P(ParameterModule, AParameterAloneSendsNothing) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    setParam(f, s, 5);
    f.runBlock(64);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

INSTANTIATE_TEST_SUITE_P(FrameArithmetic, ParameterModule,
                         testing::Values(Shape{"KWZ_CAdd", "frameIn", nullptr, "constantRe"},
                                         Shape{"KWZ_CMul", "frameIn", nullptr, "constantRe"},
                                         Shape{"KWZ_DCN", "frameIn", nullptr, "dcNyquistGain"},
                                         Shape{"KWZ_Recip", "frameIn", nullptr, "zeroValue"},
                                         Shape{"KWZ_Pow", "frameIn", nullptr, "exponent"},
                                         Shape{"KWZ_Norm", "frameIn", nullptr, "threshold"},
                                         Shape{"KWZ_Norm", "frameIn", nullptr, "target"},
                                         Shape{"KWZ_Norm", "frameIn", nullptr, "scaleUnit", true},
                                         Shape{"KWZ_Div", "frameA", "frameB", "divByZeroValue"},
                                         Shape{"KWZ_Div", "frameA", "frameB", "zeroByZeroValue"},
                                         Shape{"KWZ_MagLogic", "frameA", "frameB", "operation",
                                               true}),
                         [](const testing::TestParamInfo<Shape>& row) {
                             // Id plus parameter name, because KWZ_Norm and KWZ_Div appear more
                             // than once here and gtest needs unique names.
                             return std::string(row.param.id) + "_" + row.param.param;
                         });

class PairModule : public testing::TestWithParam<Shape> {};

// Positions 10 and 11 put the two inputs in different groups; in the next block frameB arrives
// alone at 0, with no frameA in its group.
TEST_P(PairModule, FramesOfDifferentGroupsAreNeverCombined) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    const auto frame = patternFrame({{1.0f, 1.0f}});
    f.setFloats(s.frameA, frame, 10);
    f.setFloats(s.frameB, frame, 11);
    f.runBlock(64);
    f.setFloats(s.frameB, frame, 0);
    f.runBlock(64);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

// 513 and 257 bins are both valid sizes; each block pairs them in a different order, and neither
// pair may be combined.
TEST_P(PairModule, FramesOfDifferentSizesSendNothing) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    f.setFloats(s.frameA, patternFrame({}, 513), 4);
    f.setFloats(s.frameB, patternFrame({}, 257), 4);
    f.runBlock(64);
    f.setFloats(s.frameA, patternFrame({}, 257), 4);
    f.setFloats(s.frameB, patternFrame({}, 513), 4);
    f.runBlock(64);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

// 256 floats are 128 bins (N = 254), so the first input already fails the size test.
TEST_P(PairModule, AnInvalidFirstFrameSuppressesTheOutput) {
    const Shape& s = GetParam();
    host::PartFixture f(kPluginPath, s.id);
    // A second input of 1024 bytes never passes the test, and is never asked to.
    f.setFloats(s.frameA, std::vector<float>(256, 1.0f), 4);
    f.setFloats(s.frameB, std::vector<float>(256, 1.0f), 4);
    f.runBlock(64);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

INSTANTIATE_TEST_SUITE_P(FrameArithmetic, PairModule, testing::ValuesIn(kPairShapes), shapeName);

} // namespace
