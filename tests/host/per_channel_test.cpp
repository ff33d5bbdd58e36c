// Per-channel runs: the graph built once per channel of the multi-channel inputs, each run as if
// its channel were the only one, writing one channel of every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using nlohmann::json;
using test_patches::wires;

// Samples per channel of each test file. At 48000 Hz that is 0.125 s.
constexpr std::size_t kFrames = 6000;

class PerChannel : public test_engine::EngineFixture {
protected:
    // The base SetUp runs first. The left channel is a plain sine. The right channel is a cosine
    // with a 0.9 spike every 700 samples, so the two channels stay distinct, which the test of
    // each channel against the other relies on. The same data is also written as two mono files
    // for the runs to compare against.
    void SetUp() override {
        EngineFixture::SetUp();
        for (std::size_t i = 0; i < kFrames; ++i) {
            left_.push_back(0.5f * std::sin(0.05f * static_cast<float>(i)));
            right_.push_back(i % 700 == 0 ? 0.9f : -0.1f * std::cos(0.3f * static_cast<float>(i)));
        }
        host::writeWavFile(folder_ / "stereo.wav", 48000, {left_, right_});
        host::writeWavFile(folder_ / "left.wav", 48000, {left_});
        host::writeWavFile(folder_ / "right.wav", 48000, {right_});
    }
    // Analysis and resynthesis of 'in' with a pitch shift held by 'pitch', into 'out'.
    json shifterPatch(const std::string& file) const {
        // The pitch input's amplitude of 0.1 stays within pitchIn's range of -0.2 to 0.2. The tap
        // on the shifter's frames is what the tap-file test looks for.
        return {
            {"inputs", {{"in", file}, {"pitch", {{"signal", "sine"}, {"amplitude", 0.1}}}}},
            {"outputs", {{"out", "out.wav"}}},
            {"latency", "auto"},
            {"modules",
             {{"analysis",
               {{"type", "KWZ_Audio2FFT"},
                {"pins", {{"sizeCode", 2}, {"overlapCode", 1}, {"mode", 1}, {"windowSwitch", 1}}}}},
              {"shifter", {{"type", "KWZ_PitchShift"}}},
              {"resynthesis", {{"type", "KWZ_FFT2Audio"}}}}},
            {"wires", wires({{"in", "analysis.audioIn"},
                             {"pitch", "shifter.pitchIn"},
                             {"analysis.frameOut", "shifter.frameIn"},
                             {"shifter.frameOut", "resynthesis.frameIn"},
                             {"resynthesis.audioOut", "out"}})},
            {"taps", {{"shifter.frameOut", "frames.jsonl"}}}};
    }

    // Outputs are written before they are read back. The result holds one vector per channel of
    // "out".
    std::vector<std::vector<float>> run(const json& patch, bool perChannel) {
        host::EngineSettings settings;
        settings.perChannel = perChannel;
        auto engine = build(patch, settings);
        engine->run();
        engine->writeOutputs();
        return engine->output("out");
    }

    // The PatchError a per-channel run of the patch ends with, or "" when it runs.
    std::string refusal(const json& patch) {
        // The lambda discards the run's samples, because only the error text matters here.
        return test_engine::errorOf<host::PatchError>([&] { run(patch, true); });
    }

    std::vector<float> left_, right_;
};

TEST_F(PerChannel, EachChannelComesOutAsIfRunAloneWithTheMonoInputFeedingBoth) {
    // A per-channel run of the stereo file must give two channels, each equal sample for sample to
    // a plain run of the matching mono file. The mono pitch input feeds both runs.
    const auto stereo = run(shifterPatch("stereo.wav"), true);
    ASSERT_EQ(stereo.size(), 2u);
    const auto left = run(shifterPatch("left.wav"), false);
    const auto right = run(shifterPatch("right.wav"), false);
    EXPECT_EQ(stereo[0], left[0]);
    EXPECT_EQ(stereo[1], right[0]);
    EXPECT_NE(stereo[0], stereo[1]);
}

TEST_F(PerChannel, TapsWriteOneFilePerChannel) {
    run(shifterPatch("stereo.wav"), true);
    // Each per-channel run writes its tap with the channel number put before the extension. The
    // plain name is not written at all.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "frames.ch0.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "frames.ch1.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "frames.jsonl"));
}

TEST_F(PerChannel, WithoutItTheUnusedChannelIsLeftOutAndWarnedAbout) {
    // Without per-channel, the engine keeps only one channel of out, and one of its warnings
    // points to --per-channel.
    auto engine = build(shifterPatch("stereo.wav"));
    engine->run();
    EXPECT_EQ(engine->output("out").size(), 1u);
    const auto warnings = engine->warnings();
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [](const std::string& w) {
                               return w.find("--per-channel") != std::string::npos;
                           }),
              warnings.end());
}

TEST_F(PerChannel, RefusesInputsOfDifferentChannelCountsAndWiresToOneChannel) {
    // Giving pitch three channels beside the stereo in breaks the rule that every input has one
    // channel or the same count.
    host::writeWavFile(folder_ / "three.wav", 48000, {left_, left_, right_});
    json mixed = shifterPatch("stereo.wav");
    mixed["inputs"]["pitch"] = "three.wav";
    EXPECT_NE(refusal(mixed).find("per-channel runs need every input to have one channel or the "
                                  "same number"),
              std::string::npos);
    json channelOne = shifterPatch("stereo.wav");
    // This replaces the first wire, in to analysis.audioIn, with one taken from channel 1 of in. A
    // per-channel run refuses that, because it takes each input whole.
    channelOne["wires"][0] = {"in.1", "analysis.audioIn"};
    EXPECT_NE(refusal(channelOne).find("in per-channel runs a wire takes an input as a whole"),
              std::string::npos);
}

} // namespace
