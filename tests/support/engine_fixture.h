// A test's plug-in, pin catalogue and scratch folder, for running patches through the engine.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "host/engine.h"
#include "support/paths.h"

namespace test_engine {

// The message of the Error (host::PatchError, host::ProcessingError ...) that action throws, or ""
// when it returns: a substring check on it fails for an action that succeeds, and an error of
// another kind goes on to fail the test.
template <typename Error, typename Action> std::string errorOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

class EngineFixture : public ::testing::Test {
protected:
    // The probe plug-in has no catalogue: its tests name pins by number.
    explicit EngineFixture(const char* pluginPath = kPluginPath, bool withCatalogue = true)
        : pluginPath_(pluginPath), withCatalogue_(withCatalogue) {}

    void SetUp() override {
        std::string error;
        library_ = host::PluginLibrary::open(pluginPath_, error);
        ASSERT_TRUE(library_) << error;
        if (withCatalogue_) {
            ASSERT_TRUE(catalogue_.load(host::Catalogue::defaultFolder(), error)) << error;
        }
        // One folder per test and process, so that tests run side by side never meet.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder_ = std::filesystem::temp_directory_path() /
                  ("kwz_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The patch as if read from patch.json in the scratch folder.
    std::unique_ptr<host::Engine> build(const nlohmann::json& patch,
                                        const host::EngineSettings& settings = {}) {
        auto engine = std::make_unique<host::Engine>(*library_, catalogue_);
        engine->build(host::parsePatch(patch, folder_ / "patch.json"), settings);
        return engine;
    }

    // The message of the Error that building the patch throws, or "" when it builds.
    template <typename Error>
    std::string buildError(const nlohmann::json& patch, const host::EngineSettings& settings = {}) {
        return errorOf<Error>([&] { build(patch, settings); });
    }

    const char* pluginPath_;
    bool withCatalogue_;
    std::unique_ptr<host::PluginLibrary> library_;
    host::Catalogue catalogue_;
    std::filesystem::path folder_;
};

} // namespace test_engine
