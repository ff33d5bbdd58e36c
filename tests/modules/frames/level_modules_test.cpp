// KWZ_MagNeg's level inversion and KWZ_Norm's threshold, target and unit handling.
#include "tests/modules/frames/per_bin_table.h"

#include <cmath>

#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using namespace test_frames;
using namespace per_bin;

class LevelInversion : public testing::TestWithParam<PerBinRow> {};

TEST_P(LevelInversion, FollowsTheFormula) {
    checkPerBinRow(GetParam());
}

// positionToLevel(1 - levelToPosition(r)) through the fast log and power (relative errors about
// 1e-4, hence the tolerances). From 0.001 to about 0.316 it maps d dB to -70 - d dB; above 0.316
// the turned-over position falls on the linear tail: 0.5 gives 0.007 * 0.0860 = 6.02e-4, not the
// 6.33e-4 of -70 - (-6.02) dB.
INSTANTIATE_TEST_SUITE_P(
    FrameArithmetic, LevelInversion,
    testing::Values(
        PerBinRow{"Exact",
                  "KWZ_MagNeg",
                  {},
                  {{0, {0.0f, 5.0f}, {1.0f, 0.0f}},
                   {1, {-3.0f, 0.0f}, {1.0f, 0.0f}},
                   {2, {2.0f, 1.0f}, {0.0f, 0.0f}}}},
        PerBinRow{
            "MinusSixtyDb", "KWZ_MagNeg", {}, {{0, {0.001f, 0.0f}, {0.316228f, 0.0f}}}, 2e-4f},
        PerBinRow{
            "MinusTwentyDb", "KWZ_MagNeg", {}, {{0, {0.1f, 7.0f}, {0.00316228f, 0.0f}}}, 2e-6f},
        PerBinRow{"LinearTailAboveMinusTenDb",
                  "KWZ_MagNeg",
                  {},
                  {{0, {0.5f, 0.0f}, {6.0206e-4f, 0.0f}},
                   {1, {0.9f, 0.0f}, {0.007f * 0.08600857f * 0.152003f, 0.0f}}},
                  2e-6f},
        PerBinRow{
            "BelowMinusSixtyDb", "KWZ_MagNeg", {}, {{0, {0.0005f, 0.0f}, {0.5f, 0.0f}}}, 0.5f}),
    RowName{});

// In double precision, so the huge-target case does not overflow here.
float peakOf(const std::vector<ComplexBin>& bins) {
    double peak = 0.0;
    for (const ComplexBin& z : bins)
        peak = std::max(peak, std::hypot(static_cast<double>(z.re), static_cast<double>(z.im)));
    return static_cast<float>(peak);
}

// A frame whose strongest bin has the given magnitude (on bin 3, at a slant).
std::vector<float> frameWithPeak(float magnitude) {
    std::vector<float> f(static_cast<std::size_t>(2 * kBins), 0.0f);
    f[6] = 0.6f * magnitude;
    f[7] = -0.8f * magnitude;
    f[20] = 0.25f * magnitude;
    return f;
}

struct NormCase {
    const char* name;
    std::vector<std::pair<std::string, float>> settings; // the unit is set as an int
    float peakIn;
    float peakOut;
};

class Normalise : public testing::TestWithParam<NormCase> {};

TEST_P(Normalise, ScalesThePeakOrPassesTheFrame) {
    const NormCase& c = GetParam();
    host::PartFixture f(kPluginPath, "KWZ_Norm");
    for (const auto& [pin, value] : c.settings) {
        if (pin == "scaleUnit")
            f.setInt(pin, static_cast<std::int32_t>(value), 0);
        else
            f.setFloat(pin, value, 0);
    }
    f.runBlock(4);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    f.setFloats("frameIn", frameWithPeak(c.peakIn), 2);
    f.runBlock(4);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    const auto bins = binsOf(sent[0]);
    EXPECT_NEAR(peakOf(bins), c.peakOut, 1e-5f * std::max(1.0f, c.peakOut));
    // The shape is kept: bin 10 stays a quarter of the peak, im parts stay 0 there.
    EXPECT_NEAR(bins[10].re, 0.25f * c.peakOut, 1e-5f * std::max(1.0f, c.peakOut));
    for (const ComplexBin& z : bins)
        EXPECT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
}

INSTANTIATE_TEST_SUITE_P(
    FrameArithmetic, Normalise,
    testing::Values(
        // Pins at creation: threshold 0 V, target 0 V, so every non-zero frame is scaled to 0.
        NormCase{"PinDefaultsSilence", {}, 0.1f, 0.0f},
        NormCase{"PinDefaultsPassSilence", {}, 0.0f, 0.0f},
        NormCase{"DbAboveThreshold",
                 {{"scaleUnit", 1}, {"threshold", -60.0f}, {"target", -6.0f}},
                 0.1f,
                 0.501187f},
        NormCase{"DbBelowThreshold",
                 {{"scaleUnit", 1}, {"threshold", -60.0f}, {"target", -6.0f}},
                 0.0005f,
                 0.0005f},
        NormCase{"Volts", {{"threshold", 1.0f}, {"target", 5.0f}}, 0.2f, 0.5f},
        NormCase{
            "VoltsBelowThresholdPasses", {{"threshold", 1.0f}, {"target", 5.0f}}, 0.09f, 0.09f},
        // Values entered in dB, then read as volts: -60 V is a power of 36.
        NormCase{"UnitSwitchKeepsTheNumbers",
                 {{"scaleUnit", 1}, {"threshold", -60.0f}, {"target", -6.0f}, {"scaleUnit", 0}},
                 1.0f,
                 1.0f},
        NormCase{"UnitSwitchToDb",
                 {{"threshold", -60.0f}, {"target", -6.0f}, {"scaleUnit", 1}},
                 0.1f,
                 0.501187f},
        // A target beyond the float range: the gain is held so zero bins stay 0 and no part
        // becomes infinite or NaN.
        NormCase{"HugeTargetStaysFinite",
                 {{"scaleUnit", 1}, {"threshold", -100.0f}, {"target", 1000.0f}},
                 0.1f,
                 3.4028235e37f}),
    RowName{});

// The target's gain and the threshold's power, bit for bit: each is ten to the float quotient of
// the dB value by 20 or by 10, taken in double precision. At -119 and -3.3 dB that gain, and at
// -59.5 and -59.6 dB that power, differ in the last bit from ones whose exponent is formed in
// double precision.
struct NormDecibelRow {
    std::string name;
    float targetDb;
    float gain; // the target's amplitude, which a peak of 1 is scaled by
};

class NormDecibels : public testing::TestWithParam<NormDecibelRow> {};

TEST_P(NormDecibels, TheTargetGainKeepsItsBits) {
    host::PartFixture f(kPluginPath, "KWZ_Norm");
    f.setInt("scaleUnit", 1, 0);
    f.setFloat("threshold", -200.0f, 0);
    f.setFloat("target", GetParam().targetDb, 0);
    f.setFloats("frameIn", oneBin(3, {1.0f, 0.0f}), 0);
    f.runBlock(4);
    const auto bins = onlyFrame(f, "frameOut");
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(kBins));
    EXPECT_TRUE(sameBits(bins[3], {GetParam().gain, 0.0f})) << bins[3].re;
}

INSTANTIATE_TEST_SUITE_P(KWZ_Norm, NormDecibels,
                         testing::Values(NormDecibelRow{"Minus119Db", -119.0f, 0x1.2d308ep-20f},
                                         NormDecibelRow{"Minus3Point3Db", -3.3f, 0x1.5e29acp-1f},
                                         NormDecibelRow{"Minus6Db", -6.0f, 0x1.009b9cp-1f},
                                         NormDecibelRow{"ZeroDb", 0.0f, 1.0f}),
                         RowName{});

struct NormThresholdRow {
    std::string name;
    float thresholdDb;
    float atThreshold; // a peak whose square is the threshold's power exactly
};

class NormThresholds : public testing::TestWithParam<NormThresholdRow> {};

// A peak at the threshold passes; the next float up is scaled (to the 0 dB target).
TEST_P(NormThresholds, ThePowerKeepsItsBits) {
    const float at = GetParam().atThreshold;
    const float above = std::nextafter(at, 1.0f);
    host::PartFixture f(kPluginPath, "KWZ_Norm");
    f.setInt("scaleUnit", 1, 0);
    f.setFloat("threshold", GetParam().thresholdDb, 0);
    f.setFloat("target", 0.0f, 0);
    f.setFloats("frameIn", oneBin(3, {at, 0.0f}), 0);
    f.setFloats("frameIn", oneBin(3, {above, 0.0f}), 2);
    f.runBlock(4);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sameBits(binsOf(sent[0])[3], {at, 0.0f}));
    EXPECT_TRUE(sameBits(binsOf(sent[1])[3], {above * (1.0f / above), 0.0f}));
}

INSTANTIATE_TEST_SUITE_P(
    KWZ_Norm, NormThresholds,
    testing::Values(NormThresholdRow{"Minus59Point5Db", -59.5f, 0x1.15ad54p-10f},
                    NormThresholdRow{"Minus59Point6Db", -59.6f, 0x1.127f9ap-10f}),
    RowName{});

TEST(KWZ_Norm, AHugeNegativeTargetIsHeldToTheFloatRangeToo) {
    host::PartFixture f(kPluginPath, "KWZ_Norm");
    // Volts: threshold 0, target gain -1e37, so the gain over a peak of 0.01 is -1e39.
    f.setFloat("target", -1e38f, 0);
    f.runBlock(4);
    f.setFloats("frameIn", frameWithPeak(0.01f), 2);
    f.runBlock(4);
    const auto bins = onlyFrame(f, "frameOut");
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(kBins));
    const float g = -kLargest;
    EXPECT_EQ(bins[10].re, 0.25f * 0.01f * g);
    EXPECT_EQ(bins[3].re, 0.6f * 0.01f * g);
    for (const ComplexBin& z : bins)
        EXPECT_TRUE(std::isfinite(z.re) && std::isfinite(z.im)) << z.re << ", " << z.im;
}

} // namespace
