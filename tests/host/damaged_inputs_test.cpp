// Input files whose header declares more than they hold (cut short, a data chunk that claims too
// much, a frame cut in half) are named in a warning with the frames declared and the frames read,
// whether the damage shows when the file is opened or only while it is read.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_frames::PrintTo; // table rows print as their names

constexpr std::size_t kFrames = 4800;

struct Damaged {
    std::string name;
    std::string file;
    int format;
    std::size_t bytesCut = 0;    // taken from the end of the file
    std::int64_t dataResize = 0; // added to the size the data chunk declares
    std::string warning;         // "": none
};

class DamagedInputs : public test_engine::EngineFixture,
                      public ::testing::WithParamInterface<Damaged> {
protected:
    // A file of kFrames mono frames in the row's format, damaged as the row says.
    std::filesystem::path damagedFile() {
        const Damaged& row = GetParam();
        const std::filesystem::path path = folder_ / row.file;
        {
            host::AudioFileWriter writer(path, row.file, 48000, 1, row.format);
            writer.write(std::vector<float>(kFrames, 0.25f));
            writer.close();
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() - row.bytesCut);
        if (row.dataResize != 0) {
            const std::string id = "data";
            const auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
            EXPECT_NE(at, bytes.end());
            auto* size = reinterpret_cast<unsigned char*>(&*(at + 4));
            std::uint32_t declared =
                size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::uint32_t>(size[3]) << 24;
            declared = static_cast<std::uint32_t>(declared + row.dataResize);
            for (int b = 0; b < 4; ++b)
                size[b] = static_cast<unsigned char>(declared >> (8 * b));
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_P(DamagedInputs, AreNamedWithTheFramesDeclaredAndRead) {
    const std::filesystem::path file = damagedFile();
    auto engine = build({{"inputs", {{"in", file.string()}}},
                         {"outputs", {{"out", "out.wav"}}},
                         {"wires", test_patches::wires({{"in", "out"}})}});
    // Found while opening the input: before the run, so that --strict stops it there.
    std::vector<std::string> found = engine->warnings();
    const std::string prefix = "input 'in' (" + file.string() + "): ";
    if (GetParam().warning.empty()) {
        EXPECT_EQ(found, std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].substr(0, prefix.size()), prefix);
    EXPECT_NE(found[0].find(GetParam().warning), std::string::npos) << found[0];
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedInputs,
    ::testing::Values(
        Damaged{"Whole", "whole.wav", kWav16, 0, 0, ""},
        Damaged{"CutShort", "cut.wav", kWav16, kFrames, 0,
                "its header declares 4800 frames but only 2400 can be read: the file ends before "
                "its data does (cut short or damaged)"},
        Damaged{"HalfAFrameShort", "half.wav", kWav16, 1, 0,
                "its header declares 4800 frames but only 4799 can be read: the file ends before "
                "its data does, in the middle of a frame"},
        Damaged{"FloatCutInAFrame", "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kFrames + 2, 0,
                "declares 4800 frames but only 3599 can be read"},
        Damaged{"AiffCutShort", "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kFrames, 0,
                "declares 4800 frames but only 2400 can be read"},
        Damaged{"DataClaimsMoreThanTheFile", "claims.wav", kWav16, 0, 1000,
                "declares 5300 frames but only 4800 can be read"},
        Damaged{"DataOfPartOfAFrame", "part.wav", kWav16, 0, -1,
                "its data ends in the middle of a frame after 4799 frames"}),
    test_frames::RowName());

// ---- Refused when opened ----------------------------------------------------------------------

struct RatedFile {
    std::string name;
    std::uint32_t rateHz;               // as the header states it
    std::optional<std::string> refusal; // empty: the file is read; else part of why it is not
};

class RatedFiles : public test_engine::EngineFixture,
                   public ::testing::WithParamInterface<RatedFile> {};

// A 16-bit mono WAV of 16 samples whose header states the row's rate, written byte by byte: no
// writer would state a rate like these.
void writeWavAtRate(const fs::path& path, std::uint32_t rateHz) {
    std::string bytes;
    const auto field = [&bytes](std::uint32_t v, int size) {
        for (int b = 0; b < size; ++b)
            bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    constexpr std::uint32_t kDataBytes = 16 * 2;
    bytes += "RIFF";
    field(4 + 8 + 16 + 8 + kDataBytes, 4);
    bytes += "WAVEfmt ";
    field(16, 4);
    field(1, 2); // integer samples
    field(1, 2); // one channel
    field(rateHz, 4);
    field(static_cast<std::uint32_t>(rateHz * 2ull), 4); // bytes per second, wrapped as written
    field(2, 2);
    field(16, 2);
    bytes += "data";
    field(kDataBytes, 4);
    for (std::uint32_t i = 0; i < kDataBytes / 2; ++i)
        field(1000 * i, 2);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The rates a run takes are those a patch or --sample-rate may give; a file's header states any
// 32-bit number, and a float output at a rate past them would overflow its header's byte rate.
TEST_P(RatedFiles, AreReadAtTheRatesARunTakes) {
    const fs::path file = folder_ / "rated.wav";
    writeWavAtRate(file, GetParam().rateHz);
    const json patch{{"inputs", {{"in", file.string()}}},
                     {"outputs", {{"out", "out.wav"}}},
                     {"wires", test_patches::wires({{"in", "out"}})}};
    if (!GetParam().refusal) {
        auto engine = build(patch);
        EXPECT_EQ(engine->sampleRate(), static_cast<double>(GetParam().rateHz));
        engine->run();
        EXPECT_EQ(engine->output("out")[0].size(), 16u);
        return;
    }
    try {
        build(patch);
        ADD_FAILURE() << "accepted";
    } catch (const host::ProcessingError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("input 'in' (" + file.string() +
                            "): cannot read audio file: " + *GetParam().refusal),
                  std::string::npos)
            << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RatedFiles,
    ::testing::Values(
        RatedFile{"OneHertz", 1, std::nullopt}, RatedFile{"TheHighestRate", 1000000, std::nullopt},
        RatedFile{"AboveTheHighestRate", 1000001,
                  "it declares a sample rate of 1000001 Hz; from 1 to 1000000 Hz are read"},
        RatedFile{"PastWhatAFloatWavHeaderHolds", 2000000000,
                  "it declares a sample rate of 2000000000 Hz; from 1 to 1000000 Hz are read"},
        // The library refuses it itself, as an incomplete header.
        RatedFile{"PastTheSignedRange", 3000000000u, ""}),
    test_frames::RowName());

// ---- Found while reading ----------------------------------------------------------------------

struct CutFile {
    std::string name;
    std::string file;
    int format;
};

// A compressed file shows no damage when it is opened: its decoder stops part way through. The
// warning comes once, after the run, and a WAV file named when it was opened is not named again.
class CutFiles : public test_engine::EngineFixture,
                 public ::testing::WithParamInterface<CutFile> {};

TEST_P(CutFiles, AreNamedOnceWithTheFramesDeclaredAndRead) {
    const fs::path file = folder_ / GetParam().file;
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = 1;
    probe.format = GetParam().format;
    if (sf_format_check(&probe) == 0)
        GTEST_SKIP() << "this libsndfile has no encoder for the format";
    test_files::writeSine(file, GetParam().format, 48000, 48000);
    test_files::keepFirst(file, 0.6);
    test_files::StderrCapture printed(folder_ / "stderr.txt");
    auto engine = build({{"inputs", {{"in", file.string()}}},
                         {"outputs", {{"out", "out.wav"}}},
                         {"wires", test_patches::wires({{"in", "out"}})}});
    engine->run();
    const std::vector<std::string> found = engine->warnings();
    EXPECT_EQ(printed.text(), "") << "a library printed on stderr";
    const std::string prefix = "input 'in' (" + file.string() + "): ";
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0].substr(0, prefix.size()), prefix);
    EXPECT_NE(found[0].find("declares 48000 frames but only "), std::string::npos) << found[0];
}

INSTANTIATE_TEST_SUITE_P(
    ToSixtyPercent, CutFiles,
    ::testing::Values(CutFile{"Flac", "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      CutFile{"Mp3", "cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                      CutFile{"Wav", "cut.wav", kWav16}),
    test_frames::RowName());

} // namespace
