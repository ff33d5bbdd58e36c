// Output files take their format from their extension and the sample format asked for; what the
// host cannot write is refused before anything runs.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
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

struct Format {
    std::string name;
    std::string file;
    std::optional<host::SampleFormat> samples;
    int expected; // libsndfile's format of the written file
};

class FormatFixture : public test_engine::EngineFixture {
protected:
    FormatFixture() : EngineFixture(kProbePluginPath, false) {}

    // A loud sine (peak 1.5) straight to the output, streamed and written.
    void write(const std::string& file, std::optional<host::SampleFormat> samples) {
        host::EngineSettings settings;
        settings.streamOutputs = true;
        settings.samples = samples;
        auto engine = build({{"length", 4800},
                             {"inputs", {{"in", {{"signal", "sine"}, {"amplitude", 1.5}}}}},
                             {"outputs", {{"out", file}}},
                             {"wires", wires({{"in", "out"}})}},
                            settings);
        engine->run();
        engine->writeOutputs();
    }
};

class OutputFormats : public FormatFixture, public ::testing::WithParamInterface<Format> {};

TEST_P(OutputFormats, FollowTheExtensionAndTheSampleFormat) {
    write(GetParam().file, GetParam().samples);
    SF_INFO info{};
    SNDFILE* file = sf_open((folder_ / GetParam().file).string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, GetParam().expected);
    EXPECT_EQ(info.frames, 4800);
    // Integer samples clip at full scale instead of wrapping round to the other sign.
    std::vector<float> samples(4800);
    sf_readf_float(file, samples.data(), 4800);
    sf_close(file);
    const float peak = *std::max_element(samples.begin(), samples.end());
    if ((GetParam().expected & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
        EXPECT_NEAR(peak, 1.5f, 1e-3f);
    else
        EXPECT_NEAR(peak, 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutputFormats,
    ::testing::Values(
        Format{"WavFloatByDefault", "out.wav", std::nullopt, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        Format{"Wav16", "out.wav", host::SampleFormat::int16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        Format{"Wav24", "out.WAV", host::SampleFormat::int24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        Format{"Flac24ByDefault", "out.flac", std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        Format{"Flac16", "out.flac", host::SampleFormat::int16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        Format{"AiffFloat", "out.aiff", host::SampleFormat::float32,
               SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        Format{"Aif24", "out.aif", host::SampleFormat::int24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24}),
    test_frames::RowName());

struct Refused {
    std::string name;
    std::string file;
    std::optional<host::SampleFormat> samples;
    std::string message;
};

class RefusedFormats : public FormatFixture, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFormats, AreRefusedBeforeTheRunAndNothingIsWritten) {
    const Refused& row = GetParam();
    try {
        write(row.file, row.samples);
        ADD_FAILURE() << "written";
    } catch (const host::PatchError& e) {
        EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFormats,
    ::testing::Values(
        Refused{"Mp3", "out.mp3", std::nullopt,
                "out.mp3': the extension picks the format, and only .wav, .flac, .aif and .aiff "
                "are written"},
        Refused{"NoExtension", "out", std::nullopt, "the extension picks the format"},
        Refused{"FloatFlac", "out.flac", host::SampleFormat::float32,
                "cannot hold 32-bit float samples"}),
    test_frames::RowName());

} // namespace
