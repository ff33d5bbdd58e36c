// Frame files: the saver's file is the frame's bytes, written whole or not at all; the loader
// sends only a whole file whose length, measured on 64 bits, passes the frame test; names resolve
// in the patch's folder for the loader and stay as typed for the saver.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "support/frames.h"
#include "support/pack_patches.h"
#include "support/paths.h"
#include "support/scratch_files.h"
#include "support/view_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::Bytes;
using host::ViewFixture;
using test_files::namesIn; // a save leaves nothing behind
using test_frames::PrintTo;

constexpr int kBins = 257; // N = 512, 2056 bytes

Bytes fileBytes(const fs::path& p) {
    const std::string raw = test_files::contentsOf(p);
    Bytes b(raw.size());
    std::transform(raw.begin(), raw.end(), b.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return b;
}

void writeFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes frameBytes(int bins, float seed) {
    return host::encodeFloats(test_frames::distinctFrame(bins, seed));
}

// A scratch folder per test, and the working directory moved into a second one, so that names as
// typed and names resolved by the host land in different places.
class FrameFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / ("kwz_frame_files_" + sanitized(test));
        fs::remove_all(root_);
        fs::create_directories(folder());
        fs::create_directories(workingDirectory());
        oldWorkingDirectory_ = fs::current_path();
        fs::current_path(workingDirectory());
    }
    void TearDown() override {
        fs::current_path(oldWorkingDirectory_);
        fs::remove_all(root_);
    }

    // The folder the host resolves short names in (the patch's folder in kwzhost).
    fs::path folder() const { return root_ / "patch"; }
    fs::path workingDirectory() const { return root_ / "work"; }

    ViewFixture saver() { return ViewFixture(kPluginPath, "KWZ_FrameSaver", folder()); }
    ViewFixture loader() { return ViewFixture(kPluginPath, "KWZ_FrameLoader", folder()); }

    static void save(ViewFixture& s, const Bytes& frame, const std::string& name) {
        s.set("frameIn", frame);
        s.setText("filePathA", name);
        s.setBool("save", true);
    }

    // What a loader sends for a file name when asked to load once.
    std::vector<host::SentValue> loadOnce(const std::string& name) {
        ViewFixture l = loader();
        l.setText("filePathA", name);
        l.setBool("load", true);
        return l.transmitted();
    }

private:
    static std::string sanitized(std::string s) {
        std::replace(s.begin(), s.end(), '/', '_');
        return s;
    }
    fs::path root_;
    fs::path oldWorkingDirectory_;
};

TEST_F(FrameFiles, ASavedFrameIsItsBytesAndLoadsBackOnce) {
    const Bytes frame = frameBytes(kBins, 3.0f);
    ViewFixture s = saver();
    save(s, frame, (folder() / "a.frame").string());
    EXPECT_EQ(fileBytes(folder() / "a.frame"), frame);
    EXPECT_TRUE(s.transmitted().empty()) << "the saver sends nothing";

    ViewFixture l = loader();
    l.setText("filePathA", "a.frame"); // resolved in the host's folder
    l.setBool("load", true);
    ASSERT_EQ(l.transmitted().size(), 1u);
    EXPECT_EQ(l.transmitted()[0].pinId, l.pin("frameOut"));
    EXPECT_EQ(l.transmitted()[0].bytes, frame);
    l.setBool("load", true); // the same file again: the pin already holds it
    EXPECT_EQ(l.transmitted().size(), 1u);
    l.setBool("load", false);
    EXPECT_EQ(l.transmitted().size(), 1u);
}

TEST_F(FrameFiles, TheSaverKeepsTheLastValidFrameAndTheLastPathPinSet) {
    ViewFixture s = saver();
    s.setText("filePathA", (folder() / "none.frame").string());
    s.setBool("save", true);
    EXPECT_FALSE(fs::exists(folder() / "none.frame")) << "no valid frame yet";

    const Bytes first = frameBytes(kBins, 1.0f);
    s.set("frameIn", first);
    s.set("frameIn", test_frames::zeroBytes(2048)); // not a frame: the first stays
    s.setText("filePathA", (folder() / "a.frame").string());
    s.setText("filePathB", (folder() / "b.frame").string());
    s.setBool("save", false);
    EXPECT_TRUE(namesIn(folder()).empty()) << "a false save pin writes nothing";
    s.setBool("save", true);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"b.frame"});
    EXPECT_EQ(fileBytes(folder() / "b.frame"), first);

    const Bytes second = frameBytes(8193, 2.0f); // N = 16384, the largest frame
    s.set("frameIn", second);
    s.setText("filePathA", (folder() / "a.frame").string());
    s.setBool("save", true);
    EXPECT_EQ(fileBytes(folder() / "a.frame"), second);
    EXPECT_EQ(fileBytes(folder() / "b.frame"), first);
}

TEST_F(FrameFiles, ASaveReplacesAnOldFileWhole) {
    writeFile(folder() / "a.frame", frameBytes(8193, 9.0f));
    ViewFixture s = saver();
    const Bytes frame = frameBytes(kBins, 4.0f);
    save(s, frame, (folder() / "a.frame").string());
    EXPECT_EQ(fileBytes(folder() / "a.frame"), frame) << "not the old file's tail";
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"a.frame"});
}

TEST_F(FrameFiles, AFailedWriteLeavesTheOldFileAndNoOtherFile) {
    const Bytes old = frameBytes(129, 5.0f); // 1032 bytes
    writeFile(folder() / "a.frame", old);
    ViewFixture s = saver();
    // Files may grow to 1500 bytes only: writing 2056 fails part way.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save(s, frameBytes(kBins, 6.0f), (folder() / "a.frame").string());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(fileBytes(folder() / "a.frame"), old);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"a.frame"});
}

TEST_F(FrameFiles, TheSaverRefusesAFolderAndAMissingFolder) {
    fs::create_directories(folder() / "taken");
    ViewFixture s = saver();
    save(s, frameBytes(kBins, 1.0f), (folder() / "taken").string());
    EXPECT_TRUE(fs::is_directory(folder() / "taken"));
    EXPECT_TRUE(fs::is_empty(folder() / "taken"));
    s.setText("filePathA", (folder() / "missing" / "a.frame").string());
    s.setBool("save", true);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"taken"});
}

// The saver opens its name as typed, relative to the working directory; the loader's name is
// resolved by the host, in the patch's folder. A relative name therefore names two files.
TEST_F(FrameFiles, TheSaverTakesItsNameAsTypedAndTheLoaderAsResolved) {
    const Bytes frame = frameBytes(kBins, 7.0f);
    ViewFixture s = saver();
    save(s, frame, "typed.frame");
    EXPECT_EQ(fileBytes(workingDirectory() / "typed.frame"), frame);
    EXPECT_FALSE(fs::exists(folder() / "typed.frame"));
    EXPECT_TRUE(loadOnce("typed.frame").empty()) << "the loader looks in the host's folder";

    fs::copy_file(workingDirectory() / "typed.frame", folder() / "typed.frame");
    EXPECT_EQ(loadOnce("typed.frame").size(), 1u);
}

TEST_F(FrameFiles, WithoutAFileNameServiceOrAnAnswerTheLoaderUsesTheNameAsTyped) {
    const Bytes frame = frameBytes(kBins, 8.0f);
    writeFile(workingDirectory() / "here.frame", frame);
    {
        ViewFixture l(kPluginPath, "KWZ_FrameLoader", std::nullopt);
        l.setText("filePathA", "here.frame");
        l.setBool("load", true);
        ASSERT_EQ(l.transmitted().size(), 1u);
        EXPECT_EQ(l.transmitted()[0].bytes, frame);
    }
    // A full path that does not fit the service's 500 units: the host refuses, and the name
    // stays as typed rather than cut or empty.
    ViewFixture l(kPluginPath, "KWZ_FrameLoader", fs::path("/") / std::string(600, 'f'));
    l.setText("filePathB", "here.frame");
    l.setBool("load", true);
    ASSERT_EQ(l.transmitted().size(), 1u);
    EXPECT_EQ(l.transmitted()[0].bytes, frame);
}

TEST_F(FrameFiles, PathPinsSwitchTheFileAndNameAreResolvedWhenSet) {
    writeFile(folder() / "a.frame", frameBytes(kBins, 1.0f));
    writeFile(folder() / "b.frame", frameBytes(kBins, 2.0f));
    ViewFixture l = loader();
    l.setText("filePathA", "a.frame");
    l.setText("filePathB", "b.frame");
    l.setBool("load", true);
    l.setText("filePathA", "a.frame");
    l.setBool("load", true);
    ASSERT_EQ(l.transmitted().size(), 2u);
    EXPECT_EQ(l.transmitted()[0].bytes, frameBytes(kBins, 2.0f));
    EXPECT_EQ(l.transmitted()[1].bytes, frameBytes(kBins, 1.0f));
}

TEST_F(FrameFiles, TheLoaderReadsNoFolderAndNothingWithoutAName) {
    fs::create_directories(folder() / "dir.frame");
    EXPECT_TRUE(loadOnce("dir.frame").empty());
    ViewFixture l = loader();
    l.setBool("load", true);
    EXPECT_TRUE(l.transmitted().empty());
}

// A pipe is no frame file: the loader does not open it (it would wait for a writer), and the saver
// writes nothing into it and leaves it a pipe.
TEST_F(FrameFiles, NeitherPartOpensAPipe) {
    using test_files::WatchedFifo;
    {
        WatchedFifo pipe(folder() / "read.frame", WatchedFifo::Watch::readers);
        ASSERT_TRUE(pipe.made());
        EXPECT_TRUE(loadOnce("read.frame").empty());
        EXPECT_FALSE(pipe.opened());
    }
    WatchedFifo pipe(folder() / "write.frame", WatchedFifo::Watch::writers);
    ViewFixture s = saver();
    save(s, frameBytes(kBins, 1.0f), (folder() / "write.frame").string());
    EXPECT_EQ(pipe.bytesWritten(), 0u);
    EXPECT_TRUE(fs::is_fifo(folder() / "write.frame"));
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"read.frame", "write.frame"}));
}

// ---- File sizes at and beyond the limits -------------------------------------------------------

struct SizeRow {
    const char* name;
    std::uint64_t sizeBytes;
    bool loads;
};

class FrameFileSizes : public FrameFiles, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(FrameFileSizes, OnlyAFileWhoseWholeLengthIsAFrameLoads) {
    const SizeRow& row = GetParam();
    const fs::path file = folder() / "f.frame";
    if (row.sizeBytes <= 65552) {
        const Bytes bytes = frameBytes(static_cast<int>(row.sizeBytes / 8), 0.5f);
        writeFile(file, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(row.sizeBytes)));
    } else {
        // A sparse file with a frame at its start: its length must be measured on 64 bits.
        writeFile(file, frameBytes(kBins, 0.5f));
        fs::resize_file(file, row.sizeBytes);
    }
    const auto sent = loadOnce("f.frame");
    if (!row.loads) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, fileBytes(file));
}

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(
    AtAndBeyondTheLimits, FrameFileSizes,
    ::testing::Values(SizeRow{"Smallest_N256", 1032, true}, SizeRow{"Largest_N16384", 65544, true},
                      SizeRow{"N512", 2056, true}, SizeRow{"Empty", 0, false},
                      SizeRow{"NoFrame1024", 1024, false}, SizeRow{"NoFrame2048", 2048, false},
                      SizeRow{"PastTheLargest65552", 65552, false},
                      SizeRow{"FourGiBAndAFrame", k4GiB + 2056, false},
                      SizeRow{"FourGiBAndTheSmallestFrame", k4GiB + 1032, false}),
    test_frames::RowName{});

// ---- Through the engine ------------------------------------------------------------------------

// Frames from the analysis go to the saver; a save event writes the one kept then, and a load
// event reads it back through the patch folder into a tap.
TEST_F(FrameFiles, APatchSavesAFrameAndLoadsItBackFromItsFolder) {
    using nlohmann::json;
    const json patch = {
        {"blockSize", 64},
        {"length", 4096},
        {"inputs", {{"in", {{"signal", "demo"}}}}},
        {"modules",
         {{"analysis",
           {{"type", "KWZ_Audio2FFT"},
            {"pins", {{"sizeCode", 0}, {"overlapCode", 0}, {"mode", 1}, {"windowSwitch", 1}}}}},
          {"saver",
           {{"type", "KWZ_FrameSaver"},
            {"pins", {{"filePathA", (folder() / "kept.frame").string()}}}}},
          {"loader", {{"type", "KWZ_FrameLoader"}, {"pins", {{"filePathB", "kept.frame"}}}}}}},
        {"wires", json::array({json::array({"in", "analysis.audioIn"}),
                               json::array({"analysis.frameOut", "saver.frameIn"})})},
        {"events", json::array({{{"at", 1024}, {"pin", "saver.save"}, {"value", true}},
                                {{"at", 3000}, {"pin", "loader.load"}, {"value", true}}})},
        {"taps", {{"analysis.frameOut", "frames.jsonl"}, {"loader.frameOut", "loaded.jsonl"}}}};
    test_patches::runPackPatch(patch, folder());

    // The frame kept at sample 1024 is the last one the analysis sent before it.
    std::vector<float> kept;
    for (const json& line : test_patches::tapLines(folder() / "frames.jsonl"))
        if (line["t"].get<std::int64_t>() < 1024 && !line["floats"].empty())
            kept = line["floats"].get<std::vector<float>>();
    ASSERT_EQ(kept.size(), 2u * 129u);
    EXPECT_EQ(fileBytes(folder() / "kept.frame"), host::encodeFloats(kept));
    const auto loaded = test_patches::tapLines(folder() / "loaded.jsonl");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["floats"].get<std::vector<float>>(), kept);
}

} // namespace
