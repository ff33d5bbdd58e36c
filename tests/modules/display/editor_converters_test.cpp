// The editor converters: which pins each change writes, in which order and with which values, and
// what they leave unwritten: values a pin already holds, ignored settings, and every NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/pack_patches.h"
#include "support/paths.h"
#include "support/test_numbers.h"
#include "support/view_fixture.h"

namespace {

// The level of silence: that of the smallest positive float, about -897.04 dB.
const double kSilenceDb =
    20.0 * std::log10(static_cast<double>(std::numeric_limits<float>::denorm_min()));

// A pin set by the host, by catalogue name.
struct Step {
    const char* pin;
    float value;
};

// A value the converter sent; tolerance 0 asks for the exact float (infinities included).
struct Sent {
    const char* pin;
    double value;
    double tolerance = 0.0;
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<Sent> sent;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// Runs the steps on a fresh part and compares what it sent, in order.
void checkSequence(const char* id, const Row& row) {
    host::ViewFixture part(kPluginPath, id);
    ASSERT_TRUE(part.editorCreated());
    for (const Step& s : row.steps) {
        const std::int32_t pin = part.pin(s.pin);
        if (s.pin == std::string("scaleLinear"))
            part.setBool(pin, s.value != 0.0f);
        else
            part.setFloat(pin, s.value);
    }
    const auto& sent = part.transmitted();
    ASSERT_EQ(sent.size(), row.sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("send " + std::to_string(i) + " on " + row.sent[i].pin);
        EXPECT_EQ(sent[i].pinId, part.pin(row.sent[i].pin));
        const double got = sent[i].asFloat();
        if (row.sent[i].tolerance == 0.0)
            EXPECT_EQ(got, row.sent[i].value);
        else
            EXPECT_NEAR(got, row.sent[i].value, row.sent[i].tolerance);
    }
}

// ---- Level unit converter ----------------------------------------------------------------------

class LevelUnitConv : public ::testing::TestWithParam<Row> {};

TEST_P(LevelUnitConv, WritesTheOtherGroupSameUnitFirstAndOnlyWhatChanged) {
    checkSequence("KWZ_LevelUnitConv", GetParam());
}

// Pins start at 0, so a 0 V or position 0 result is not sent the first time.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LevelUnitConv,
    ::testing::Values(
        Row{"FiveVoltsIsHalfAmplitude",
            {{"voltsA", 5.0f}},
            {{"voltsB", 5.0}, {"decibelsB", -6.0206, 1e-4}, {"positionB", 0.914, 1e-3}}},
        Row{"ZeroDecibelsIsTenVolts",
            {{"decibelsB", 0.0f}},
            {{"voltsA", 10.0}, {"positionA", 0.9999998, 1e-6}}},
        Row{"PositionOneIsZeroDecibels",
            {{"positionA", 1.0f}},
            {{"positionB", 1.0}, {"voltsB", 10.0}}},
        Row{"PositionOneSeventhIsMinus60Decibels",
            {{"positionA", 1.0f / 7.0f}},
            {{"positionB", 1.0 / 7.0, 1e-7}, {"voltsB", 0.01, 1e-5}, {"decibelsB", -60.0, 1e-2}}},
        Row{"PositionOnTheLinearTail",
            {{"positionA", 0.1f}},
            {{"positionB", 0.1, 1e-7}, {"voltsB", 0.007, 1e-7}, {"decibelsB", -63.098, 1e-3}}},
        Row{"NegativeVoltsAreSilence", {{"voltsB", -3.0f}}, {{"decibelsA", kSilenceDb, 1e-3}}},
        Row{"NaNVoltsAreSilence", {{"voltsA", kNaN}}, {{"decibelsB", kSilenceDb, 1e-3}}},
        Row{"NaNDecibelsAreSilence", {{"decibelsA", kNaN}}, {{"decibelsB", kSilenceDb, 1e-3}}},
        Row{"NaNPositionIsSilence", {{"positionB", kNaN}}, {{"decibelsA", kSilenceDb, 1e-3}}},
        Row{
            "TheSameChangeAgainWritesNothing",
            {{"voltsA", 5.0f}, {"voltsA", 5.0f}},
            {{"voltsB", 5.0}, {"decibelsB", -6.0206, 1e-4}, {"positionB", 0.914, 1e-3}},
        },
        Row{"SilenceAfterALevel",
            {{"decibelsA", 0.0f}, {"voltsA", kNaN}},
            {{"voltsB", 10.0},
             {"positionB", 0.9999998, 1e-6},
             {"voltsB", 0.0},
             {"decibelsB", kSilenceDb, 1e-3},
             {"positionB", 0.0}}},
        // The amplitude of a level in dB is ten to the double-precision product of the level and
        // 0.05, rounded once: at -119 and -3.3 dB an exponent rounded to float first would move
        // the volts, and at 718.92 dB (0x1.6775b6p+9) one formed as level / 20 would.
        Row{"Minus119DecibelsKeepTheirBits",
            {{"decibelsA", -119.0f}},
            {{"decibelsB", -119.0}, {"voltsB", 0x1.787ca8p-17}, {"positionB", 0x1.502628p-13}}},
        Row{"Minus3Point3DecibelsKeepTheirBits",
            {{"decibelsA", -3.3f}},
            {{"decibelsB", static_cast<double>(-3.3f)},
             {"voltsB", 0x1.b5b414p+2},
             {"positionB", 0x1.e7dcd4p-1}}},
        Row{"DecibelsNearTheTopKeepTheirBits",
            {{"decibelsA", 0x1.6775b6p+9f}},
            {{"decibelsB", 0x1.6775b6p+9},
             {"voltsB", 0x1.a92b34p+122},
             {"positionB", 0x1.68a622p+3}}},
        // About 770.6 dB and a position of about 12.01 are the largest float's amplitude.
        Row{"DecibelsPastTheFloatRangeHoldTheLargestVolts",
            {{"decibelsA", 800.0f}},
            {{"decibelsB", 800.0}, {"voltsB", kLargest}, {"positionB", 12.009, 1e-3}}},
        Row{"APositionPastTheFloatRangeHoldsTheLargestVolts",
            {{"positionB", 12.5f}},
            {{"positionA", 12.5}, {"voltsA", kLargest}, {"decibelsA", 770.6, 0.1}}},
        Row{"InfiniteDecibelsHoldTheLargestVolts",
            {{"decibelsB", kInf}},
            {{"decibelsA", kInf}, {"voltsA", kLargest}, {"positionA", 12.009, 1e-3}}}),
    rowName);

// Whatever a pin is set to, no NaN is ever sent: a NaN differs from itself, and along a wired
// loop it would be written back and forth without end.
TEST(LevelUnitConvValues, NoValueMakesItSendANaN) {
    host::ViewFixture part(kPluginPath, "KWZ_LevelUnitConv");
    const float values[] = {kNaN,  -kNaN,    kInf,
                            -kInf, kLargest, -1e30f,
                            0.0f,  -0.0f,    std::numeric_limits<float>::denorm_min()};
    for (const char* pin : {"voltsA", "decibelsA", "positionA", "voltsB", "decibelsB", "positionB"})
        for (const float v : values)
            part.setFloat(pin, v);
    ASSERT_FALSE(part.transmitted().empty());
    for (const auto& s : part.transmitted())
        EXPECT_FALSE(std::isnan(s.asFloat())) << "pin " << s.pinId;
}

// ---- Scale position converter ------------------------------------------------------------------

class ScalePos2Freq : public ::testing::TestWithParam<Row> {};

TEST_P(ScalePos2Freq, WritesTheFrequencyOrThePositionAndNothingElse) {
    checkSequence("KWZ_ScalePos2Freq", GetParam());
}

// The frequency position scale in double precision: position u between the positions of the two
// ends, back to Hz.
double logScaleFrequency(double u, double rate, double low, double high) {
    const auto position = [](double x) {
        return x <= 1.0 / 128.0 ? 16.0 * x : 1.0 + std::log2(x) / 8.0;
    };
    const double pLo = position(2.0 * low / rate);
    const double p = pLo + (position(2.0 * high / rate) - pLo) * u;
    return (p < 0.125 ? p / 16.0 : std::exp2(8.0 * (p - 1.0))) * rate / 2.0;
}

// The converter forms a frequency's share of Nyquist as k * f with k = 2 / rate, which rounds
// otherwise than 2f / rate for 1000 Hz at 44.1 kHz.
const float kShareStep = 2.0f / 44100.0f;
const double kLinearPositionOf1000Hz = kShareStep * 1000.0f / (kShareStep * 22050.0f);

// Position 20 on a scale from 0 Hz to half of 1e-20 Hz.
const double kFarFrequency = std::exp2(8.0 * 19.0) * 0.5e-20;

INSTANTIATE_TEST_SUITE_P(
    Sequences, ScalePos2Freq,
    ::testing::Values(
        Row{"DefaultsPositionHalfIs1500Hz",
            {{"scalePosition", 0.5f}},
            {{"scaleFrequency", 1500.0}}},
        Row{"DefaultsPositionOneIsHalfTheRate",
            {{"scalePosition", 1.0f}},
            {{"scaleFrequency", 24000.0}}},
        Row{"LinearPositionHalfIsAQuarterOfTheRate",
            {{"scaleLinear", 1.0f}, {"scalePosition", 0.5f}},
            {{"scaleFrequency", 12000.0}}},
        Row{"FrequenciesWriteThePositionOnly",
            {{"scalePosition", 0.5f}, {"scaleFrequency", 24000.0f}, {"scaleFrequency", 0.0f}},
            {{"scaleFrequency", 1500.0}, {"scalePosition", 1.0}, {"scalePosition", 0.0}}},
        Row{"ALowEndBelowHalfTheRateIsTaken",
            {{"scalePosition", 0.5f}, {"scaleLow", 100.0f}},
            {{"scaleFrequency", 1500.0},
             {"scaleFrequency", logScaleFrequency(0.5, 48000, 100, 24000), 0.05}}},
        Row{"AHighEndUpToTheRateIsTaken",
            {{"scaleHigh", 30000.0f}, {"scalePosition", 1.0f}},
            {{"scaleFrequency", 30000.0, 0.01}}},
        Row{"AHighEndBelowTheLowEndIsIgnored",
            {{"scaleLow", 100.0f}, {"scaleHigh", 50.0f}, {"scalePosition", 1.0f}},
            {{"scaleFrequency", 100.0, 1e-3}, {"scaleFrequency", 24000.0}}},
        Row{"AFrequencyIsScaledByTwiceTheRatesReciprocal",
            {{"scaleLinear", 1.0f}, {"scaleRate", 44100.0f}, {"scaleFrequency", 1000.0f}},
            {{"scalePosition", kLinearPositionOf1000Hz}}},
        Row{"ANewRateKeepsThePositionAndMovesTheFrequency",
            {{"scalePosition", 0.5f},
             {"scaleRate", 96000.0f},
             {"scaleLinear", 1.0f},
             {"scaleRate", 48000.0f}},
            {{"scaleFrequency", 1500.0},
             {"scaleFrequency", 3000.0},
             {"scaleFrequency", 24000.0},
             {"scaleFrequency", 12000.0}}},
        Row{"RatesThatAreNotPositiveFiniteNumbersAreIgnored",
            {{"scaleRate", 0.0f},
             {"scaleRate", -48000.0f},
             {"scaleRate", kNaN},
             {"scaleRate", kInf},
             {"scalePosition", 1.0f}},
            {{"scaleFrequency", 24000.0}}},
        Row{"ARateThatPutsHalfItBelowTheLowEndIsIgnored",
            {{"scaleLinear", 1.0f},
             {"scaleRate", 96000.0f},
             {"scaleLow", 30000.0f},
             {"scaleRate", 48000.0f},
             {"scalePosition", 1.0f}},
            {{"scaleFrequency", 30000.0, 0.01}, {"scaleFrequency", 48000.0, 0.01}}},
        Row{"AHighEndOfHalfTheRateBelowTheLowEndIsIgnored",
            {{"scaleLinear", 1.0f},
             {"scaleRate", 96000.0f},
             {"scaleHigh", 90000.0f},
             {"scaleLow", 60000.0f},
             {"scaleHigh", 0.5f},
             {"scalePosition", 1.0f}},
            {{"scaleFrequency", 60000.0, 0.01}, {"scaleFrequency", 90000.0, 0.01}}},
        Row{"ALowEndAtTheHighEndIsIgnored",
            {{"scaleLow", 24000.0f},
             {"scaleLow", -1.0f},
             {"scaleLow", kNaN},
             {"scaleLinear", 1.0f},
             {"scalePosition", 0.5f}},
            {{"scaleFrequency", 12000.0}}},
        Row{"NaNsWriteNothing",
            {{"scalePosition", kNaN},
             {"scaleFrequency", kNaN},
             {"scaleHigh", kNaN},
             {"scaleLow", kNaN}},
            {}},
        Row{"InfinitePositionsAndFrequenciesWriteNothing",
            {{"scalePosition", kInf},
             {"scaleFrequency", kInf},
             {"scalePosition", -kInf},
             {"scaleFrequency", -kInf}},
            {}},
        // 2^120 times half the rate is past the float range.
        Row{"AFarPositionHoldsTheLargestFrequency",
            {{"scalePosition", 16.0f}},
            {{"scaleFrequency", kLargest}}},
        // 2^152 is past the float range, 2^152 times half a tiny rate is not.
        Row{"AFarPositionAgainstATinyRate",
            {{"scaleRate", 1e-20f}, {"scalePosition", 20.0f}},
            {{"scaleFrequency", kFarFrequency, 1e-6 * kFarFrequency}}},
        Row{"AFrequencyFarAboveATinyRateOnTheLinearScale",
            {{"scaleLinear", 1.0f}, {"scaleRate", 1e-20f}, {"scaleFrequency", 1e20f}},
            {{"scalePosition", kLargest}}},
        // 1 + log2(2 x 1e20 / 1e-20) / 8 on the frequency position scale.
        Row{"AFrequencyFarAboveATinyRate",
            {{"scaleRate", 1e-20f}, {"scaleFrequency", 1e20f}},
            {{"scalePosition", 1.0 + std::log2(2e40) / 8.0, 1e-5}}}),
    rowName);

// A position the converter writes and the host hands straight back along a wire is not turned
// into a frequency again; the frequency set from outside stays as it was set. 1000 Hz does not
// survive the round trip in single precision (it comes back as 1000.0001 Hz).
TEST(ScalePos2FreqEcho, AWrittenPositionWiredBackRewritesNoFrequency) {
    using nlohmann::json;
    const auto folder = std::filesystem::temp_directory_path() / "kwz_scale_echo";
    std::filesystem::create_directories(folder);
    test_patches::runPackPatch(
        {{"length", 256},
         {"modules", {{"scale", {{"type", "KWZ_ScalePos2Freq"}}}}},
         {"wires", json::array({json::array({"scale.scalePosition", "scale.scalePosition"})})},
         {"events",
          json::array({{{"at", 64}, {"pin", "scale.scaleFrequency"}, {"value", 1000.0}}})},
         {"taps",
          {{"scale.scalePosition", "position.jsonl"},
           {"scale.scaleFrequency", "frequency.jsonl"}}}},
        folder);
    const auto positions = test_patches::tapLines(folder / "position.jsonl");
    const auto frequencies = test_patches::tapLines(folder / "frequency.jsonl");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_NEAR(positions[0]["value"].get<double>(), 1.0 + std::log2(1000.0 / 24000.0) / 8.0, 1e-6);
    EXPECT_TRUE(frequencies.empty());
}

} // namespace
