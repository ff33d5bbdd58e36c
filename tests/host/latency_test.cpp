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

json analysis(int sizeCode) {
    return {
        {"type", "KWZ_Audio2FFT"},
        {"pins", {{"sizeCode", sizeCode}, {"overlapCode", 1}, {"mode", 1}, {"windowSwitch", 1}}}};
}
const json kResynthesis = {{"type", "KWZ_FFT2Audio"}};

// The demo, 0.5 s, into out.wav, with the given modules and wires.
json demoPatch(const json& modules, const json& wireList, const json& extra = json::object()) {
    json patch{{"inputs", {{"in", {{"signal", "demo"}, {"seconds", 0.5}}}}},
               {"outputs", {{"out", "out.wav"}}},
               {"modules", modules},
               {"wires", wireList}};
    patch.merge_patch(extra);
    return patch;
}

using LatencyFixture = test_engine::EngineFixture;

struct Path {
    std::string name;
    json patch;
    std::optional<std::int64_t> samples;
    std::string why; // part of how it arises or why it is not known
};

class LatencyPaths : public LatencyFixture, public ::testing::WithParamInterface<Path> {};

TEST_P(LatencyPaths, AreFoundAlongTheWires) {
    const host::LatencyFinding found = build(GetParam().patch)->latency();
    EXPECT_EQ(found.samples, GetParam().samples) << found.why;
    EXPECT_NE(found.why.find(GetParam().why), std::string::npos) << found.why;
}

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
             std::nullopt, "changes its frame size during the run"}),
    test_frames::RowName());

const json kAnalysisResynthesis =
    demoPatch({{"a", analysis(2)}, {"r", kResynthesis}},
              wires({{"in", "a.audioIn"}, {"a.frameOut", "r.frameIn"}, {"r.audioOut", "out"}}));

TEST_F(LatencyFixture, AutomaticCompensationLinesTheOutputUpWithTheInputAndKeepsTheTail) {
    const std::vector<float> input = [&] {
        auto engine = build(demoPatch(json::object(), wires({{"in", "out"}})));
        engine->run();
        return engine->output("out")[0];
    }();
    host::EngineSettings settings;
    settings.latency = host::LatencyRequest{true, 0};
    auto engine = build(kAnalysisResynthesis, settings);
    EXPECT_EQ(engine->latencyCompensation(), 1024);
    engine->run();
    const std::vector<float>& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), input.size());
    // Once four frames overlap (from sample 1024 on) the output is the input itself, up to the
    // single-precision transforms' rounding near -120 dB, to the very last sample.
    double signal = 0.0, error = 0.0;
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
    settings.latency = host::LatencyRequest{false, 100};
    auto engine = build(kAnalysisResynthesis, settings);
    engine->run();
    const std::vector<float>& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), uncompensated.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 100, uncompensated.begin() + 100));
}

TEST_F(LatencyFixture, AutomaticCompensationIsRefusedWhereTheLatencyIsNotKnown) {
    json patch = kAnalysisResynthesis;
    patch["latency"] = "auto";
    patch["modules"]["d"] = {{"type", "KWZ_FrameDelay"}};
    patch["wires"] = wires({{"in", "a.audioIn"},
                            {"a.frameOut", "d.frameIn"},
                            {"d.frameOut", "r.frameIn"},
                            {"r.audioOut", "out"}});
    try {
        build(patch);
        ADD_FAILURE() << "built";
    } catch (const host::PatchError& e) {
        EXPECT_NE(std::string(e.what()).find("latency \"auto\": the host cannot know this patch's "
                                             "latency (module 'd' (KWZ_FrameDelay) is on the way"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
