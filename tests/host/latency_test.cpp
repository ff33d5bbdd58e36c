// The latency the host finds along the wires, and outputs that drop it to line up with the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using nlohmann::json;
using test_frames::PrintTo; // table rows print as their names
using test_patches::wires;

// Builds an analysis module from a sizeCode, with the overlap, mode and window pins fixed. The
// rows below pair sizeCode 0, 2, 3 and 4 with N = 256, 1024, 2048 and 4096, and overlapCode 1 with
// four overlapping frames.
json analysis(int sizeCode) {
    return {
        {"type", "KWZ_Audio2FFT"},
        {"pins", {{"sizeCode", sizeCode}, {"overlapCode", 1}, {"mode", 1}, {"windowSwitch", 1}}}};
}
// The resynthesis module that turns frames back into audio. It sets no pins, so every patch can
// share this one value.
const json kResynthesis = {{"type", "KWZ_FFT2Audio"}};

// The demo, 0.5 s, into out.wav, with the given modules and wires.
json demoPatch(const json& modules, const json& wireList, const json& extra = json::object()) {
    // Half a second of the demo signal as input 'in', and out.wav as output 'out'. The caller
    // supplies everything between them.
    json patch{{"inputs", {{"in", {{"signal", "demo"}, {"seconds", 0.5}}}}},
               {"outputs", {{"out", "out.wav"}}},
               {"modules", modules},
               {"wires", wireList}};
    // merge_patch applies extra as a JSON merge patch, so its keys replace or add to the patch's
    // own. Callers can add events or a latency this way without repeating the rest; the default
    // empty object leaves the patch unchanged.
    patch.merge_patch(extra);
    return patch;
}

// Frames of N = 1024 and a response frame re-timed to them meet in module c: the response
// steers, the analysis carries the signal.
json reTimed(const json& consumer, const char* signalPin, const char* responsePin,
             const json& extra = json::object()) {
    // s makes frames of N = 1024 (sizeCode 2) from two fixed samples, starting at sample 0. t
    // takes its content from s on sourceIn and its timing from a's frames on clockIn.
    const json modules{{"a", analysis(2)},
                       {"s",
                        {{"type", "KWZ_Sample2FFT"},
                         {"pins",
                          {{"samplesIn", {{"floats", {512.0, 256.0}}}},
                           {"sizeCode", 2},
                           {"startSample", 0},
                           {"windowSwitch", 0}}}}},
                       {"t", {{"type", "KWZ_Resync"}}},
                       {"c", consumer},
                       {"r", kResynthesis}};
    json wireList = wires({{"in", "a.audioIn"},
                           {"a.frameOut", "t.clockIn"},
                           {"s.frameOut", "t.sourceIn"},
                           {"c.frameOut", "r.frameIn"},
                           {"r.audioOut", "out"}});
    // These two wires depend on the consumer, so they are added after the fixed ones. signalPin
    // gets a's frames and responsePin gets t's re-timed frames.
    wireList.push_back({"a.frameOut", std::string("c.") + signalPin});
    wireList.push_back({"t.frameOut", std::string("c.") + responsePin});
    return demoPatch(modules, wireList, extra);
}

// Uses KWZ_IRConv as the consumer, with its methodChoice pin set. The rows show method 0 adding
// nothing beyond the N = 1024 of the frames, while method 2 adds N/2 = 512 more.
json frameConvolution(int method, const json& extra = json::object()) {
    return reTimed({{"type", "KWZ_IRConv"}, {"pins", {{"methodChoice", method}}}}, "frameIn",
                   "responseIn", extra);
}

using LatencyFixture = test_engine::EngineFixture;

// One table row: a patch, the latency the host must find for it, and a part of the host's reason.
struct Path {
    std::string name;
    json patch;
    // nullopt where the host must find no single latency for the patch.
    std::optional<std::int64_t> samples;
    std::string why; // part of how it arises or why it is not known
};

class LatencyPaths : public LatencyFixture, public ::testing::WithParamInterface<Path> {};

// The row's why only needs to appear somewhere in the host's reason, so a row can check its key
// phrase without the whole text. The full reason is printed on either failure.
TEST_P(LatencyPaths, AreFoundAlongTheWires) {
    const host::LatencyFinding found = build(GetParam().patch)->latency();
    EXPECT_EQ(found.samples, GetParam().samples) << found.why;
    EXPECT_NE(found.why.find(GetParam().why), std::string::npos) << found.why;
}

// A frame path adds the N of its analysis, and stages in a row add up (1024 + 256 for sizeCodes 2
// then 0). A frame delay, a join of two frame sizes, or a size or method changed by an event
// leaves the latency unknown. A side chain through a delay adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Patches, LatencyPaths,
    ::testing::Values(
        Path{"Straight", demoPatch(json::object(), wires({{"in", "out"}})), 0, "no module"},
        Path{"AnalysisToResynthesis",
             demoPatch(
                 {{"a", analysis(2)}, {"r", kResynthesis}},
                 wires({{"in", "a.audioIn"}, {"a.frameOut", "r.frameIn"}, {"r.audioOut", "out"}})),
             1024, "frames of N = 1024 from module 'a'"},
        Path{"ThroughThePitchShifter",
             demoPatch(
                 {{"a", analysis(4)}, {"s", {{"type", "KWZ_PitchShift"}}}, {"r", kResynthesis}},
                 wires({{"in", "a.audioIn"},
                        {"a.frameOut", "s.frameIn"},
                        {"s.frameOut", "r.frameIn"},
                        {"r.audioOut", "out"}})),
             4096, "N = 4096"},
        Path{
            "ThroughTheFrequencyShifter",
            demoPatch({{"a", analysis(3)}, {"s", {{"type", "KWZ_FreqShift"}}}, {"r", kResynthesis}},
                      wires({{"in", "a.audioIn"},
                             {"a.frameOut", "s.frameIn"},
                             {"s.frameOut", "r.frameIn"},
                             {"r.audioOut", "out"}})),
            2048, "N = 2048"},
        Path{"TwoStagesInARow",
             demoPatch(
                 {{"a", analysis(2)}, {"r", kResynthesis}, {"b", analysis(0)}, {"q", kResynthesis}},
                 wires({{"in", "a.audioIn"},
                        {"a.frameOut", "r.frameIn"},
                        {"r.audioOut", "b.audioIn"},
                        {"b.frameOut", "q.frameIn"},
                        {"q.audioOut", "out"}})),
             1024 + 256, "frames"},
        Path{"ThroughAFrameDelay",
             demoPatch(
                 {{"a", analysis(2)}, {"d", {{"type", "KWZ_FrameDelay"}}}, {"r", kResynthesis}},
                 wires({{"in", "a.audioIn"},
                        {"a.frameOut", "d.frameIn"},
                        {"d.frameOut", "r.frameIn"},
                        {"r.audioOut", "out"}})),
             std::nullopt, "module 'd' (KWZ_FrameDelay) is on the way to output 'out'"},
        Path{"TwoSizesJoined",
             demoPatch({{"a", analysis(2)},
                        {"b", analysis(3)},
                        {"m", {{"type", "KWZ_MPComb"}}},
                        {"r", kResynthesis}},
                       wires({{"in", "a.audioIn"},
                              {"in", "b.audioIn"},
                              {"a.frameOut", "m.frameA"},
                              {"b.frameOut", "m.frameB"},
                              {"m.frameOut", "r.frameIn"},
                              {"r.audioOut", "out"}})),
             std::nullopt, "joins frames of different latencies (1024 and 2048 samples)"},
        Path{"SizeChangedByAnEvent",
             demoPatch(
                 {{"a", analysis(2)}, {"r", kResynthesis}},
                 wires({{"in", "a.audioIn"}, {"a.frameOut", "r.frameIn"}, {"r.audioOut", "out"}}),
                 {{"events", {{{"at", 100}, {"pin", "a.sizeCode"}, {"value", 3}}}}}),
             std::nullopt, "changes its sizeCode during the run"},
        Path{"ThroughAHold",
             demoPatch({{"a", analysis(2)}, {"h", {{"type", "KWZ_Hold"}}}, {"r", kResynthesis}},
                       wires({{"in", "a.audioIn"},
                              {"a.frameOut", "h.frameIn"},
                              {"h.frameOut", "r.frameIn"},
                              {"r.audioOut", "out"}})),
             1024, "N = 1024"},
        // The profile comes through a frame delay, which the side chain leaves out.
        Path{"ASideChainAddsNone",
             demoPatch({{"a", analysis(2)},
                        {"b", analysis(2)},
                        {"d", {{"type", "KWZ_FrameDelay"}}},
                        {"m", {{"type", "KWZ_Max2Env"}}},
                        {"p", {{"type", "KWZ_ProfSub2FRC"}}},
                        {"r", kResynthesis}},
                       wires({{"in", "a.audioIn"},
                              {"in", "b.audioIn"},
                              {"b.frameOut", "d.frameIn"},
                              {"d.frameOut", "m.frameIn"},
                              {"a.frameOut", "p.signalIn"},
                              {"m.frameOut", "p.profileIn"},
                              {"p.frameOut", "r.frameIn"},
                              {"r.audioOut", "out"}})),
             1024, "N = 1024"},
        Path{"ReTimedByItsClock", reTimed({{"type", "KWZ_Mult"}}, "frameA", "frameB"), 1024,
             "N = 1024"},
        Path{"FrameConvolutionMethod0", frameConvolution(0), 1024, "N = 1024"},
        Path{"FrameConvolutionMethod2", frameConvolution(2), 1024 + 512,
             "and N/2 = 512 more in module 'c' (KWZ_IRConv) with method 2"},
        Path{"FrameConvolutionMethodChangedByAnEvent",
             frameConvolution(2, {{"events",
                                   {{{"at", 100}, {"pin", "c.methodChoice"}, {"value", 0}}}}}),
             std::nullopt, "module 'c' (KWZ_IRConv) changes its methodChoice during the run"},
        Path{"ZeroLatencyConvolver",
             demoPatch({{"z",
                         {{"type", "KWZ_NMZLConvolver"},
                          {"pins", {{"impulseResponse", {{"floats", {1.0, 0.5}}}}}}}}},
                       wires({{"in", "z.audioIn"}, {"z.audioOut", "out"}})),
             0, "no module"}),
    test_frames::RowName());

// The plainest frame path, with N = 1024. The tests below run it as it is or change it.
const json kAnalysisResynthesis =
    demoPatch({{"a", analysis(2)}, {"r", kResynthesis}},
              wires({{"in", "a.audioIn"}, {"a.frameOut", "r.frameIn"}, {"r.audioOut", "out"}}));

TEST_F(LatencyFixture, AutomaticCompensationLinesTheOutputUpWithTheInputAndKeepsTheTail) {
    // The passthrough's output is the demo input sample for sample, so it serves as the reference
    // for the compensated run.
    const std::vector<float> input = [&] {
        auto engine = build(demoPatch(json::object(), wires({{"in", "out"}})));
        engine->run();
        return engine->output("out")[0];
    }();
    host::EngineSettings settings;
    // Automatic compensation: the host drops the latency it finds, here 1024, from the start of
    // the output.
    settings.latency = host::LatencyRequest{true, 0};
    auto engine = build(kAnalysisResynthesis, settings);
    EXPECT_EQ(engine->latencyCompensation(), 1024);
    engine->run();
    const std::vector<float>& out = engine->output("out")[0];
    // The run goes on for the dropped samples, so the output keeps the input's length, tail
    // included.
    ASSERT_EQ(out.size(), input.size());
    // Once four frames overlap (from sample 1024 on) the output is the input itself, up to the
    // single-precision transforms' rounding near -120 dB, to the very last sample.
    double signal = 0.0, error = 0.0;
    // The sums start at sample 1024, where four frames first overlap. The error's energy against
    // the signal's, in dB, must stay below -90.
    for (std::size_t t = 1024; t < out.size(); ++t) {
        signal += static_cast<double>(input[t]) * static_cast<double>(input[t]);
        const double e = static_cast<double>(out[t]) - static_cast<double>(input[t]);
        error += e * e;
    }
    EXPECT_LT(10.0 * std::log10(error / signal), -90.0);
}

TEST_F(LatencyFixture, AGivenLatencyDropsThatManySamplesAndRunsThatMuchLonger) {
    auto plain = build(kAnalysisResynthesis);
    plain->run();
    const std::vector<float> uncompensated = plain->output("out")[0];
    host::EngineSettings settings;
    // A fixed latency of 100 rather than the 1024 the host would find: exactly 100 samples are
    // dropped.
    settings.latency = host::LatencyRequest{false, 100};
    auto engine = build(kAnalysisResynthesis, settings);
    engine->run();
    const std::vector<float>& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), uncompensated.size());
    // Each out[t] equals uncompensated[t + 100]. The last 100 output samples come from the longer
    // run and have nothing to compare with.
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 100, uncompensated.begin() + 100));
}

TEST_F(LatencyFixture, AutomaticCompensationIsRefusedWhereTheLatencyIsNotKnown) {
    // The patch asks for "auto" itself. With a frame delay between analysis and resynthesis the
    // host knows no latency, so building throws a PatchError that quotes the reason.
    json patch = kAnalysisResynthesis;
    patch["latency"] = "auto";
    patch["modules"]["d"] = {{"type", "KWZ_FrameDelay"}};
    patch["wires"] = wires({{"in", "a.audioIn"},
                            {"a.frameOut", "d.frameIn"},
                            {"d.frameOut", "r.frameIn"},
                            {"r.audioOut", "out"}});
    const std::string message = buildError<host::PatchError>(patch);
    EXPECT_NE(message.find("latency \"auto\": the host cannot know this patch's latency (module "
                           "'d' (KWZ_FrameDelay) is on the way"),
              std::string::npos)
        << message;
}

// A tone at -6 dBFS from the first sample through analysis and resynthesis with the latency
// dropped: its level over the first 20 ms, in dB against the input's.
class StartLevel : public LatencyFixture {
protected:
    // Returns 0 dB when the first 960 output samples carry the input's full power; a fade-in gives
    // a negative value.
    double startLevelDb(int sizeCode, int overlapCode, std::optional<std::int64_t> preRoll) {
        json patch = kAnalysisResynthesis;
        // 0.05 s of a 1000 Hz sine at amplitude 0.5. At 48 kHz, 960 samples are 20 ms: twenty
        // whole cycles of 48 samples each.
        patch["inputs"]["in"] = {
            {"signal", "sine"}, {"frequency", 1000.0}, {"amplitude", 0.5}, {"seconds", 0.05}};
        patch["modules"]["a"]["pins"]["sizeCode"] = sizeCode;
        patch["modules"]["a"]["pins"]["overlapCode"] = overlapCode;
        host::EngineSettings settings;
        settings.latency = host::LatencyRequest{true, 0};
        // nullopt lets the host choose the pre-roll, and 0 turns it off.
        settings.preRoll = preRoll;
        auto engine = build(patch, settings);
        engine->run();
        const std::vector<float>& out = engine->output("out")[0];
        constexpr std::size_t kFirst20Ms = 960;
        double power = 0.0;
        // The bound on out.size() stops a short output from being read past its end.
        for (std::size_t t = 0; t < kFirst20Ms && t < out.size(); ++t)
            power += static_cast<double>(out[t]) * static_cast<double>(out[t]);
        // The sine of amplitude 0.5 over 20 whole cycles has the power 0.125 per sample.
        return 10.0 * std::log10(power / (0.125 * static_cast<double>(kFirst20Ms)));
    }
};

// One row: the analysis's sizeCode and overlapCode, named by its N and overlap.
struct Framing {
    std::string name;
    int sizeCode;
    int overlapCode;
};

class PreRoll : public StartLevel, public ::testing::WithParamInterface<Framing> {};

// With the silence before the input that the frames holding its first sample need, the output
// starts at the input's level at every frame length and overlap (within 0.5 dB).
TEST_P(PreRoll, KeepsTheFirst20MsAtFullLevel) {
    EXPECT_NEAR(startLevelDb(GetParam().sizeCode, GetParam().overlapCode, std::nullopt), 0.0, 0.5);
}

// Every pair of sizeCode 0 to 6 and overlapCode 0 to 2, 21 rows in all. N = 256 << sizeCode gives
// 256 up to 16384, and the overlap 2 << overlapCode gives 2, 4 or 8; for example sizeCode 3 with
// overlapCode 1 is "N2048Overlap4".
std::vector<Framing> everyFraming() {
    std::vector<Framing> rows;
    for (int size = 0; size <= 6; ++size)
        for (int overlap = 0; overlap <= 2; ++overlap)
            rows.push_back(
                {"N" + std::to_string(256 << size) + "Overlap" + std::to_string(2 << overlap), size,
                 overlap});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Framings, PreRoll, ::testing::ValuesIn(everyFraming()),
                         test_frames::RowName());

// Without it the first frames hold the input's start under the rising edge of their windows
// alone: N = 4096 starts more than 10 dB down.
TEST_F(StartLevel, WithoutAPreRollTheStartFadesIn) {
    // sizeCode 4 is N = 4096 at overlap 4, and the pre-roll of 0 leaves out the silence.
    EXPECT_LT(startLevelDb(4, 1, 0), -10.0);
}

TEST_F(LatencyFixture, ThePreRollIsNMinusOneHopOfTheLargestAnalysis) {
    json patch = kAnalysisResynthesis;
    // b has N = 2048 at overlap 8, so its hop is 256 and it needs 2048 - 256 = 1792. a has N =
    // 1024 at overlap 4 and would need only 1024 - 256 = 768, so the larger analysis sets the
    // pre-roll.
    patch["modules"]["b"] = analysis(3);
    patch["modules"]["b"]["pins"]["overlapCode"] = 2;
    patch["wires"].push_back({"in", "b.audioIn"});
    EXPECT_EQ(build(patch)->preRoll(), 2048 - 256);
}

// The outputs drop the pre-roll: after one, a passthrough is still the input itself.
TEST_F(LatencyFixture, ThePreRollLeavesWhatFollowsItInPlace) {
    // A passthrough run without a pre-roll and with 700 samples of it. Equal outputs show the
    // pre-roll is dropped exactly and shifts nothing after it.
    const json straight = demoPatch(json::object(), wires({{"in", "out"}}));
    host::EngineSettings none;
    none.preRoll = 0;
    host::EngineSettings some;
    some.preRoll = 700;
    auto plain = build(straight, none);
    plain->run();
    auto rolled = build(straight, some);
    rolled->run();
    EXPECT_EQ(rolled->output("out")[0], plain->output("out")[0]);
}

} // namespace
