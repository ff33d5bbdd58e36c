// Output files take their format from their extension and the sample format asked for; what the
// host cannot write is refused before anything runs. Integer samples are rounded to the nearest
// step; float WAV files carry the header common readers expect.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/audio_files.h"
#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"
#include "support/scratch_files.h"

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

    // The input (by default a loud sine, peak 1.5) straight to the output, streamed and written.
    void write(const std::string& file, std::optional<host::SampleFormat> samples,
               const json& input = {{"signal", "sine"}, {"amplitude", 1.5}},
               std::int64_t length = 4800) {
        host::EngineSettings settings;
        settings.streamOutputs = true;
        settings.samples = samples;
        auto engine = build({{"length", length},
                             {"inputs", {{"in", input}}},
                             {"outputs", {{"out", file}}},
                             {"wires", wires({{"in", "out"}})}},
                            settings);
        engine->run();
        engine->writeOutputs();
    }

    // Every sample of a mono file as the library reads it.
    std::vector<double> read(const std::string& file) {
        SF_INFO info{};
        SNDFILE* f = sf_open((folder_ / file).string().c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f == nullptr)
            return {};
        std::vector<double> samples(static_cast<std::size_t>(info.frames));
        EXPECT_EQ(sf_readf_double(f, samples.data(), info.frames), info.frames);
        sf_close(f);
        return samples;
    }
};

// A file's bytes, and the numbers (little-endian) and chunk names in them.
struct FileBytes {
    explicit FileBytes(const std::filesystem::path& file) {
        const std::string contents = test_files::contentsOf(file);
        bytes.assign(contents.begin(), contents.end());
    }
    std::uint64_t number(std::size_t at, int count) const {
        std::uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
        return v;
    }
    std::string text(std::size_t at) const {
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    std::vector<unsigned char> bytes;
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
        Format{"Aiff16", "out.aiff", host::SampleFormat::int16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        Format{"Wav16", "out.wav", host::SampleFormat::int16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        Format{"Wav24", "out.WAV", host::SampleFormat::int24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        Format{"Flac24ByDefault", "out.flac", std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        Format{"Flac16", "out.flac", host::SampleFormat::int16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        Format{"AiffFloat", "out.aiff", host::SampleFormat::float32,
               SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        Format{"Aif24", "out.aif", host::SampleFormat::int24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24}),
    test_frames::RowName());

struct Rounded {
    std::string name;
    std::string file;
    host::SampleFormat samples;
    int bits;
};

class RoundedSamples : public FormatFixture, public ::testing::WithParamInterface<Rounded> {};

// Rounding to the nearest step leaves an error spread evenly over half a step either side: mean 0
// and rms 1/sqrt(12) = 0.289 steps; truncation gives a mean of -0.5 and an rms of 0.58 (measured:
// -0.498 and 0.576 at 16 bits). The noise (peak 0.1) stays below 0.125, where a float still holds
// 1/16 of a 24-bit step, so the float input adds little at 24 bits; the mean of 48000 errors has a
// spread of 0.0013. Measured: mean -0.0013 and 0.0003, rms 0.2889 and 0.2913 at 16 and 24 bits.
TEST_P(RoundedSamples, ErrOnAverageByNothingAndByAQuarterOfAStepRms) {
    const Rounded& row = GetParam();
    const json noise{{"signal", "noise"}, {"amplitude", 0.1}, {"seed", 7}};
    write("exact.wav", host::SampleFormat::float32, noise, 48000);
    write(row.file, row.samples, noise, 48000);
    const std::vector<double> exact = read("exact.wav");
    const std::vector<double> stored = read(row.file);
    ASSERT_EQ(stored.size(), exact.size());
    const double steps = std::ldexp(1.0, row.bits - 1);
    double sum = 0, sumOfSquares = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const double error = (stored[i] - exact[i]) * steps;
        sum += error;
        sumOfSquares += error * error;
    }
    const auto n = static_cast<double>(exact.size());
    EXPECT_NEAR(sum / n, 0.0, 0.01) << "mean error in steps";
    EXPECT_LT(std::sqrt(sumOfSquares / n), 0.3) << "rms error in steps";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundedSamples,
    ::testing::Values(Rounded{"Wav16", "out.wav", host::SampleFormat::int16, 16},
                      Rounded{"Wav24", "out.wav", host::SampleFormat::int24, 24},
                      Rounded{"Aiff16", "out.aiff", host::SampleFormat::int16, 16},
                      Rounded{"Aiff24", "out.aiff", host::SampleFormat::int24, 24},
                      Rounded{"Flac16", "out.flac", host::SampleFormat::int16, 16},
                      Rounded{"Flac24", "out.flac", host::SampleFormat::int24, 24}),
    test_frames::RowName());

// A float WAV's format chunk ends in its extension size and a fact chunk gives the frames, as
// readers expect of the float format code (sox warns on every file without them).
TEST_F(FormatFixture, AFloatWavHasTheExtensionSizeAndAFactChunk) {
    write("out.wav", std::nullopt);
    const FileBytes file(folder_ / "out.wav");
    ASSERT_GE(file.bytes.size(), 58u);
    EXPECT_EQ(file.text(12), "fmt ");
    EXPECT_EQ(file.number(16, 4), 18u) << "format chunk size";
    EXPECT_EQ(file.number(20, 2), 3u) << "IEEE float";
    EXPECT_EQ(file.number(36, 2), 0u) << "extension size";
    EXPECT_EQ(file.text(38), "fact");
    EXPECT_EQ(file.number(46, 4), 4800u) << "frames";
    EXPECT_EQ(file.text(50), "data");
    EXPECT_EQ(file.number(54, 4), 4800u * 4) << "data size";
    EXPECT_EQ(file.number(4, 4), file.bytes.size() - 8) << "RIFF size";
}

// A run of no samples gives empty WAV and AIFF files, which readers open; the library writes no
// FLAC file readers open then, so that is refused and nothing is left.
TEST_F(FormatFixture, NoSamplesMakeEmptyWavAndAiffFilesAndNoFlac) {
    for (const std::string file : {"empty.wav", "empty.aiff"}) {
        write(file, host::SampleFormat::int16, {{"signal", "sine"}}, 0);
        EXPECT_TRUE(read(file).empty()) << file;
    }
    const std::string message = test_engine::errorOf<host::ProcessingError>([&] {
        write("empty.flac", std::nullopt, {{"signal", "sine"}}, 0);
    });
    EXPECT_NE(message.find("empty.flac: the run gave this output no samples, and a FLAC file "
                           "cannot be empty"),
              std::string::npos)
        << message;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "empty.flac"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "empty.flac.part"));
}

// Every output's length is known before the run, and its container is chosen for it before the
// first byte: WAV past the 4 GiB its 32-bit sizes hold is RF64, AIFF is refused, FLAC holds it.
// The run itself is a block long, so the file holds what that block gave it.
struct Long {
    std::string name;
    std::string file;
    std::optional<host::SampleFormat> samples;
    std::int64_t length;  // the patch's, of three channels
    std::int64_t latency; // dropped from the start of the output, the run that much longer
    std::int64_t preRoll; // likewise
    int expected;         // libsndfile's format of the written file; 0: refused before the run
};

class LongOutputs : public FormatFixture, public ::testing::WithParamInterface<Long> {};

TEST_P(LongOutputs, TakeAContainerThatHoldsWhatTheRunGivesThem) {
    const Long& row = GetParam();
    host::EngineSettings settings;
    settings.streamOutputs = true;
    settings.samples = row.samples;
    settings.preRoll = row.preRoll;
    const json patch{{"length", row.length},
                     {"latency", row.latency},
                     {"inputs", {{"in", {{"signal", "sine"}}}}},
                     {"outputs", {{"out", row.file}}},
                     {"wires", wires({{"in", "out.0"}, {"in", "out.1"}, {"in", "out.2"}})}};
    if (row.expected == 0) {
        const std::string message = buildError<host::PatchError>(patch, settings);
        EXPECT_NE(message.find("an AIFF file holds at most 4 GiB: write it as .wav (RF64 past 4 "
                               "GiB) or .flac"),
                  std::string::npos)
            << message;
        EXPECT_TRUE(std::filesystem::is_empty(folder_));
        return;
    }
    auto engine = build(patch, settings);
    engine->runBlocks({64});
    engine->writeOutputs();
    SF_INFO info{};
    SNDFILE* file = sf_open((folder_ / row.file).string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, row.expected);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.frames, std::max<std::int64_t>(64 - row.latency - row.preRoll, 0));
}

// Three channels of float fill a WAV file's 4 GiB, less the room kept for headers, at 357913599
// frames: 12 * 357913599 = 0xFFFFFFFF - 4096 - 11.
constexpr std::int64_t kFullFloatWav = 357913599;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kRf64Float = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;

INSTANTIATE_TEST_SUITE_P(
    Files, LongOutputs,
    ::testing::Values(
        Long{"FloatWavFull", "out.wav", std::nullopt, kFullFloatWav, 0, 0, kWavFloat},
        Long{"FloatWavOneFramePast", "out.wav", std::nullopt, kFullFloatWav + 1, 0, 0, kRf64Float},
        Long{"FloatWavFullOnceTheLatencyIsDropped", "out.wav", std::nullopt, kFullFloatWav, 1000, 0,
             kWavFloat},
        Long{"FloatWavFullOnceThePreRollIsDropped", "out.wav", std::nullopt, kFullFloatWav, 0, 1000,
             kWavFloat},
        Long{"Wav24Of5Point4GB", "out.wav", host::SampleFormat::int24, 600000000, 0, 0,
             SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        Long{"Wav16Of3Point6GB", "out.wav", host::SampleFormat::int16, 600000000, 0, 0,
             SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        Long{"Aiff16Of3Point6GB", "out.aiff", host::SampleFormat::int16, 600000000, 0, 0,
             SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        Long{"AiffFloatOf7Point2GBRefused", "out.aiff", std::nullopt, 600000000, 0, 0, 0},
        Long{"Flac24Of5Point4GB", "out.flac", std::nullopt, 600000000, 0, 0,
             SF_FORMAT_FLAC | SF_FORMAT_PCM_24}),
    test_frames::RowName());

// An RF64 float file: the chunks of a float WAV file after a ds64 chunk that holds the sizes in 64
// bits, every 32-bit size all ones; a reader gets the samples written.
TEST_F(FormatFixture, AFloatWavPastFourGiBIsRf64WithItsSizesInTheDs64Chunk) {
    const std::filesystem::path path = folder_ / "big.wav";
    std::vector<float> samples(200);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 256.0f - 0.5f;
    {
        host::AudioFileWriter writer(path, "big.wav", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                     600000000);
        writer.write(samples);
        writer.close();
    }
    const FileBytes header(path);
    ASSERT_EQ(header.bytes.size(), 94u + 800u);
    EXPECT_EQ(header.text(0), "RF64");
    EXPECT_EQ(header.number(4, 4), 0xFFFFFFFFu) << "size in ds64";
    EXPECT_EQ(header.text(8), "WAVE");
    EXPECT_EQ(header.text(12), "ds64");
    EXPECT_EQ(header.number(16, 4), 28u) << "ds64 chunk size";
    EXPECT_EQ(header.number(20, 8), header.bytes.size() - 8) << "RF64 size";
    EXPECT_EQ(header.number(28, 8), 800u) << "data size";
    EXPECT_EQ(header.number(36, 8), 100u) << "frames";
    EXPECT_EQ(header.number(44, 4), 0u) << "no table";
    EXPECT_EQ(header.text(48), "fmt ");
    EXPECT_EQ(header.number(52, 4), 18u) << "format chunk size";
    EXPECT_EQ(header.number(56, 2), 3u) << "IEEE float";
    EXPECT_EQ(header.number(58, 2), 2u) << "channels";
    EXPECT_EQ(header.number(72, 2), 0u) << "extension size";
    EXPECT_EQ(header.text(74), "fact");
    EXPECT_EQ(header.number(82, 4), 0xFFFFFFFFu) << "frames in ds64";
    EXPECT_EQ(header.text(86), "data");
    EXPECT_EQ(header.number(90, 4), 0xFFFFFFFFu) << "data size in ds64";
    SF_INFO info{};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> read(samples.size());
    EXPECT_EQ(sf_readf_float(file, read.data(), 100), 100);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(read, samples);
}

struct Refused {
    std::string name;
    std::string file;
    std::optional<host::SampleFormat> samples;
    std::string message;
};

class RefusedFormats : public FormatFixture, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFormats, AreRefusedBeforeTheRunAndNothingIsWritten) {
    const Refused& row = GetParam();
    const std::string message =
        test_engine::errorOf<host::PatchError>([&] { write(row.file, row.samples); });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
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
