// Runs a patch of the pack's plug-in through the engine, with its files in a folder of the test's
// choosing, and reads back the lines its taps wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/engine.h"
#include "support/paths.h"

namespace test_patches {

// Builds the patch as if read from folder/patch.json, runs its whole length and writes its
// outputs and taps.
inline void runPackPatch(const nlohmann::json& patch, const std::filesystem::path& folder) {
    std::string error;
    const auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    host::Catalogue catalogue;
    ASSERT_TRUE(catalogue.load(host::Catalogue::defaultFolder(), error)) << error;
    host::Engine engine(*library, catalogue);
    engine.build(host::parsePatch(patch, folder / "patch.json"));
    engine.run();
    engine.writeOutputs();
}

// The JSON lines of a tap file, in order.
inline std::vector<nlohmann::json> tapLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

} // namespace test_patches
