// The time-domain envelope module against a double-precision oracle: the frame of the envelope
// times the gain times the frame's own time signal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_frames::binsFor;
using test_frames::ComplexBin;

using Envelope = std::function<double(int t, int n)>;

// A sum of a sine, a cosine and a constant whose peak stays below 0.75, so the frames stay within
// the range the tolerance below is set for.
double testSignal(int t) {
    return 0.4 * std::sin(0.21 * t + 0.3) + 0.25 * std::cos(0.053 * t) + 0.1;
}

// Naive DFT of gain * envelope(t) * x(t) with the frame's bin scaling, in double precision.
std::vector<float> oracleFrame(int n, const Envelope& envelope, double gain) {
    // Bins 0..n/2 as re, im pairs: for n = 256 that is 129 bins in 258 floats.
    std::vector<float> floats(static_cast<std::size_t>(n + 2));
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int t = 0; t < n; ++t) {
            const double y = gain * envelope(t, n) * testSignal(t);
            const double angle = kTwoPi * k * t / n;
            re += y * std::cos(angle);
            im -= y * std::sin(angle);
        }
        // DC and Nyquist count once and the other bins twice, so a cosine of amplitude A on bin k
        // reads A in that bin's re part, and the constant 0.1 reads 0.1 at DC.
        const double scale = (k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n;
        floats[static_cast<std::size_t>(2 * k)] = static_cast<float>(re * scale);
        floats[static_cast<std::size_t>(2 * k + 1)] = static_cast<float>(im * scale);
    }
    return floats;
}

std::vector<float> inputFrame(int n) {
    // A unit envelope at gain 1 gives the frame of the test signal itself, so the oracle for any
    // case starts from the same time samples.
    auto frame = oracleFrame(
        n, [](int, int) { return 1.0; }, 1.0);
    frame[1] = 0.75f; // DC and Nyquist im parts are not part of the signal and come back 0
    frame[static_cast<std::size_t>(n + 1)] = -0.5f;
    return frame;
}

// Float transforms of up to 512 points on signals below 1 stay within about 1e-6 of the exact
// bins; 1e-5 leaves room without passing a wrong envelope sample.
constexpr float kTolerance = 1e-5f;

// The size is asserted first so that the loop never indexes past a short result.
void expectFrame(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], kTolerance) << "float " << i;
}

// Runs from 0 at the first sample to 1 at the last; for n = 256, sample 128 gives 128 / 255, about
// 0.502.
double ramp(int t, int n) {
    return static_cast<double>(t) / (n - 1);
}

// One table row: the curve text and settings sent to the part, and the per-sample envelope the
// oracle applies for them.
struct EnvelopeCase {
    const char* name;
    const char* curve;
    int mode;
    float gain;
    bool symmetric;
    Envelope envelope;
};

class TDModEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

// The frame arrives at sample 3 of an 8-sample block; exactly one frame must go out, stamped at
// that same sample.
TEST_P(TDModEnvelope, MultipliesTheTimeSignal) {
    const EnvelopeCase c = GetParam();
    constexpr int kN = 256;
    host::PartFixture f(kPluginPath, "KWZ_TDMod");
    f.setText("curveText", c.curve);
    f.setInt("interpolation", c.mode);
    f.setFloat("gain", c.gain);
    f.setBool("symmetric", c.symmetric);
    f.setFloats("frameIn", inputFrame(kN), 3);
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 3);
    expectFrame(sent[0].asFloats(), oracleFrame(kN, c.envelope, c.gain));
}

// Across these rows a curve y of -5, 0 and 5 reads as an envelope of -1, 0 and 1, and x from -5 to
// 5 spans the frame's samples, so "(-5,0)(5,5)" is the ramp from 0.5 to 1 only if the map were
// different: here it is expected as ramp 0..1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TDModEnvelope,
    ::testing::Values(
        EnvelopeCase{"OneKeepsTheFrame", "(-5,5)(5,5)", 0, 1.0f, false,
                     [](int, int) { return 1.0; }},
        EnvelopeCase{"MinusOneInverts", "(-5,-5)(5,-5)", 0, 1.0f, false,
                     [](int, int) { return -1.0; }},
        EnvelopeCase{"GainZeroSilences", "(-5,5)(5,5)", 0, 0.0f, false,
                     [](int, int) { return 1.0; }},
        EnvelopeCase{"RampWithGain", "(-5,0)(5,5)", 0, 2.5f, false, ramp},
        EnvelopeCase{"BlendedModesOfAStraightLine", "(-5,-5)(0,0)(5,5)", 1, 1.0f, false,
                     [](int sample, int length) { return 2.0 * ramp(sample, length) - 1.0; }},
        EnvelopeCase{"SymmetricMirrorsTheFirstHalf", "(-5,0)(5,5)", 0, 1.0f, true,
                     [](int sample, int length) {
                         // For 256 samples the second half mirrors the first: sample 255 takes
                         // ramp(0) = 0 and sample 128 takes ramp(127).
                         return ramp(sample < length / 2 ? sample : length - 1 - sample, length);
                     }},
        EnvelopeCase{"ModeThreeSilences", "(-5,5)(5,5)", 3, 1.0f, false,
                     [](int, int) { return 0.0; }}),
    test_frames::RowName{});

// Checks the count of frames sent so far and that the newest of them is all zeros.
void expectSilentFrames(const host::PartFixture& f, std::size_t count) {
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), count);
    for (const float x : sent.back().asFloats())
        ASSERT_EQ(x, 0.0f);
}

// With gain set but no curve, a frame still goes out, and it is all zeros.
TEST(TDMod, FramesAreSilentUntilACurveArrives) {
    host::PartFixture f(kPluginPath, "KWZ_TDMod");
    f.setFloat("gain", 1.0f);
    f.setFloats("frameIn", inputFrame(256));
    f.runBlock(8);
    expectSilentFrames(f, 1);
}

// A part that has processed one 256-point frame with the given curve and gain 1.
void startWithCurve(host::PartFixture& f, const std::string& curve) {
    f.setText("curveText", curve);
    f.setFloat("gain", 1.0f);
    f.setFloats("frameIn", inputFrame(256));
    f.runBlock(8);
}

// Interpolation 9 arrives in a block with no frame; the next frame is silent, so the envelope
// built for the new mode is already in place when that frame is processed.
TEST(TDMod, AModeChangeRebuildsTheEnvelopeBeforeTheNextFrame) {
    host::PartFixture f(kPluginPath, "KWZ_TDMod");
    startWithCurve(f, "(-5,5)(5,5)");
    f.setInt("interpolation", 9);
    f.runBlock(8);
    f.setFloats("frameIn", inputFrame(256));
    f.runBlock(8);
    expectSilentFrames(f, 2);
}

// A curve ending at x = 4 is not taken, so the 512-point frame meets the table built from the
// earlier ramp.
TEST(TDMod, AfterAnInvalidCurveANewLengthReusesTheOldTable) {
    host::PartFixture f(kPluginPath, "KWZ_TDMod");
    startWithCurve(f, "(-5,0)(5,5)");
    f.setText("curveText", "(-5,0)(4,5)");
    f.setFloats("frameIn", inputFrame(512));
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u);
    // The 256-entry ramp, then the zeros the table held beyond it.
    expectFrame(sent[1].asFloats(),
                oracleFrame(
                    512, [](int t, int) { return t < 256 ? ramp(t, 256) : 0.0; }, 1.0));
}

// The first block has a curve but no frame, and the 130-bin frame fits no frame size; neither
// sends anything, so only the three 16384-point frames count.
TEST(TDMod, SendsOnlyValidUpdatedFramesAndAllocatesNothingAfterTheFirst) {
    host::PartFixture f(kPluginPath, "KWZ_TDMod");
    f.setText("curveText", "(-5,1)(0,3)(5,2)");
    f.setFloat("gain", 0.5f);
    f.runBlock(8);
    f.setFloats("frameIn", std::vector<float>(2 * 130, 0.5f));
    f.runBlock(8);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    // The first 16384-point frame may allocate; the two after it, with symmetric flipped each
    // time, must allocate nothing.
    const auto big = std::vector<float>(2 * static_cast<std::size_t>(binsFor(16384)), 0.25f);
    f.setFloats("frameIn", big);
    f.runBlock(8);
    for (int i = 0; i < 2; ++i) {
        f.setBool("symmetric", i == 0);
        f.setFloats("frameIn", big);
        f.runBlock(8);
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
    EXPECT_EQ(f.sentOn("frameOut").size(), 3u);
}

} // namespace
