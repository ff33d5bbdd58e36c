// Finite in, finite out: frames, audio and controls at the edge of the float range give finite
// results held to the largest float, module by module where single precision used to overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/frames.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using namespace test_frames;
using test_frames::PrintTo;

// Number of bins in a frame of size 256. Frames here are re, im pairs, so one frame is 2 * kBins
// floats, and v[2 * kBins] is the first re of the second frame sent.
constexpr int kBins = binsFor(256);

// One test case: a part type, how to drive it, which output to collect, and an extra check run
// after every collected value has been shown finite.
struct Row {
    const char* name;
    const char* id;
    // Sets the pins and runs the blocks; the sends on output (or its audio) are then checked.
    std::function<void(host::PartFixture&)> drive;
    const char* output;
    // Checks the finite values sent (frames as floats, one after the other) beyond finiteness.
    std::function<void(const std::vector<float>&)> check = [](const std::vector<float>&) {};
    // Rows that give no options get a default-constructed set; only the KWZ_Add row passes
    // twoSummedInputs().
    host::PartFixture::Options options = {};
};

// Places pin 0 as a blob output and pins 1 and 2 as blob inputs, which is why the KWZ_Add row sets
// its frames by the numbers 1 and 2 rather than by name.
host::PartFixture::Options twoSummedInputs() {
    host::PartFixture::Options o;
    o.placedPins = {{0, gmpi::pinOut, gmpi::typeBlob},
                    {1, gmpi::pinIn, gmpi::typeBlob},
                    {2, gmpi::pinIn, gmpi::typeBlob}};
    return o;
}

// Gathers what the part produced on the named output. If that pin is audio, the recorded buffer is
// returned whole. Otherwise every send is appended in order, so several frames end up back to
// back. The result is empty when nothing was sent, which the test rejects.
std::vector<float> sentOrRecorded(host::PartFixture& f, const char* output) {
    std::vector<float> values;
    for (const gmpi::PinInfo& p : f.pins())
        if (p.id == f.pin(output) && p.datatype == gmpi::typeAudio)
            return f.recorded(output);
    for (const auto& s : f.sentOn(output)) {
        // A send exactly one float wide is read as a scalar, so level and magnitude outputs give
        // one value and v.at(0) reaches it.
        const std::vector<float> v =
            s.bytes.size() == sizeof(float) ? std::vector<float>{s.asFloat()} : s.asFloats();
        values.insert(values.end(), v.begin(), v.end());
    }
    return values;
}

// A check that the floats alternate between even (every re) and odd (every im).
std::function<void(const std::vector<float>&)> alternating(float even, float odd) {
    // Parity picks the expected value: index 0 is the first re and index 1 its im. The assert
    // stops at the first float that differs.
    return [even, odd](const std::vector<float>& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i], i % 2 == 0 ? even : odd) << "float " << i;
    };
}

// A frame of the given bin everywhere (oneBin gives a single strong bin amid silence).
std::vector<float> filled(ComplexBin bin) {
    return constantFrame(kBins, bin);
}

// Writes every sample of the pin's block buffer, so the control holds the same value for the whole
// block.
void fillAudio(host::PartFixture& f, const char* pin, float v) {
    std::fill(f.audio(pin).begin(), f.audio(pin).end(), v);
}

const std::vector<Row> kRows{
    {"SumOfTwoLargestFrames", "KWZ_Add",
     [](host::PartFixture& f) {
         // kLargest + kLargest overflows in single precision; the expected sum is held at
         // kLargest, and -kLargest + -kLargest at -kLargest.
         f.setFloats(1, filled({kLargest, -kLargest}));
         f.setFloats(2, filled({kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, -kLargest), twoSummedInputs()},
    {"DifferenceOfOppositeLargestFrames", "KWZ_Subtract",
     [](host::PartFixture& f) {
         // kLargest - (-kLargest) overflows the same way, so both re and im must come back as
         // kLargest.
         f.setFloats("frameA", filled({kLargest, kLargest}));
         f.setFloats("frameB", filled({-kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, kLargest)},
    {"ExponentialFadeWhoseWeightsExceedOne", "KWZ_SpecXFade",
     [](host::PartFixture& f) {
         // At position 0 the exponential weights are 1 and about -1.07e-6.
         f.setInt("curve", 1);
         f.setFloats("frameA", filled({kLargest, kLargest}));
         f.setFloats("frameB", filled({-kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, kLargest)},
    {"LargestConstantAddedToLargestBins", "KWZ_CAdd",
     [](host::PartFixture& f) {
         f.setFloat("constantRe", kLargest);
         f.setFloat("constantIm", -kLargest);
         f.setFloats("frameIn", filled({kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, -kLargest)},
    {"DcAndNyquistGainPastTheRange", "KWZ_DCN",
     [](host::PartFixture& f) {
         // A negative gain past the range flips and overflows the DC and Nyquist bins. v.front()
         // is the re of bin 0, v[v.size() - 2] is the re of the top bin, and v[2] is bin 1, which
         // must pass unchanged.
         f.setFloat("dcNyquistGain", -4.0f);
         f.setFloats("frameIn", filled({kLargest, 0.0f}));
         f.runBlock(16);
     },
     "frameOut",
     [](const std::vector<float>& v) {
         EXPECT_EQ(v.front(), -kLargest);
         EXPECT_EQ(v[v.size() - 2], -kLargest);
         EXPECT_EQ(v[2], kLargest);
     }},
    {"LinearGainOfTheLargestFloat", "KWZ_Amp",
     [](host::PartFixture& f) {
         fillAudio(f, "gainControl", kLargest);
         // Gain kLargest times re 2 overflows and must be held to kLargest; im 0 stays 0.
         f.setFloats("frameIn", filled({2.0f, 0.0f}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, 0.0f)},
    {"ExponentialGainBeyondTheTaperRange", "KWZ_Amp",
     [](host::PartFixture& f) {
         f.setInt("curve", 1);
         fillAudio(f, "gainControl", -40.0f);
         // Float equality treats -0.0f as equal to 0.0f, so the 0.0f in the check accepts the im
         // whichever sign it comes out with.
         f.setFloats("frameIn", filled({2.0f, -0.0f}));
         f.runBlock(16);
     },
     "frameOut", alternating(-kLargest, 0.0f)},
    {"TargetAboveTheFloatRangeInDb", "KWZ_Norm",
     [](host::PartFixture& f) {
         // The gain, the largest float / the peak, rounds so that the peak times it overflows.
         f.setInt("scaleUnit", 1);
         f.setFloat("threshold", -200.0f);
         f.setFloat("target", 800.0f);
         // oneBin(3, ...) puts the bin's re at float 6 (2 * 3) and its im at float 7, the indices
         // the checks read.
         f.setFloats("frameIn", oneBin(3, {1.00089741f, 0.0f}));
         f.runBlock(16);
     },
     "frameOut", [](const std::vector<float>& v) { EXPECT_EQ(v[6], kLargest); }},
    {"PeakWhoseSquareOverflowsIsScaledNotZeroed", "KWZ_Norm",
     [](host::PartFixture& f) {
         f.setFloat("target", 10.0f); // 10 V: a peak of amplitude 1
         // The magnitude is 5e30, and its square overflows float. Scaled to amplitude 1, the bin
         // becomes 3/5 = 0.6 and 4/5 = 0.8.
         f.setFloats("frameIn", oneBin(3, {3e30f, 4e30f}));
         f.runBlock(16);
     },
     "frameOut",
     [](const std::vector<float>& v) {
         EXPECT_NEAR(v[6], 0.6f, 1e-6f);
         EXPECT_NEAR(v[7], 0.8f, 1e-6f);
     }},
    {"MeanOfLargestFrames", "KWZ_FrameAvg",
     [](host::PartFixture& f) {
         // Two frames go in two separate blocks, and the check reads the second one sent.
         f.setFloats("frameIn", filled({kLargest, -kLargest}));
         f.runBlock(16);
         f.setFloats("frameIn", filled({kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut",
     [](const std::vector<float>& v) {
         // The second mean: the held sum over two frames.
         EXPECT_EQ(v[2 * kBins], kLargest * 0.5f);
         EXPECT_EQ(v[2 * kBins + 1], -kLargest * 0.5f);
     }},
    {"IntegralOfLargestFrames", "KWZ_TimeInt",
     [](host::PartFixture& f) {
         f.setFloat("coefficient", 1.0f);
         // Three frames go in three blocks. Every integrated frame sent is checked, so the running
         // sum must stay held on each step.
         for (int i = 0; i < 3; ++i) {
             f.setFloats("frameIn", filled({kLargest, 1.0f}));
             f.runBlock(16);
         }
     },
     "frameOut", alternating(kLargest, 0.0f)},
    {"MagnitudeOfABinWhoseSquareOverflows", "KWZ_BinInfo",
     [](host::PartFixture& f) {
         f.setInt("binIndex", 2);
         // sqrt(3e30^2 + 4e30^2) = 5e30, even though each square alone overflows float.
         f.setFloats("frameIn", oneBin(2, {3e30f, -4e30f}));
         f.runBlock(16);
     },
     "magnitudeOut", [](const std::vector<float>& v) { EXPECT_FLOAT_EQ(v.at(0), 5e30f); }},
    {"MagnitudeOfTheLargestBin", "KWZ_BinInfo",
     [](host::PartFixture& f) {
         // The true magnitude is kLargest times sqrt(2), past the range, so it must be held to
         // kLargest.
         f.setFloats("frameIn", oneBin(0, {kLargest, kLargest}));
         f.runBlock(16);
     },
     "magnitudeOut", [](const std::vector<float>& v) { EXPECT_EQ(v.at(0), kLargest); }},
    {"PeakWhoseSquareOverflowsInDb", "KWZ_FrameLev",
     [](host::PartFixture& f) {
         f.setInt("levelUnit", 1);
         // With levelUnit 1 the expected 613.98 equals 20 * log10(5e30) = 20 * 30.699.
         f.setFloats("frameIn", oneBin(5, {3e30f, 4e30f}));
         f.runBlock(16);
     },
     "levelOut", [](const std::vector<float>& v) { EXPECT_NEAR(v.at(0), 613.98f, 0.01f); }},
    {"LargestPeakInVolts", "KWZ_FrameLev",
     [](host::PartFixture& f) {
         f.setFloats("frameIn", oneBin(5, {-kLargest, kLargest}));
         f.runBlock(16);
     },
     "levelOut", [](const std::vector<float>& v) { EXPECT_EQ(v.at(0), kLargest); }},
    {"EnvelopeOfBinsWhoseSquaresOverflow", "KWZ_EnvMod",
     [](host::PartFixture& f) {
         f.setInt("mode", 1);
         // Index 20 is the re of bin 10. Every bin has magnitude 5e30, which the output must carry
         // there.
         f.setFloats("frameIn", filled({3e30f, 4e30f}));
         f.runBlock(16);
     },
     "frameOut", [](const std::vector<float>& v) { EXPECT_FLOAT_EQ(v.at(20), 5e30f); }},
    {"EnvelopeMovedBackOverItselfPastTheFloatRange", "KWZ_EnvMod",
     [](host::PartFixture& f) {
         // Factors falling from 1000 to 1/1000: the targets run past the top bin and back to 0,
         // so every bin gets the ramps up and down added.
         f.setInt("mode", 3);
         f.setText("curveText", "(-5,5)(5,-5)");
         f.setFloat("range", 1000.0f);
         f.setFloats("frameIn", filled({kLargest, 0.0f}));
         f.runBlock(16);
     },
     "frameOut", alternating(kLargest, 0.0f)},
    {"TimeEnvelopeOfTheLargestFrame", "KWZ_TDMod",
     [](host::PartFixture& f) {
         // No check is given, so this row only needs a non-empty, finite output; the same holds
         // for the rows below that pass none.
         f.setText("curveText", "(-5,5)(5,5)");
         f.setFloat("gain", kLargest);
         f.setFloats("frameIn", filled({kLargest, -kLargest}));
         f.runBlock(16);
     },
     "frameOut"},
    {"ResynthesisOfTheLargestFrames", "KWZ_FFT2Audio",
     [](host::PartFixture& f) {
         // Four blocks of 256 samples, each fed two frames, so the output audio is built from many
         // overlapping large frames.
         for (int i = 0; i < 4; ++i) {
             f.setFloats("frameIn", filled({kLargest, -kLargest}));
             f.setFloats("frameIn", oneBin(7, {-kLargest, kLargest}), 128);
             f.runBlock(256);
         }
     },
     "audioOut"},
    {"NoiseLevelPastTheFloatRangeInDb", "KWZ_RndGen",
     [](host::PartFixture& f) {
         f.setInt("sizeCode", 0);
         f.setInt("overlapCode", 0);
         f.setInt("levelFlags", 1);
         f.setFloat("levelIn", 1000.0f);
         f.runBlock(512);
     },
     "frameOut"},
    {"NoiseLevelOfTheLargestFloatInDb", "KWZ_RndGen",
     [](host::PartFixture& f) {
         f.setInt("sizeCode", 0);
         f.setInt("overlapCode", 0);
         f.setInt("levelFlags", 3);
         f.setFloat("levelIn", kLargest);
         f.runBlock(512);
     },
     "frameOut"},
    {"HundredLargestPartialsInTheLowestBins", "KWZ_HarmSpecGen",
     [](host::PartFixture& f) {
         f.setInt("sizeCode", 0);
         f.setInt("overlapCode", 0);
         f.setFloat("amplitudeIn", kLargest);
         f.setFloat("spacingIn", 1.0f);
         fillAudio(f, "pitchIn", 0.0001f);
         f.runBlock(1152);
     },
     "frameOut"},
    {"AnalysisOfTheLargestSamples", "KWZ_Audio2FFT",
     [](host::PartFixture& f) {
         f.setInt("sizeCode", 0);
         f.setInt("overlapCode", 0);
         f.setInt("windowSwitch", 0);
         fillAudio(f, "audioIn", kLargest);
         f.runBlock(1024);
     },
     "frameOut", [](const std::vector<float>& v) { EXPECT_EQ(v.at(0), kLargest); }},
};

class FiniteValues : public testing::TestWithParam<Row> {};

// Builds the part, drives it, gathers its output, demands at least one value, and stops at the
// first non-finite value before the row's own check runs.
TEST_P(FiniteValues, StayFiniteAndHoldToTheLargestFloat) {
    const Row& row = GetParam();
    host::PartFixture f(kPluginPath, row.id, row.options);
    ASSERT_TRUE(f.created());
    row.drive(f);
    const std::vector<float> values = sentOrRecorded(f, row.output);
    ASSERT_FALSE(values.empty());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(std::isfinite(values[i])) << "value " << i << " is " << values[i];
    row.check(values);
}

// Each row of kRows becomes one instance of the test.
INSTANTIATE_TEST_SUITE_P(EdgeOfTheFloatRange, FiniteValues, testing::ValuesIn(kRows), RowName{});

} // namespace
