// Values the catalogue can judge are refused while the patch loads, naming the module, the pin and
// what it takes; what still runs but looks wrong comes back as warnings after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "host/audio_files.h"
#include "host/engine.h"
#include "host/pin_checks.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using nlohmann::json;
using test_frames::PrintTo; // table rows print as their names
using test_patches::wires;

// The demo through analysis (N = 1024, overlap 4, Hann) and resynthesis, with extra pins, modules,
// wires and events merged in.
json analysisPatch(const json& extra = json::object()) {
    json patch{
        {"length", 24000},
        {"inputs", {{"in", {{"signal", "demo"}, {"seconds", 0.5}}}}},
        {"outputs", {{"out", "out.wav"}}},
        {"modules",
         {{"analysis",
           {{"type", "KWZ_Audio2FFT"},
            {"pins", {{"sizeCode", 2}, {"overlapCode", 1}, {"mode", 1}, {"windowSwitch", 1}}}}},
          {"resynthesis", {{"type", "KWZ_FFT2Audio"}}}}},
        {"wires", wires({{"in", "analysis.audioIn"},
                         {"analysis.frameOut", "resynthesis.frameIn"},
                         {"resynthesis.audioOut", "out"}})}};
    // merge_patch follows JSON Merge Patch: objects merge key by key, but an array such as "wires"
    // is replaced whole, so any extra that adds a wire must repeat the base wires; a null value
    // removes the key, which is how {"pins", nullptr} puts the analysis back at its defaults.
    patch.merge_patch(extra);
    return patch;
}

// The analysis also feeding a spectrogram, whose view it draws.
const json kDisplay{{"modules", {{"display", {{"type", "KWZ_Spectrogram"}}}}},
                    {"wires", wires({{"in", "analysis.audioIn"},
                                     {"analysis.frameOut", "resynthesis.frameIn"},
                                     {"analysis.frameOut", "display.frameIn"},
                                     {"resynthesis.audioOut", "out"}})}};

// The display with a press on its view at a sample.
json pressOnTheDisplay(std::int64_t at) {
    // The copy leaves kDisplay untouched, so each caller gets its own pointer list with a single
    // press at the given sample.
    json extra = kDisplay;
    extra["pointer"] = {{{"at", at}, {"module", "display"}, {"kind", "down"}, {"x", 1}, {"y", 1}}};
    return extra;
}

// Each check builds its patch with the fixture's build, so the patch is only checked when a test
// asks for it.
class PatchChecks : public test_engine::EngineFixture {
protected:
    // Warnings are read only after run(), because several of them (silent outputs, frames never
    // sent, clipping) depend on what the run produced.
    std::vector<std::string> warningsAfterRun(const json& patch) {
        auto engine = build(patch);
        engine->run();
        return engine->warnings();
    }
};

// One row of the refusal table: name becomes the test's name, extra is merged into analysisPatch,
// and message is a part of the error text the row expects to see.
struct RefusedValue {
    std::string name;
    json extra;
    std::string message;
};

class RefusedValues : public PatchChecks, public ::testing::WithParamInterface<RefusedValue> {};

TEST_P(RefusedValues, NameTheModuleThePinAndWhatItTakes) {
    // The message comes from building the patch, which the row expects to fail with
    // host::PatchError, so refusal happens before any run.
    const std::string message = buildError<host::PatchError>(analysisPatch(GetParam().extra));
    // A substring match lets a row check only the part it cares about; NegativeOverlapCode, for
    // instance, leaves out the "module 'analysis'" prefix. The full message is printed on failure.
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

const json kShifter = {{"type", "KWZ_PitchShift"}};

// The rows show what each refusal states: a choice pin lists every code with its meaning, so the
// table gives sizeCode 2 = 1024 and overlapCode 1 = 4; an event names its time and pin; a range
// pin gives both bounds; a curve names the rule it breaks. The last row gives a pointer time of
// the largest int64, which the comment above it says would overflow once the pre-roll is added.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RefusedValues,
    ::testing::Values(
        RefusedValue{"SizeCodeOutsideItsChoices",
                     {{"modules", {{"analysis", {{"pins", {{"sizeCode", 12}}}}}}}},
                     "module 'analysis' pin 'sizeCode': 12 is not one of its choices: 0 = 256, "
                     "1 = 512, 2 = 1024, 3 = 2048, 4 = 4096, 5 = 8192, 6 = 16384"},
        RefusedValue{"NegativeOverlapCode",
                     {{"modules", {{"analysis", {{"pins", {{"overlapCode", -1}}}}}}}},
                     "pin 'overlapCode': -1 is not one of its choices: 0 = 2, 1 = 4, 2 = 8"},
        RefusedValue{"ChoiceInAnEvent",
                     {{"events", {{{"at", 100}, {"pin", "analysis.sizeCode"}, {"value", 7}}}}},
                     "event at 100 on 'analysis.sizeCode': 7 is not one of its choices"},
        RefusedValue{"ShiftModeOutsideItsChoices",
                     {{"modules",
                       {{"shifter", {{"type", "KWZ_PitchShift"}, {"pins", {{"shiftMode", 2}}}}}}}},
                     "pin 'shiftMode': 2 is not one of its choices: 0 = whole-bin shift, 1 = "
                     "fractional shift"},
        RefusedValue{"PitchConstantOutsideItsRange",
                     {{"modules",
                       {{"shifter", {{"type", "KWZ_PitchShift"}, {"pins", {{"pitchIn", 0.5}}}}}}}},
                     "module 'shifter' pin 'pitchIn': 0.5 is outside its range -0.2 to 0.2"},
        RefusedValue{
            "CurveTextThatStopsShort",
            {{"modules",
              {{"levels", {{"type", "KWZ_LevComp"}, {"pins", {{"curveText", "(-5,0)(3,1)"}}}}}}}},
            "pin 'curveText': \"(-5,0)(3,1)\" is not a curve: it must end with a point "
            "at x = 5"},
        RefusedValue{
            "PeakListThatIsNoCurve",
            {{"modules",
              {{"peaks", {{"type", "KWZ_SpecGenPks"}, {"pins", {{"peakText", "(0,0)"}}}}}}}},
            "module 'peaks' pin 'peakText': \"(0,0)\" is not a curve"},
        // A time past the longest run would overflow once the pre-roll is added to it.
        RefusedValue{"PointerEventPastTheLongestRun",
                     pressOnTheDisplay(std::numeric_limits<std::int64_t>::max()),
                     "each pointer event needs \"at\" (a sample from 0 to 691200000)"}),
    test_frames::RowName());

// A curve text with the problem it should report. The problem is matched as a substring.
struct CurveCase {
    std::string name;
    std::string text;
    std::string problem; // empty for a usable curve
};

class CurveTexts : public ::testing::TestWithParam<CurveCase> {};

// host::curveTextProblem returns an optional text: empty when the curve can be used, otherwise a
// description of the first rule broken.
TEST_P(CurveTexts, AreJudgedAsTheModulesParseThem) {
    const auto problem = host::curveTextProblem(GetParam().text);
    if (GetParam().problem.empty()) {
        // The streamed *problem is only evaluated when the expectation fails, that is when problem
        // holds a value.
        EXPECT_FALSE(problem) << *problem;
        return;
    }
    // ASSERT ends the test when no problem comes back, so the dereference below only runs on a
    // value.
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(GetParam().problem), std::string::npos) << *problem;
}

// The rows set out the rules a curve must meet. It must start at x = -5 and end at x = 5. Each x
// must be greater than the last. Spaces are allowed inside the parentheses, and nothing may follow
// the last point. In NotRising the second point (3,1) is followed by (2,0), so the error speaks of
// point 3 and point 2, counting from 1.
INSTANTIATE_TEST_SUITE_P(
    Parser, CurveTexts,
    ::testing::Values(CurveCase{"ThreePoints", "(-5,0)(0,1)(5,0)", ""},
                      CurveCase{"TwoPointsWithSpaces", "( -5 , 1 )( 5 , -1 )", ""},
                      CurveCase{"Empty", "", "the text is empty"},
                      CurveCase{"FirstNotAtMinusFive", "(-4,0)(5,0)", "must begin with a point"},
                      CurveCase{"NotRising", "(-5,0)(3,1)(2,0)(5,0)",
                                "point 3 must lie right of point 2 (at x = 3)"},
                      CurveCase{"EndsShort", "(-5,0)(3,1)", "must end with a point at x = 5"},
                      CurveCase{"TextAfterTheEnd", "(-5,0)(5,0)x", "nothing may follow"}),
    test_frames::RowName());

struct Warned {
    std::string name;
    json extra;
    std::string warning;
};

class WarnedPatches : public PatchChecks, public ::testing::WithParamInterface<Warned> {};

TEST_P(WarnedPatches, WarnAfterTheRun) {
    const auto warnings = warningsAfterRun(analysisPatch(GetParam().extra));
    // The warnings are joined with newlines so that one search finds the expected text whatever
    // its position. The joined text is printed on failure.
    std::string all;
    for (const auto& w : warnings)
        all += w + "\n";
    EXPECT_NE(all.find(GetParam().warning), std::string::npos) << all;
}

// Two analyses of different frame sizes feeding one two-frame module.
const json kTwoSizes = {
    {"modules",
     {{"wide",
       {{"type", "KWZ_Audio2FFT"}, {"pins", {{"sizeCode", 3}, {"overlapCode", 1}, {"mode", 1}}}}},
      {"combine", {{"type", "KWZ_MPComb"}}}}},
    {"wires", wires({{"in", "analysis.audioIn"},
                     {"in", "wide.audioIn"},
                     {"analysis.frameOut", "combine.frameA"},
                     {"wide.frameOut", "combine.frameB"},
                     {"combine.frameOut", "resynthesis.frameIn"},
                     {"resynthesis.audioOut", "out"}})}};

INSTANTIATE_TEST_SUITE_P(
    Run, WarnedPatches,
    ::testing::Values(
        Warned{"AnalysisAtItsDefaults",
               {{"modules", {{"analysis", {{"pins", nullptr}}}}}},
               "module 'analysis' (KWZ_Audio2FFT) sent no frame on 'frameOut'; its mode is 0 "
               "(stop) from the start: set \"mode\": 1 (run), or 2 to follow the input's "
               "streaming"},
        Warned{"AnalysisFollowingAnInputThatNeverStreams",
               {{"inputs", {{"in", {{"seconds", 0}}}}},
                {"modules", {{"analysis", {{"pins", {{"mode", 2}}}}}}}},
               "module 'analysis' (KWZ_Audio2FFT) sent no frame on 'frameOut'; its mode is 2 "
               "(follow the input's streaming) and its input never streamed"},
        Warned{"AFrameModuleAtItsDefaults",
               {{"modules", {{"smooth", {{"type", "KWZ_MagSmooth"}}}}},
                {"wires", wires({{"in", "analysis.audioIn"},
                                 {"analysis.frameOut", "resynthesis.frameIn"},
                                 {"resynthesis.audioOut", "out"},
                                 {"smooth.frameOut", "resynthesis.frameIn"}})}},
               "module 'smooth' (KWZ_MagSmooth) sent no frame on 'frameOut'; the patch leaves all "
               "its pins at their defaults"},
        Warned{"SilentOutput",
               {{"modules", {{"analysis", {{"pins", {{"mode", 0}}}}}}}},
               "output 'out' is silent: every sample is 0"},
        Warned{"FramesOfTwoSizes", kTwoSizes,
               "module 'combine' (KWZ_MPComb) received frames of different sizes (frameA: N = "
               "1024, frameB: N = 2048)"},
        Warned{"UnwiredModuleInput",
               {{"modules", {{"shifter", {{"type", "KWZ_PitchShift"}}}}},
                {"wires", wires({{"in", "analysis.audioIn"},
                                 {"shifter.frameOut", "resynthesis.frameIn"},
                                 {"resynthesis.audioOut", "out"}})}},
               "module 'shifter' (KWZ_PitchShift): input 'frameIn' has no wire and no value"},
        Warned{"UnwiredAudioInput",
               {{"modules", {{"other", {{"type", "KWZ_Audio2FFT"}}}}},
                {"taps", {{"other.frameOut", "frames.jsonl"}}}},
               "module 'other' (KWZ_Audio2FFT): audio input 'audioIn' has no wire and no value"},
        Warned{"UnusedModule",
               {{"modules", {{"spare", {{"type", "KWZ_Amp"}}}}}},
               "module 'spare' (KWZ_Amp) feeds nothing"},
        Warned{"OutputNeverWired",
               {{"outputs", {{"side", "side.wav"}}}},
               "output 'side' has no wire: it will be silent"},
        Warned{"InputNeverWired",
               {{"inputs", {{"spare", {{"signal", "sine"}}}}}},
               "input 'spare' feeds nothing"},
        Warned{"ControlCharacterInAName",
               {{"inputs", {{std::string("sp\0re", 5), {{"signal", "sine"}}}}}},
               "input 'sp\\u0000re' feeds nothing"},
        Warned{"EventAfterTheEnd",
               {{"events", {{{"at", 24000}, {"pin", "analysis.mode"}, {"value", 0}}}}},
               "event at 24000 on 'analysis.mode' comes at or after the end of the run (24000 "
               "samples)"},
        Warned{"PointerEventAfterTheEnd", pressOnTheDisplay(24001),
               "pointer event at 24001 on 'display' comes after the end of the run (24000 "
               "samples) and never takes effect"},
        Warned{"CurveLeftUnset",
               {{"modules", {{"levels", {{"type", "KWZ_LevComp"}}}}},
                {"wires", wires({{"in", "analysis.audioIn"},
                                 {"analysis.frameOut", "levels.frameIn"},
                                 {"levels.frameOut", "resynthesis.frameIn"},
                                 {"resynthesis.audioOut", "out"}})}},
               "module 'levels' (KWZ_LevComp): 'curveText' is not set"},
        Warned{"OutputClippedByItsIntegerFile",
               {{"inputs", {{"loud", {{"signal", "sine"}, {"amplitude", 2.0}}}}},
                {"outputs", {{"side", "side.flac"}}},
                {"wires", wires({{"in", "analysis.audioIn"},
                                 {"analysis.frameOut", "resynthesis.frameIn"},
                                 {"resynthesis.audioOut", "out"},
                                 {"loud", "side"}})}},
               "output 'side': 15960 samples above 0 dBFS are clipped in the 24-bit file (peak "
               "+6.0 dBFS): lower the level, or write float samples"}),
    test_frames::RowName());

TEST_F(PatchChecks, AStereoInputWithOneChannelUsedSaysHowToWireTheOther) {
    // 4800 frames at 48000 Hz, with channel 0 at 0.25 and channel 1 at -0.25, so the two channels
    // differ.
    host::writeWavFile(folder_ / "stereo.wav", 48000,
                       {std::vector<float>(4800, 0.25f), std::vector<float>(4800, -0.25f)});
    // Merging a string over the object for "in" replaces its demo signal with the file. The base
    // wires take only "in", so channel 1 is left unwired.
    const auto warnings = warningsAfterRun(analysisPatch({{"inputs", {{"in", "stereo.wav"}}}}));
    ASSERT_FALSE(warnings.empty());
    // The channel warning is expected to come first in the list.
    EXPECT_EQ(warnings[0], "input 'in' has 2 channels but channel 1 feeds nothing: wire \"in.1\" "
                           "as well, or run the graph once per channel with --per-channel");
}

// Unlike the .flac case in the table, a .wav output keeps samples above full scale, so the same
// count and peak are reported through notes() rather than warnings().
TEST_F(PatchChecks, AFloatOutputAboveFullScaleIsStatedNotWarned) {
    auto engine =
        build(analysisPatch({{"inputs", {{"loud", {{"signal", "sine"}, {"amplitude", 2.0}}}}},
                             {"outputs", {{"side", "side.wav"}}},
                             {"wires", wires({{"in", "analysis.audioIn"},
                                              {"analysis.frameOut", "resynthesis.frameIn"},
                                              {"resynthesis.audioOut", "out"},
                                              {"loud", "side"}})}}));
    engine->run();
    EXPECT_EQ(engine->notes(), std::vector<std::string>{
                                   "output 'side': 15960 samples above 0 dBFS (peak +6.0 dBFS), "
                                   "kept as they are in the float file"});
}

struct Clean {
    std::string name;
    json extra;
};

class CleanPatches : public PatchChecks, public ::testing::WithParamInterface<Clean> {};

TEST_P(CleanPatches, GiveNoWarning) {
    // A clean patch must leave the warning list entirely empty, not merely free of one message.
    EXPECT_EQ(warningsAfterRun(analysisPatch(GetParam().extra)), std::vector<std::string>{});
}

// Each row also passes through the checks that warn in the table above, and none may fire. Here
// the display's view counts as a use of the analysis output, and a pointer event exactly at the
// length still takes effect.
INSTANTIATE_TEST_SUITE_P(
    Run, CleanPatches,
    ::testing::Values(
        Clean{"AnalysisAndResynthesis", json::object()},
        // A display module's processing part feeds its own editor part, not a wire.
        Clean{"DisplayModuleFeedingItsView", kDisplay},
        // A pointer event at the end reaches the view after the last block, before its paint.
        Clean{"PointerEventAtTheEnd", pressOnTheDisplay(24000)},
        // A float file keeps what lies above full scale: the summary states it.
        Clean{"FloatOutputAboveFullScale",
              {{"inputs", {{"loud", {{"signal", "sine"}, {"amplitude", 2.0}, {"length", 24000}}}}},
               {"outputs", {{"side", "side.wav"}}},
               {"wires", wires({{"in", "analysis.audioIn"},
                                {"analysis.frameOut", "resynthesis.frameIn"},
                                {"resynthesis.audioOut", "out"},
                                {"loud", "side"}})}}},
        // The shifter reads silence on an unwired pitchIn as no transposition, its
        // value at creation.
        Clean{"AudioInputLeftAtItsSilentDefault",
              {{"modules", {{"shifter", {{"type", "KWZ_PitchShift"}}}}},
               {"wires", wires({{"in", "analysis.audioIn"},
                                {"analysis.frameOut", "shifter.frameIn"},
                                {"shifter.frameOut", "resynthesis.frameIn"},
                                {"resynthesis.audioOut", "out"}})}}}),
    test_frames::RowName());

} // namespace
