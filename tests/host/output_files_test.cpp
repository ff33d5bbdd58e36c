// A run's files are moved into place all together or not at all: when one of them cannot be, every
// name keeps what it held before the run, and the message gives the system's reason. What a name
// holds decides how the file reaches it, and no temporary file takes a name the run writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names
using test_patches::wires;

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two outputs, the first an echo, and a tap on the echo's report.
nlohmann::json twoOutputsAndATap(const std::string& tapFile) {
    return {{"length", 400},
            {"inputs", {{"in", {{"signal", "sine"}}}}},
            {"outputs", {{"a", "a.wav"}, {"b", "b.wav"}}},
            {"modules", {{"e", {{"type", "PRB_Echo"}, {"pins", {{"2", 0.25}}}}}}},
            {"wires", wires({{"e.5", "a"}, {"in", "b"}})},
            {"taps", {{"e.3", tapFile}}}};
}

struct Spoiled {
    std::string name;
    // Done to the folder after the run, before the files are moved into place.
    std::function<void(const std::filesystem::path& folder)> spoil;
    std::string message;
};

class WholeOrNothing : public test_engine::EngineFixture,
                       public ::testing::WithParamInterface<Spoiled> {
protected:
    WholeOrNothing() : EngineFixture(kProbePluginPath, false) {}

    std::string contents(const std::string& file) const { return contentsOf(folder_ / file); }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            found.insert(entry.path().filename().string());
        return found;
    }
};

TEST_P(WholeOrNothing, AFileThatCannotBeMovedLeavesEveryNameAsItWas) {
    // The files of an earlier run; the tap and the first output are moved before the second.
    for (const char* file : {"a.wav", "b.wav", "report.jsonl"})
        std::ofstream(folder_ / file) << "earlier " << file;
    std::string message;
    {
        host::EngineSettings settings;
        settings.streamOutputs = true; // as kwzhost writes them, so the files exist during the run
        auto engine = build(twoOutputsAndATap("report.jsonl"), settings);
        engine->run();
        GetParam().spoil(folder_);
        try {
            engine->writeOutputs();
            ADD_FAILURE() << "moved into place";
        } catch (const host::ProcessingError& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_EQ(contents("a.wav"), "earlier a.wav");
    EXPECT_EQ(contents("report.jsonl"), "earlier report.jsonl");
    // Nothing under a temporary name or moved aside is left.
    std::set<std::string> expected{"a.wav", "b.wav", "report.jsonl"};
    EXPECT_EQ(names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WholeOrNothing,
    ::testing::Values(
        // Found when the names are checked, before anything moves.
        Spoiled{"AFolderAtTheSecondOutputsName",
                [](const std::filesystem::path& folder) {
                    std::filesystem::remove(folder / "b.wav");
                    std::filesystem::create_directory(folder / "b.wav");
                },
                "b.wav: cannot move the finished audio file into place: Is a directory"},
        // Found only by the move itself, once the tap and the first output have moved.
        Spoiled{"TheSecondOutputsTemporaryFileGone",
                [](const std::filesystem::path& folder) {
                    std::filesystem::remove(folder / "b.wav.part");
                },
                "b.wav: cannot move the finished audio file into place: No such file or "
                "directory"}),
    test_frames::RowName());

// A FIFO that a regular file has taken the place of during the run is not written into, and as
// for any name that cannot take its file, every other name keeps what it held.
TEST_F(WholeOrNothing, ARegularFileInAFifosPlaceIsNotWrittenInto) {
    ASSERT_EQ(::mkfifo((folder_ / "a.wav").c_str(), 0600), 0);
    for (const char* file : {"b.wav", "report.jsonl"})
        std::ofstream(folder_ / file) << "earlier " << file;
    std::string message;
    {
        host::EngineSettings settings;
        settings.streamOutputs = true;
        auto engine = build(twoOutputsAndATap("report.jsonl"), settings);
        engine->run();
        std::filesystem::remove(folder_ / "a.wav");
        std::ofstream(folder_ / "a.wav") << "earlier a.wav";
        try {
            engine->writeOutputs();
            ADD_FAILURE() << "written";
        } catch (const host::ProcessingError& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find("a.wav: cannot write the finished audio file into it: a regular file "
                           "has taken the place of the device or FIFO"),
              std::string::npos)
        << message;
    EXPECT_EQ(contents("a.wav"), "earlier a.wav");
    EXPECT_EQ(contents("b.wav"), "earlier b.wav");
    EXPECT_EQ(contents("report.jsonl"), "earlier report.jsonl");
    const std::set<std::string> expected{"a.wav", "b.wav", "report.jsonl"};
    EXPECT_EQ(names(), expected);
}

// Every name under folder, its subfolders' included, relative to it.
std::set<std::string> namesUnder(const std::filesystem::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.insert(entry.path().lexically_relative(folder).string());
    return found;
}

struct Held {
    std::string name;
    // Makes what out.wav holds before the run, with whatever it leads to under far/; false when
    // this user cannot make it.
    std::function<bool(const std::filesystem::path& folder)> make;
    // The names left under the folder once the run is in place, out.wav and far/ among them.
    std::set<std::string> names;
    std::string written; // the file that holds what the run wrote
    // out.wav itself afterwards: what stat says it is, and for a link what it says.
    mode_t type;
    std::string link;
};

class WhatANameHolds : public test_engine::EngineFixture,
                       public ::testing::WithParamInterface<Held> {
protected:
    WhatANameHolds() : EngineFixture(kProbePluginPath, false) {}

    void write(const std::string& file) {
        host::EngineSettings settings;
        settings.streamOutputs = true;
        auto engine = build({{"length", 400},
                             {"inputs", {{"in", {{"signal", "sine"}}}}},
                             {"outputs", {{"out", file}}},
                             {"wires", wires({{"in", "out"}})}},
                            settings);
        engine->run();
        engine->writeOutputs();
    }
};

TEST_P(WhatANameHolds, DecidesHowTheFinishedFileReachesIt) {
    const Held& row = GetParam();
    write("expected.wav");
    std::filesystem::create_directory(folder_ / "far");
    if (!row.make(folder_))
        GTEST_SKIP() << "this user cannot make it";
    write("out.wav");
    std::set<std::string> names = row.names;
    names.insert({"expected.wav", "far"});
    EXPECT_EQ(namesUnder(folder_), names) << "nothing under a temporary name is left";
    struct stat st {};
    ASSERT_EQ(::lstat((folder_ / "out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, row.type);
    if (!row.link.empty()) {
        EXPECT_EQ(std::filesystem::read_symlink(folder_ / "out.wav"), row.link);
    }
    if (!row.written.empty()) {
        EXPECT_EQ(contentsOf(folder_ / row.written), contentsOf(folder_ / "expected.wav"));
    }
}

bool earlierFile(const std::filesystem::path& file) {
    std::ofstream(file) << "earlier";
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Names, WhatANameHolds,
    ::testing::Values(
        Held{"Nothing", [](const auto&) { return true; }, {"out.wav"}, "out.wav", S_IFREG, ""},
        Held{"ARegularFile",
             [](const auto& folder) { return earlierFile(folder / "out.wav"); },
             {"out.wav"},
             "out.wav",
             S_IFREG,
             ""},
        // The target is replaced in its own folder, the link left as it was.
        Held{"ALinkToAFileInAnotherFolder",
             [](const auto& folder) {
                 std::filesystem::create_symlink("far/target.wav", folder / "out.wav");
                 return earlierFile(folder / "far" / "target.wav");
             },
             {"out.wav", "far/target.wav"},
             "far/target.wav",
             S_IFLNK,
             "far/target.wav"},
        Held{"AnAbsoluteLink",
             [](const auto& folder) {
                 std::filesystem::create_symlink(folder / "far" / "target.wav", folder / "out.wav");
                 return earlierFile(folder / "far" / "target.wav");
             },
             {"out.wav", "far/target.wav"},
             "far/target.wav",
             S_IFLNK,
             ""},
        Held{"ALinkToNothingYet",
             [](const auto& folder) {
                 std::filesystem::create_symlink("far/new.wav", folder / "out.wav");
                 return true;
             },
             {"out.wav", "far/new.wav"},
             "far/new.wav",
             S_IFLNK,
             "far/new.wav"},
        // Each link of the chain names the next relative to its own folder.
        Held{"AChainOfLinks",
             [](const auto& folder) {
                 std::filesystem::create_symlink("far/middle.wav", folder / "out.wav");
                 std::filesystem::create_symlink("deep/end.wav", folder / "far" / "middle.wav");
                 std::filesystem::create_directory(folder / "far" / "deep");
                 return earlierFile(folder / "far" / "deep" / "end.wav");
             },
             {"out.wav", "far/middle.wav", "far/deep", "far/deep/end.wav"},
             "far/deep/end.wav",
             S_IFLNK,
             "far/middle.wav"},
        // A node of the null device, made here: it stays a device, written into.
        Held{"ADeviceNode",
             [](const auto& folder) {
                 return ::mknod((folder / "out.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             },
             {"out.wav"},
             "",
             S_IFCHR,
             ""}),
    test_frames::RowName());

// A temporary file is made for the run alone: never under a name the run writes, and never over a
// file that is already there.
TEST_F(WholeOrNothing, NoTemporaryFileTakesANameTheRunWritesOrAFileAlreadyThere) {
    std::ofstream(folder_ / "b.wav.part") << "earlier b.wav.part";
    host::EngineSettings settings;
    settings.streamOutputs = true;
    auto engine = build(twoOutputsAndATap("a.wav.part"), settings);
    engine->run();
    engine->writeOutputs();
    EXPECT_EQ(contents("a.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(contents("a.wav.part").substr(0, 5), "{\"t\":");
    EXPECT_EQ(contents("b.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(contents("b.wav.part"), "earlier b.wav.part");
    const std::set<std::string> expected{"a.wav", "a.wav.part", "b.wav", "b.wav.part"};
    EXPECT_EQ(names(), expected);
}

} // namespace
