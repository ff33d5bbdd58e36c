// What the envelope, profile and magnitude modules share: one frame out per valid frame at its
// time, nothing for invalid frames or parameter changes alone, no allocation once sized.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using namespace test_frames;

// One row per module: its id, the pin that takes a spectral frame, and the pin it sends its result
// on.
struct Shape {
    const char* id;
    const char* frameIn;
    const char* frameOut;
};

// Prints a row as its module id, so PrintToStringParamName names each instantiation after the
// module.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.id;
}

class ShapingModule : public testing::TestWithParam<Shape> {};

// The empty first block of 100 samples moves the block start, so frames set at 17 and 40 in the
// next block must come out at 117 and 140.
TEST_P(ShapingModule, SendsOneFrameOfTheInputSizeAtTheFramesTime) {
    host::PartFixture f(kPluginPath, GetParam().id);
    f.runBlock(100);
    f.setFloats(GetParam().frameIn, distinctFrame(binsFor(512), 1.0f), 17);
    // A second frame of another size in the same block checks that the output follows each frame's
    // own size, at eight bytes per bin.
    f.setFloats(GetParam().frameIn, distinctFrame(binsFor(1024), 2.0f), 40);
    f.runBlock(64);
    const auto sent = f.sentOn(GetParam().frameOut);
    EXPECT_EQ(timesOf(sent), (std::vector<std::int64_t>{117, 140}));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes.size(), 8u * binsFor(512));
    EXPECT_EQ(sent[1].bytes.size(), 8u * binsFor(1024));
    EXPECT_EQ(f.sleepRequests().size(), 2u); // no block function: sleeps every block
}

// Invalid frame sizes alone, then every other input pin alone, must not make the module send
// anything.
TEST_P(ShapingModule, InvalidFramesAndOtherPinsAloneSendNothing) {
    host::PartFixture f(kPluginPath, GetParam().id);
    for (int bytes : kInvalidFrameBytes)
        f.set(GetParam().frameIn, zeroBytes(bytes), 3);
    f.runBlock(16);
    for (const gmpi::PinInfo& pin : f.pins())
        if (pin.direction == gmpi::pinIn && pin.id != f.pin(GetParam().frameIn))
            f.set(pin.id,
                  pin.datatype == gmpi::typeBlob   ? zeroBytes(1032)
                  : pin.datatype == gmpi::typeBool ? host::encodeBool(true)
                                                   : host::encodeFloat(50.0f),
                  5);
    f.runBlock(16);
    EXPECT_TRUE(f.sent().empty());
}

// The first block sizes the output; the three blocks after it, with frames of the same size, must
// count no allocations.
TEST_P(ShapingModule, AllocatesNothingOnceTheOutputHasTheFrameSize) {
    host::PartFixture f(kPluginPath, GetParam().id);
    f.setFloats(GetParam().frameIn, distinctFrame(binsFor(16384), 1.0f), 1);
    f.runBlock(32);
    for (int i = 0; i < 3; ++i) {
        f.setFloats(GetParam().frameIn, distinctFrame(binsFor(16384), static_cast<float>(i)), 1);
        f.runBlock(32);
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
}

// Covers the envelope extractor, both profile subtractors, the magnitude smoother and the
// max-to-envelope module.
INSTANTIATE_TEST_SUITE_P(All, ShapingModule,
                         testing::Values(Shape{"KWZ_EnvExtr", "frameIn", "envelopeOut"},
                                         Shape{"KWZ_ProfSub", "signalIn", "frameOut"},
                                         Shape{"KWZ_ProfSub2FRC", "signalIn", "frameOut"},
                                         Shape{"KWZ_MagSmooth", "frameIn", "frameOut"},
                                         Shape{"KWZ_Max2Env", "frameIn", "frameOut"}),
                         testing::PrintToStringParamName());

} // namespace
