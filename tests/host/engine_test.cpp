// The graph engine over the probe plug-in: delivery of sends, streaming of inputs, sleeping,
// block sizes, editor parts and patch errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/patch_json.h"
#include "support/paths.h"
#include "support/scratch_files.h"
#include "support/table_rows.h"

namespace {

using nlohmann::json;
using test_frames::PrintTo; // table rows print as their names

using test_patches::wires;

class EngineTest : public test_engine::EngineFixture {
protected:
    EngineTest() : EngineFixture(kProbePluginPath, false) {}

    std::vector<json> tapLines(const std::string& file) {
        std::vector<json> lines;
        std::ifstream in(folder_ / file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(json::parse(line));
        return lines;
    }
};

TEST_F(EngineTest, SendsArriveDownstreamAtTheirPositionInTheSameBlock) {
    // a's blob echo feeds b; b's report shows the blob arrived at sample 70 in block 64..127.
    auto engine =
        build({{"blockSize", 64},
               {"length", 256},
               {"modules", {{"a", {{"type", "PRB_Echo"}}}, {"b", {{"type", "PRB_Echo"}}}}},
               {"wires", wires({{"a.4", "b.1"}})},
               {"events", {{{"at", 70}, {"pin", "a.1"}, {"value", {{"floats", {1, 2, 3}}}}}}},
               {"taps", {{"b.4", "b_blob.jsonl"}, {"b.3", "b_report.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto blobs = tapLines("b_blob.jsonl");
    // b's own empty value at graph start, its echo of a's, then the echo of the event's blob.
    ASSERT_EQ(blobs.size(), 3u);
    EXPECT_EQ(blobs[0]["t"], 0);
    EXPECT_EQ(blobs[0]["bytes"], 0);
    EXPECT_EQ(blobs[1]["t"], 0);
    EXPECT_EQ(blobs[2]["t"], 70);
    EXPECT_EQ(blobs[2]["floats"], json({1, 2, 3}));
}

TEST_F(EngineTest, SendsPastTheBlockEndAreCarriedIntoTheNextBlock) {
    auto engine =
        build({{"blockSize", 100},
               {"length", 300},
               {"modules", {{"r", {{"type", "PRB_Runs"}}}, {"e", {{"type", "PRB_Echo"}}}}},
               {"events", {{{"at", 40}, {"pin", "r.0"}, {"value", true}}}},
               {"taps", {{"r.1", "runs.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    std::vector<std::pair<int, int>> runs;
    for (const json& line : tapLines("runs.jsonl"))
        runs.emplace_back(line["t"].get<int>(), line["value"].get<int>());
    const std::vector<std::pair<int, int>> expected{
        {0, 0}, {0, 40}, {40, -60}, {103, -60}, {100, -100}, {203, -100}, {200, -100}, {303, -100}};
    EXPECT_EQ(runs, expected);
}

// 100 samples of a sine through an echo, whose reports are tapped, in a run of 160.
const json kEchoedSine{
    {"blockSize", 32},
    {"length", 160},
    {"inputs", {{"in", {{"signal", "sine"}, {"length", 100}, {"frequency", 1000}}}}},
    {"outputs", {{"out", "out.wav"}}},
    {"modules", {{"e", {{"type", "PRB_Echo"}}}}},
    {"wires", wires({{"in", "e.2"}, {"e.5", "out"}})},
    {"taps", {{"e.3", "report.jsonl"}}}};

TEST_F(EngineTest, AudioInputsStreamFromTheirFirstSampleAndStopAfterTheirLast) {
    auto engine = build(kEchoedSine);
    engine->run();
    engine->writeOutputs();
    const auto reports = tapLines("report.jsonl");
    // graph start value, the start of streaming at 0 (with the start's empty blob), its stop at
    // 100.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1]["t"], 0);
    EXPECT_EQ(reports[1]["value"], 2 | 4 | 8);
    EXPECT_EQ(reports[2]["t"], 100);
    EXPECT_EQ(reports[2]["value"], 4);
    const auto& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), 160u);
    EXPECT_NE(out[50], 0.0f);
    EXPECT_EQ(out[120], 0.0f);
}

struct PreRollRow {
    std::string name;
    std::int64_t preRoll;
};

class PreRolledInputs : public EngineTest, public ::testing::WithParamInterface<PreRollRow> {};

// The silence before an input moves its stop as it moves its start: the stop still falls after
// the input's last sample, and the outputs, which drop the silence, hold every sample of it.
TEST_P(PreRolledInputs, StopAfterTheirLastSample) {
    host::EngineSettings settings;
    settings.preRoll = GetParam().preRoll;
    auto engine = build(kEchoedSine, settings);
    engine->run();
    engine->writeOutputs();
    EXPECT_EQ(engine->preRoll(), GetParam().preRoll);
    std::vector<std::pair<int, bool>> streaming;
    for (const json& line : tapLines("report.jsonl"))
        if (line["value"].get<int>() & 4)
            streaming.emplace_back(line["t"].get<int>(), (line["value"].get<int>() & 8) != 0);
    // The start falls where the silence begins, before the first sample the outputs keep.
    const std::vector<std::pair<int, bool>> expected{{static_cast<int>(-GetParam().preRoll), true},
                                                     {100, false}};
    EXPECT_EQ(streaming, expected);
    const auto& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), 160u);
    EXPECT_NE(out[99], 0.0f);
    EXPECT_EQ(out[100], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Silences, PreRolledInputs,
                         ::testing::Values(PreRollRow{"None", 0}, PreRollRow{"WithinABlock", 20},
                                           PreRollRow{"OverBlocks", 50},
                                           PreRollRow{"LongerThanTheInput", 1000}),
                         test_frames::RowName());

TEST_F(EngineTest, OutputDoesNotDependOnTheBlockSize) {
    std::vector<float> reference;
    for (int block : {1, 17, 64, 4096}) {
        auto engine =
            build({{"blockSize", block},
                   {"length", 5000},
                   {"inputs", {{"in", {{"signal", "noise"}, {"seed", 3}, {"length", 4000}}}}},
                   {"outputs", {{"out", "out.wav"}}},
                   {"modules", {{"a", {{"type", "PRB_Echo"}}}, {"b", {{"type", "PRB_Echo"}}}}},
                   {"wires", wires({{"in", "a.2"}, {"a.5", "b.2"}, {"b.5", "out"}})}});
        engine->run();
        const auto& out = engine->output("out")[0];
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference) << "block size " << block;
    }
}

TEST_F(EngineTest, StreamedOutputsAppearWholeWhenWrittenAndHoldWhatKeptOnesHold) {
    // A block size that divides neither the length nor the input, and two channels.
    const json patch{{"blockSize", 37},
                     {"length", 5000},
                     {"inputs", {{"in", {{"signal", "noise"}, {"seed", 5}, {"length", 4000}}}}},
                     {"outputs", {{"out", "out.wav"}}},
                     {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
                     {"wires", wires({{"in", "a.2"}, {"a.5", "out.0"}, {"in", "out.1"}})}};
    auto kept = build(patch);
    kept->run();
    const auto expected = kept->output("out");

    host::EngineSettings streamed;
    streamed.streamOutputs = true;
    {
        // A run that never completes leaves nothing behind.
        auto abandoned = build(patch, streamed);
        abandoned->runBlocks({100, 100});
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_));

    auto engine = build(patch, streamed);
    engine->run();
    EXPECT_TRUE(engine->output("out").empty()) << "nothing is kept in memory";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out.wav.part"));
    engine->writeOutputs();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.wav.part"));
    host::AudioFileReader file(folder_ / "out.wav");
    ASSERT_EQ(file.channelCount(), 2u);
    ASSERT_EQ(file.frames(), 5000);
    std::vector<std::vector<float>> written(2, std::vector<float>(5000));
    file.read(written, 5000);
    EXPECT_EQ(written, expected);
}

TEST_F(EngineTest, EventsStepAndRampHeldAudioInputs) {
    // The echo doubles its audio input, held at 0.25: a step to 0.5 at 100, a ramp to 1.5 over
    // 100 samples from 0.004 s (192 at 48 kHz), cut short by a step to -1 at 242.
    auto engine = build({{"blockSize", 32},
                         {"length", 400},
                         {"outputs", {{"out", "out.wav"}}},
                         {"modules", {{"e", {{"type", "PRB_Echo"}, {"pins", {{"2", 0.25}}}}}}},
                         {"wires", wires({{"e.5", "out"}})},
                         {"events",
                          {{{"at", 100}, {"pin", "e.2"}, {"value", 0.5}},
                           {{"at", "0.004s"}, {"pin", "e.2"}, {"value", 1.5}, {"ramp", 100}},
                           {{"at", 242}, {"pin", "e.2"}, {"value", -1.0}}}},
                         {"taps", {{"e.3", "report.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), 400u);
    EXPECT_EQ(out[99], 0.5f);
    EXPECT_EQ(out[100], 1.0f);
    EXPECT_EQ(out[191], 1.0f);
    EXPECT_EQ(out[192], 1.0f);
    EXPECT_FLOAT_EQ(out[217], 2.0f * (0.5f + 1.0f * 25.0f / 100.0f));
    EXPECT_FLOAT_EQ(out[241], 2.0f * (0.5f + 1.0f * 49.0f / 100.0f));
    EXPECT_EQ(out[242], -2.0f);
    EXPECT_EQ(out[399], -2.0f);
    // Until its first streaming event the input counts as changed (the start's group); the step
    // is a new held value (not streaming); the ramp streams from 192 until the step.
    std::vector<std::pair<int, bool>> streaming;
    for (const json& line : tapLines("report.jsonl"))
        if (line["value"].get<int>() & 4)
            streaming.emplace_back(line["t"].get<int>(), (line["value"].get<int>() & 8) != 0);
    const std::vector<std::pair<int, bool>> expected{
        {0, false}, {100, false}, {192, true}, {242, false}};
    EXPECT_EQ(streaming, expected);
}

TEST_F(EngineTest, EditorPartsGetMessagesAndTheirTransmissionsAreRouted) {
    // a's editor part measures the text set on it and transmits the length, which reaches b's
    // float input at the start of the next block; each blob echo of a, of the start's empty blob
    // and of the event's, sends its editor part a message.
    auto engine = build({{"blockSize", 64},
                         {"length", 128},
                         {"modules",
                          {{"a", {{"type", "PRB_Echo"}, {"pins", {{"gui.0", "hello"}}}}},
                           {"b", {{"type", "PRB_Echo"}}}}},
                         {"wires", wires({{"a.gui.1", "b.0"}})},
                         {"events", {{{"at", 5}, {"pin", "a.1"}, {"value", {{"floats", {1}}}}}}},
                         {"taps", {{"a.gui.2", "messages.jsonl"}, {"b.3", "b.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto messages = tapLines("messages.jsonl");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["value"], 2);
    const auto reports = tapLines("b.jsonl");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[1]["t"], 0);
    EXPECT_EQ(reports[1]["value"].get<int>() & 1, 1) << "the length arrived on valueIn";
}

TEST_F(EngineTest, DrawnViewsArePlacedAtTheOriginAndFileNamesResolveInThePatchFolder) {
    auto engine = build(
        {{"length", 64},
         {"modules",
          {{"view", {{"type", "PRB_View"}}},
           {"a", {{"type", "PRB_Echo"}, {"pins", {{"gui.3", "take.wav"}}}}}}},
         {"taps",
          {{"view.0", "width.jsonl"}, {"view.1", "height.jsonl"}, {"a.gui.4", "path.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    EXPECT_EQ(tapLines("width.jsonl").at(0)["value"], 400.0);
    EXPECT_EQ(tapLines("height.jsonl").at(0)["value"], 300.0);
    EXPECT_EQ(tapLines("path.jsonl").at(0)["value"], (folder_ / "take.wav").string());
}

// The probe has no catalogue, so no input of it has a default the host knows, but a blob input's
// value at creation is always an empty blob: the start brings it, and the handler runs.
TEST_F(EngineTest, TheStartGivesAnUnwiredBlobInputAnEmptyBlob) {
    auto engine = build({{"blockSize", 64},
                         {"length", 64},
                         {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
                         {"taps", {{"a.3", "report.jsonl"}, {"a.4", "blob.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto reports = tapLines("report.jsonl");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]["t"], 0);
    EXPECT_EQ(reports[1]["value"].get<int>() & 3, 2) << "the blob updated, the number not";
    const auto blobs = tapLines("blob.jsonl");
    ASSERT_EQ(blobs.size(), 2u) << "the start's send, then the echo";
    EXPECT_EQ(blobs[1]["bytes"], 0);
}

TEST_F(EngineTest, SleepingPartsWakeForTheEventsQueuedForThem) {
    // Nothing streams into a, so it sleeps after its first block (whose start brings an empty
    // blob); the event at 300 wakes it.
    auto engine = build({{"blockSize", 64},
                         {"length", 640},
                         {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
                         {"events", {{{"at", 300}, {"pin", "a.0"}, {"value", 2.5}}}},
                         {"taps", {{"a.3", "report.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto reports = tapLines("report.jsonl");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2]["t"], 300);
    EXPECT_EQ(reports[2]["value"].get<int>() & 1, 1);
}

TEST_F(EngineTest, NothingIsWrittenWhenAnOutputCannotBe) {
    const json patch{{"length", 64},
                     {"inputs", {{"in", {{"signal", "sine"}}}}},
                     {"outputs", {{"good", "good.wav"}, {"bad", "missing/bad.wav"}}},
                     {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
                     {"wires", wires({{"in", "good"}, {"in", "bad"}})},
                     {"taps", {{"a.3", "tap.jsonl"}}}};
    EXPECT_THROW(build(patch), host::ProcessingError);
    const std::vector<std::string> left = test_files::namesIn(folder_);
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(EngineTest, BlobFilesThatCannotServeAreFileErrorsNamingModulePinAndReason) {
    std::filesystem::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "text.wav") << "not audio";
    const std::vector<std::pair<json, std::string>> cases{
        {{{"file", "sub"}}, "is a folder, not a file"},
        {{{"file", "/dev/zero"}}, "is not a regular file"},
        {{{"file", "missing.bin"}}, "does not exist"},
        {{{"wav", "sub"}}, "is a folder, not a file"},
        {{{"wav", "missing.wav"}}, "does not exist"},
        {{{"wav", "text.wav"}}, "cannot read audio file"},
    };
    for (const auto& [value, reason] : cases) {
        SCOPED_TRACE(value.dump());
        const std::string what = buildError<host::ProcessingError>(
            {{"modules", {{"a", {{"type", "PRB_Echo"}, {"pins", {{"1", value}}}}}}}});
        EXPECT_NE(what.find("module 'a' pin '1'"), std::string::npos) << what;
        EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
}

TEST_F(EngineTest, BuiltInSignalsAreMadeNoLongerThanTheRun) {
    // 9e8 samples asked for: the 10-sample run makes and plays 10.
    auto engine = build({{"length", 10},
                         {"inputs", {{"in", {{"signal", "sine"}, {"length", 9e8}}}}},
                         {"outputs", {{"out", "out.wav"}}},
                         {"wires", wires({{"in", "out"}})}});
    engine->run();
    EXPECT_EQ(engine->output("out")[0].size(), 10u);
    EXPECT_NE(engine->output("out")[0][3], 0.0f);
}

TEST_F(EngineTest, PatchFaultsAreReportedWithTheItem) {
    const std::vector<std::pair<json, std::string>> cases{
        {{{"modules", {{"a", {{"type", "PRB_Nothing"}}}}}}, "unknown module type 'PRB_Nothing'"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}}}}}, {"wires", wires({{"a.9", "a.1"}})}},
         "has no pin '9'"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}}}, {"b", {{"type", "PRB_Echo"}}}}},
          {"wires", wires({{"a.4", "b.1"}, {"b.4", "a.1"}})}},
         "cycle"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}}}, {"b", {{"type", "PRB_Echo"}}}}},
          {"wires", wires({{"a.3", "b.1"}})}},
         "datatypes differ"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}, {"pins", {{"0", "loud"}}}}}}}},
         "a float pin takes a number"},
        {{{"inputs", {{"in", {{"signal", "square"}}}}}}, "unknown signal 'square'"},
        {{{"sampleRate", 0.3}}, "sampleRate must be a number from 1"},
        {{{"outputs", {{"a", "same.wav"}, {"b", "./same.wav"}}}},
         "is written by another output, tap or view"},
        {{{"outputs", {{"a", "-"}, {"b", "-"}}}}, "only one output can go to standard output"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}}}}},
          {"events", {{{"at", "2.5"}, {"pin", "a.0"}, {"value", 1}}}}},
         "each event needs \"at\" (a sample from 0, or seconds such as \"2.5s\")"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}}}}},
          {"events", {{{"at", 10}, {"pin", "a.0"}, {"value", 1}, {"ramp", 5}}}}},
         "only audio inputs ramp"},
        {{{"inputs", {{"in", {{"signal", "sine"}}}}},
          {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
          {"wires", wires({{"in", "a.2"}})},
          {"events", {{{"at", 10}, {"pin", "a.2"}, {"value", 1}}}}},
         "the audio input has a wire"},
        {{{"length", "1e9s"}}, "length 1e+09s is more than"},
        {{{"blockSize", 4294967360ll}}, "blockSize must be a whole number"},
        {{{"length", 1000000000000ll}}, "length must be a whole number"},
        {{{"modules", {{"a", {{"type", "PRB_Echo"}, {"pins", {{"0", 1e300}}}}}}}},
         "within the float range"},
        {{{"modules",
           {{"a", {{"type", "PRB_Echo"}}},
            {"b", {{"type", "PRB_Echo"}, {"pins", {{"1", {{"floats", {1}}}}}}}}}},
          {"wires", wires({{"a.4", "b.1"}})}},
         "already has a wire"},
        {{{"inputs", {{"in", {{"signal", "sine"}}}}},
          {"outputs", {{"out", "out.wav"}}},
          {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
          {"wires", wires({{"in", "a.2"}, {"in", "out"}, {"a.5", "out"}})}},
         "wire [\"a.5\", \"out\"]: output 'out' already has a wire (wire "
         "[\"in\", \"out\"]): an output channel takes one wire"},
        {{{"inputs", {{"in", {{"signal", "sine"}}}}},
          {"outputs", {{"out", "out.wav"}}},
          {"wires", wires({{"in", "out.1"}, {"in", "out"}, {"in.0", "out.1"}})}},
         "wire [\"in.0\", \"out.1\"]: output 'out' channel 1 already has a wire (wire "
         "[\"in\", \"out.1\"])"},
    };
    for (const auto& [patch, message] : cases) {
        const std::string what = buildError<host::PatchError>(patch);
        EXPECT_NE(what.find(message), std::string::npos) << patch.dump() << ": " << what;
    }
}

// Editor parts run as on an editor thread whenever the engine reaches them: the denormals that
// processing parts meet as zero reach them as they are, at the start and after any block alike.
class PackEngineTest : public test_engine::EngineFixture {};

TEST_F(PackEngineTest, EditorPartsMeetDenormalValuesAsTheyAreAfterABlock) {
    auto engine = build(
        {{"blockSize", 64},
         {"length", 256},
         {"modules",
          {{"early", {{"type", "KWZ_LevelUnitConv"}}}, {"late", {{"type", "KWZ_LevelUnitConv"}}}}},
         {"events",
          {{{"at", 0}, {"pin", "early.voltsA"}, {"value", 1e-39}},
           {{"at", 100}, {"pin", "late.voltsA"}, {"value", 1e-39}}}},
         {"taps", {{"early.decibelsB", "early.jsonl"}, {"late.decibelsB", "late.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    const auto valueIn = [this](const std::string& file) {
        std::ifstream in(folder_ / file);
        std::string line;
        std::getline(in, line);
        return nlohmann::json::parse(line)["value"];
    };
    // 1e-39 V is an amplitude of 1e-40, some 800 dB below full scale: not silence.
    EXPECT_NEAR(valueIn("early.jsonl").get<double>(), -800.0, 0.01);
    EXPECT_EQ(valueIn("late.jsonl"), valueIn("early.jsonl"));
}

// A filter rings on after its input stops, until it sleeps and its output holds its last sample:
// that comes where it comes without a pre-roll, however long the silence before the input.
TEST_F(PackEngineTest, AFilterRingsOutAfterAPreRolledInputAsWithoutOne) {
    const json patch{{"blockSize", 64},
                     {"tail", 8000},
                     {"inputs", {{"in", {{"signal", "sine"}, {"seconds", 1}}}}},
                     {"outputs", {{"out", "out.wav"}}},
                     {"modules",
                      {{"filter",
                        {{"type", "KWZ_NMZLSpecFilt"},
                         {"pins",
                          {{"lengthChoice", 2},
                           {"curveText", "(-5,1)(0,3)(2.5,5)(4,-1)(5,-5)"},
                           {"interpolation", 2},
                           {"gain", 10}}}}}}},
                     {"wires", wires({{"in", "filter.audioIn"}, {"filter.audioOut", "out"}})}};
    // The last sample that differs from the one before it.
    const auto lastChange = [&](std::optional<std::int64_t> preRoll) {
        host::EngineSettings settings;
        settings.preRoll = preRoll;
        auto engine = build(patch, settings);
        engine->run();
        const std::vector<float>& out = engine->output("out")[0];
        const auto held = std::adjacent_find(out.rbegin(), out.rend(), std::not_equal_to<>());
        return std::distance(held, out.rend()) - 1;
    };
    const auto plain = lastChange(0);
    EXPECT_GT(plain, 48000) << "the filter rings past the input";
    EXPECT_LT(plain, 56000 - 1) << "and stops ringing within the tail";
    for (const std::optional<std::int64_t> preRoll : {std::optional<std::int64_t>{}, {10000}})
        EXPECT_EQ(lastChange(preRoll), plain) << "pre-roll " << preRoll.value_or(-1);
}

} // namespace
