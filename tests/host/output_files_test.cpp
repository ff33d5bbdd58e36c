// A run's files are moved into place all together or not at all: when one of them cannot be, every
// name keeps what it held before the run, and the message gives the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names
using test_patches::wires;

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

    std::string contents(const std::string& file) const {
        std::ifstream in(folder_ / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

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
        auto engine = build({{"length", 400},
                             {"inputs", {{"in", {{"signal", "sine"}}}}},
                             {"outputs", {{"a", "a.wav"}, {"b", "b.wav"}}},
                             {"modules", {{"e", {{"type", "PRB_Echo"}, {"pins", {{"2", 0.25}}}}}}},
                             {"wires", wires({{"e.5", "a"}, {"in", "b"}})},
                             {"taps", {{"e.3", "report.jsonl"}}}},
                            settings);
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

} // namespace
