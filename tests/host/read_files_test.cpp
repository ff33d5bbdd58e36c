// The files a patch names for the host to read: frame files a loader is told to load, blob files
// and input files. Each name is looked at before anything is opened, and what is no regular file
// is named as what it is; a pipe the host only looks at is never opened (it would wait for a
// writer), and nothing a decoding library prints reaches stderr.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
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
using test_files::keepFirst;
using test_files::StderrCapture;
using test_files::WatchedFifo;
using test_files::writeSine;
using test_frames::PrintTo; // table rows print as their names

// What a test makes at a name.
enum class Made {
    nothing,
    folder,
    fifo,
    characterDevice, // a null device made in the scratch folder (needs root)
    unreadable,      // a regular file without read permission (root reads it anyway)
    bytes,           // a regular file of the row's bytes
    linkToBytes,     // a link to such a file
    danglingLink,
};

// Makes what the row asks for at path; false when this system or user cannot (the row is
// skipped). A FIFO is watched, so that a reader which opens it is seen instead of waiting.
bool make(Made what, const fs::path& path, std::size_t byteCount,
          std::optional<WatchedFifo>& fifo) {
    const auto writeBytes = [byteCount](const fs::path& p) {
        std::ofstream(p, std::ios::binary) << std::string(byteCount, '\x01');
    };
    switch (what) {
    case Made::nothing:
        return true;
    case Made::folder:
        return fs::create_directory(path);
    case Made::fifo:
        fifo.emplace(path, WatchedFifo::Watch::readers);
        return fifo->made();
    case Made::characterDevice:
        return test_files::makeNullDevice(path);
    case Made::unreadable:
        writeBytes(path);
        fs::permissions(path, fs::perms::none);
        return ::geteuid() != 0;
    case Made::bytes:
        writeBytes(path);
        return true;
    case Made::linkToBytes:
        writeBytes(path.string() + ".target");
        fs::create_symlink(path.filename().string() + ".target", path);
        return true;
    case Made::danglingLink:
        fs::create_symlink("gone", path);
        return true;
    }
    return false;
}

// ---- Frame files a loader is told to load ---------------------------------------------------

struct FrameFileRow {
    std::string name;
    Made made;
    std::size_t byteCount;
    std::string problem; // after "cannot load 'f.frame' (...): "; "": no warning
};

class FrameFileChecks : public test_engine::EngineFixture,
                        public ::testing::WithParamInterface<FrameFileRow> {};

// The host looks at the file before the run, as the loader refuses it silently.
TEST_P(FrameFileChecks, NameWhatStandsThereWithoutOpeningIt) {
    const FrameFileRow& row = GetParam();
    const fs::path file = folder_ / "f.frame";
    std::optional<WatchedFifo> fifo;
    if (!make(row.made, file, row.byteCount, fifo))
        GTEST_SKIP() << "cannot make this here (root, or not root)";
    auto engine = build({{"modules",
                          {{"band",
                            {{"type", "KWZ_FrameLoader"},
                             {"pins", {{"filePathA", "f.frame"}, {"load", true}}}}}}}});
    std::vector<std::string> found;
    for (const std::string& w : engine->warnings())
        if (w.find("cannot load") != std::string::npos)
            found.push_back(w);
    if (fifo) {
        EXPECT_FALSE(fifo->opened()) << "the FIFO was opened";
    }
    if (row.problem.empty()) {
        EXPECT_EQ(found, std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "module 'band' (KWZ_FrameLoader) cannot load 'f.frame' (" + file.string() +
                            "): " + row.problem + "; it sends no frame");
}

INSTANTIATE_TEST_SUITE_P(
    Names, FrameFileChecks,
    ::testing::Values(
        FrameFileRow{"Missing", Made::nothing, 0, "no such file"},
        FrameFileRow{"DanglingLink", Made::danglingLink, 0, "no such file"},
        FrameFileRow{"Folder", Made::folder, 0, "it is a folder"},
        FrameFileRow{"Fifo", Made::fifo, 0, "it is a pipe (FIFO), not a regular file"},
        FrameFileRow{"CharacterDevice", Made::characterDevice, 0,
                     "it is a character device, not a regular file"},
        FrameFileRow{"Unreadable", Made::unreadable, 1032, "Permission denied"},
        FrameFileRow{"NoFrame", Made::bytes, 100,
                     "its 100 bytes are no frame (1032 to 65544 bytes: N/2 + 1 bins of 8 bytes, "
                     "N a power of two from 256 to 16384)"},
        FrameFileRow{"PastTheLargestFrame", Made::bytes, 65552,
                     "its 65552 bytes are no frame (1032 to 65544 bytes: N/2 + 1 bins of 8 "
                     "bytes, N a power of two from 256 to 16384)"},
        FrameFileRow{"Frame", Made::bytes, 1032, ""},
        FrameFileRow{"LinkToAFrame", Made::linkToBytes, 65544, ""}),
    test_frames::RowName());

// ---- Blob files ---------------------------------------------------------------------------------

struct BlobFileRow {
    std::string name;
    std::string key; // "file" or "wav"
    Made made;
    std::string reason;
};

class BlobFileKinds : public test_engine::EngineFixture,
                      public ::testing::WithParamInterface<BlobFileRow> {};

TEST_P(BlobFileKinds, AreRefusedAsWhatTheyAreWithoutOpeningThem) {
    const BlobFileRow& row = GetParam();
    const fs::path file = folder_ / "blob";
    std::optional<WatchedFifo> fifo;
    if (!make(row.made, file, 0, fifo))
        GTEST_SKIP() << "cannot make this here (not root)";
    const std::string message = buildError<host::ProcessingError>(
        {{"modules",
          {{"reverb",
            {{"type", "KWZ_NMZLConvolver"},
             {"pins", {{"impulseResponse", {{row.key, "blob"}}}}}}}}}});
    EXPECT_NE(message.find("module 'reverb' pin 'impulseResponse': blob file '" + file.string() +
                           "' " + row.reason),
              std::string::npos)
        << message;
    if (fifo) {
        EXPECT_FALSE(fifo->opened()) << "the FIFO was opened";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BlobFileKinds,
    ::testing::Values(BlobFileRow{"FileFifo", "file", Made::fifo,
                                  "is not a regular file but a pipe (FIFO); give a regular file"},
                      BlobFileRow{"WavFifo", "wav", Made::fifo,
                                  "is not a regular file but a pipe (FIFO); give a regular file"},
                      BlobFileRow{"FileCharacterDevice", "file", Made::characterDevice,
                                  "is not a regular file but a character device"},
                      BlobFileRow{"WavCharacterDevice", "wav", Made::characterDevice,
                                  "is not a regular file but a character device"},
                      BlobFileRow{"WavFolder", "wav", Made::folder, "is a folder, not a file"}),
    test_frames::RowName());

class BlobFileWarnings : public test_engine::EngineFixture {
protected:
    // The warnings about blob files of a run at 48000 Hz whose convolver reads file.
    std::vector<std::string> blobWarnings(const std::string& file) {
        auto engine = build({{"sampleRate", 48000},
                             {"modules",
                              {{"reverb",
                                {{"type", "KWZ_NMZLConvolver"},
                                 {"pins", {{"impulseResponse", {{"wav", file}}}}}}}}}});
        std::vector<std::string> found;
        for (const std::string& w : engine->warnings())
            if (w.find("blob file") != std::string::npos)
                found.push_back(w);
        return found;
    }
};

TEST_F(BlobFileWarnings, AResponseAtAnotherRateNamesBothRates) {
    writeSine(folder_ / "room44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 4410);
    writeSine(folder_ / "room48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 4800);
    EXPECT_EQ(blobWarnings("room44.wav"),
              std::vector<std::string>{
                  "module 'reverb' pin 'impulseResponse': blob file '" +
                  (folder_ / "room44.wav").string() +
                  "' is at 44100 Hz but the run is at 48000 Hz: its samples are used as they are "
                  "(resample it to 48000 Hz)"});
    EXPECT_EQ(blobWarnings("room48.wav"), std::vector<std::string>{});
}

TEST_F(BlobFileWarnings, AResponseCutShortNamesTheFramesDeclaredAndRead) {
    writeSine(folder_ / "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 48000);
    keepFirst(folder_ / "cut.flac", 0.6);
    const std::vector<std::string> found = blobWarnings("cut.flac");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("blob file '" + (folder_ / "cut.flac").string() +
                            "' is damaged: it declares 48000 frames but only "),
              std::string::npos)
        << found[0];
}

// ---- Input files --------------------------------------------------------------------------------

enum class Content { none, folder, empty, text, mpegSyncThenText, cutOgg };

struct InputRow {
    std::string name;
    std::string file;
    Content content;
    std::string reason; // after "input 'in' (FILE): cannot read audio file: "
};

class InputFiles : public test_engine::EngineFixture,
                   public ::testing::WithParamInterface<InputRow> {
protected:
    void makeInput(const fs::path& path) {
        switch (GetParam().content) {
        case Content::none:
            break;
        case Content::folder:
            fs::create_directory(path);
            break;
        case Content::empty:
            std::ofstream{path};
            break;
        case Content::text:
            std::ofstream(path) << "hello\n";
            break;
        case Content::mpegSyncThenText:
            std::ofstream(path, std::ios::binary) << "\xFF\xFBhello there, this is no audio at all";
            break;
        case Content::cutOgg:
            // Long enough that the cut falls past the first pages: the file opens, its end gone.
            writeSine(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 96000);
            keepFirst(path, 0.6);
            break;
        }
    }
};

TEST_P(InputFiles, SayWhatIsWrongAndNothingElseIsPrinted) {
    const fs::path file = folder_ / GetParam().file;
    makeInput(file);
    StderrCapture printed(folder_ / "stderr.txt");
    const std::string message =
        buildError<host::ProcessingError>({{"inputs", {{"in", file.string()}}},
                                           {"outputs", {{"out", "out.wav"}}},
                                           {"wires", test_patches::wires({{"in", "out"}})}});
    EXPECT_EQ(printed.text(), "");
    EXPECT_NE(message.find("input 'in' (" + file.string() +
                           "): cannot read audio file: " + GetParam().reason),
              std::string::npos)
        << message;
}

INSTANTIATE_TEST_SUITE_P(
    Names, InputFiles,
    ::testing::Values(
        InputRow{"Missing", "gone.wav", Content::none, "no such file"},
        InputRow{"Folder", "folder.wav", Content::folder, "it is a folder"},
        InputRow{"Empty", "empty.wav", Content::empty, "it is empty"},
        InputRow{"TextNamedMp3", "text.mp3", Content::text,
                 "its format is not recognised (libsndfile knows WAV, AIFF, FLAC, Ogg, MP3 and "
                 "other files by their content, whatever their name says); convert it to WAV "
                 "or FLAC"},
        InputRow{"TextAfterAnMpegSync", "sync.mp3", Content::mpegSyncThenText,
                 "it begins as an MP3 or other compressed file does, but its decoder finds no "
                 "audio in it"},
        InputRow{"OggCutShort", "cut.ogg", Content::cutOgg,
                 "its length is not known (an Ogg file tells none when cut short or read from a "
                 "pipe)"}),
    test_frames::RowName());

// A name in a folder that is not there, so that a capture into it cannot open its file.
fs::path fileInAMissingFolder() {
    return fs::temp_directory_path() / ("kwz_" + std::to_string(::getpid()) + "_missing") /
           "stderr.txt";
}

// A capture that cannot be set up fails the test that asked for it, and leaves stderr as it was
// rather than closed or sent elsewhere.
TEST(StderrCaptures, ThatCannotOpenTheirFileFailTheTest) {
    ASSERT_FALSE(fs::exists(fileInAMissingFolder().parent_path()));
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(::fstat(2, &before), 0);
    EXPECT_NONFATAL_FAILURE({ StderrCapture capture(fileInAMissingFolder()); },
                            "to capture stderr");
    ASSERT_EQ(::fstat(2, &after), 0) << "stderr was closed";
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

} // namespace
