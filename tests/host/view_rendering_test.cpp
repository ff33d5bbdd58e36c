// The engine renders drawn views like a screen refreshed after every block: editor deliveries,
// then editor-pin and pointer events, then one paint of each view that asked; PNG files written
// whole at the end or as snapshots, nothing when the run does not finish.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "host/drawing/drawing.h"
#include "host/engine.h"
#include "support/engine_fixture.h"
#include "support/paths.h"
#include "support/scratch_files.h"

namespace {

using nlohmann::json;
using test_files::namesIn;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Image readPng(const std::filesystem::path& file) {
    Image image;
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(s);
        image.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s) / 4;
        const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(data[y * stride + x]);
    }
    cairo_surface_destroy(s);
    return image;
}

class ViewRendering : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library_ = host::PluginLibrary::open(kPluginPath, error);
        ASSERT_TRUE(library_) << error;
        ASSERT_TRUE(catalogue_.load(host::Catalogue::defaultFolder(), error)) << error;
        folder_ = std::filesystem::temp_directory_path() /
                  ("kwz_views_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::unique_ptr<host::Engine> build(const json& patch, int blockSize = 64) {
        auto engine = std::make_unique<host::Engine>(*library_, catalogue_);
        host::EngineSettings settings;
        settings.blockSize = blockSize;
        settings.canvasMaker = host::drawing::makeCairoCanvas;
        // Blocks and frames counted from the input's first sample, with no silence before it.
        settings.preRoll = 0;
        engine->build(host::parsePatch(patch, folder_ / "patch.json"), settings);
        return engine;
    }

    // The demo into a spectrogram of a fixed green fill and rainbow rows, no strips.
    static json spectrogramPatch(json views) {
        return {{"length", 24000},
                {"inputs", {{"in", {{"signal", "demo"}}}}},
                {"modules",
                 {{"analysis",
                   {{"type", "KWZ_Audio2FFT"},
                    {"pins", {{"sizeCode", 2}, {"mode", 1}, {"windowSwitch", 1}}}}},
                  {"gram",
                   {{"type", "KWZ_Spectrogram"},
                    {"pins",
                     {{"gui.rainbow", true},
                      {"gui.colour3", "FF00FF00"},
                      {"gui.colour4", "0"},
                      {"gui.colour6", "0"}}}}}}},
                {"wires", json::array({json::array({"in", "analysis.audioIn"}),
                                       json::array({"analysis.frameOut", "gram.frameIn"})})},
                {"views", std::move(views)}};
    }

    // Rows of the image that are no longer the fill colour (opaque green, premultiplied by
    // 255/256); the screen's last row, outside the placed image, stays transparent.
    static int drawnRows(const Image& image) {
        int rows = 0;
        for (int y = 0; y < image.height; ++y) {
            const std::uint32_t p = image.at(image.width / 2, y);
            rows += p != 0xFF00FE00u && p != 0u ? 1 : 0;
        }
        return rows;
    }

    std::unique_ptr<host::PluginLibrary> library_;
    host::Catalogue catalogue_;
    std::filesystem::path folder_;
};

TEST_F(ViewRendering, EachBlockBoundaryPaintsAtMostOnce) {
    // 1024-point frames every 512 samples. Blocks of 64 paint each frame; blocks of 4096 paint
    // once per block that brought frames, showing only the last of them.
    for (const int block : {64, 4096}) {
        SCOPED_TRACE(block);
        json patch = spectrogramPatch({{"gram", {{"file", "gram.png"}, {"height", 100}}}});
        patch["taps"] = {{"analysis.frameOut", "frames.jsonl"}};
        auto engine = build(patch, block);
        engine->run();
        engine->writeOutputs();
        std::set<std::int64_t> blocksWithFrames;
        std::ifstream in(folder_ / "frames.jsonl");
        for (std::string line; std::getline(in, line);)
            if (json::parse(line)["bytes"] != 0)
                blocksWithFrames.insert(json::parse(line)["t"].get<std::int64_t>() / block);
        const int rows = static_cast<int>(blocksWithFrames.size());
        EXPECT_GT(rows, block == 64 ? 40 : 4);
        const Image image = readPng(folder_ / "gram.png");
        ASSERT_EQ(image.width, 400);
        ASSERT_EQ(image.height, 100);
        // The newest row shows only when the next one pushes it up: one row fewer is placed.
        EXPECT_EQ(drawnRows(image), rows - 1);
    }
}

TEST_F(ViewRendering, SnapshotsAreTakenAfterTheBlockHoldingTheirTimeAndWrittenWhole) {
    auto engine = build(spectrogramPatch(
        {{"gram", {{"file", "gram.png"}, {"width", 120}, {"height", 80}, {"at", {0, 5000}}}}}));
    engine->run();
    EXPECT_EQ(namesIn(folder_),
              (std::vector<std::string>{"gram-0.png.part", "gram-5000.png.part"}));
    engine->writeOutputs();
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"gram-0.png", "gram-5000.png"}));
    const Image first = readPng(folder_ / "gram-0.png");
    EXPECT_EQ(first.width, 120);
    EXPECT_EQ(drawnRows(first), 0);
    // Frames at 1024, 1536, ... 4608 before the block that ends at 5056: 8 rows, 7 shown.
    EXPECT_EQ(drawnRows(readPng(folder_ / "gram-5000.png")), 7);
}

TEST_F(ViewRendering, NothingIsWrittenWhenTheRunDoesNotFinish) {
    {
        auto engine = build(spectrogramPatch({{"gram", {{"file", "gram.png"}, {"at", {100}}}}}));
        engine->runBlocks({64, 64});
        EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"gram-100.png.part"}));
    }
    EXPECT_TRUE(namesIn(folder_).empty());
}

TEST_F(ViewRendering, PointerAndEditorPinEventsArriveAtTheBoundaryAtOrAfterTheirTime) {
    json patch = spectrogramPatch({{"gram", "gram.png"}});
    patch["length"] = 1000;
    // At 100 the linear axis comes first (events before pointer events at one time), so the
    // press in the plot's middle means a quarter of the rate the processing part sent at the
    // graph's start.
    patch["events"] = {{{"at", 100}, {"pin", "gram.gui.linearAxis"}, {"value", true}}};
    patch["pointer"] = {{{"at", 100}, {"module", "gram"}, {"kind", "down"}, {"x", 200}, {"y", 10}},
                        {{"at", 300}, {"module", "gram"}, {"kind", "move"}, {"x", 600}, {"y", 10}},
                        {{"at", 320}, {"module", "gram"}, {"kind", "up"}, {"x", 600}, {"y", 10}}};
    patch["taps"] = {{"gram.gui.cursorFrequency", "cursor.jsonl"}};
    auto engine = build(patch);
    engine->run();
    engine->writeOutputs();
    std::ifstream in(folder_ / "cursor.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["t"], 128);
    EXPECT_EQ(lines[0]["value"], 12000.0);
    EXPECT_EQ(lines[1]["t"], 320);
    EXPECT_EQ(lines[1]["value"], -1.0) << "dragged more than 100 pixels beside the plot";
}

// With nothing wired to it the processing part still meets the graph's start, as an update of its
// frame input to an empty blob, and sends the rate: a press in the middle of the linear axis,
// without strips, means a quarter of 48000 Hz, not of the view's 44100 Hz before any rate arrives.
TEST_F(ViewRendering, AnUnwiredSpectrogramSendsTheRateAtTheStart) {
    auto engine = build(
        {{"sampleRate", 48000},
         {"length", 256},
         {"modules",
          {{"gram",
            {{"type", "KWZ_Spectrogram"},
             {"pins", {{"gui.linearAxis", true}, {"gui.colour4", "0"}, {"gui.colour6", "0"}}}}}}},
         {"views", {{"gram", "gram.png"}}},
         {"pointer", {{{"at", 100}, {"module", "gram"}, {"kind", "down"}, {"x", 200}, {"y", 10}}}},
         {"taps", {{"gram.gui.cursorFrequency", "cursor.jsonl"}}}});
    engine->run();
    engine->writeOutputs();
    std::ifstream in(folder_ / "cursor.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(json::parse(line)["value"], 12000.0);
}

TEST_F(ViewRendering, EditorOnlyModulesRenderAndEveryPaintStartsTransparent) {
    std::string error;
    library_ = host::PluginLibrary::open(kProbePluginPath, error);
    ASSERT_TRUE(library_) << error;
    auto engine = build({{"length", 64},
                         {"modules", {{"v", {{"type", "PRB_View"}}}}},
                         {"views", {{"v", {{"file", "v.png"}, {"width", 8}, {"height", 4}}}}}});
    engine->run();
    engine->writeOutputs();
    const Image image = readPng(folder_ / "v.png");
    ASSERT_EQ(image.width, 8);
    for (std::uint32_t p : image.pixels)
        EXPECT_EQ(p, 0u);
}

TEST_F(ViewRendering, ViewFaultsAreReportedWithTheItem) {
    const std::vector<std::pair<json, std::string>> cases{
        {{{"modules", {{"a", {{"type", "KWZ_Amp"}}}}}, {"views", {{"a", "a.png"}}}},
         "has no drawn view"},
        {{{"views", {{"nobody", "a.png"}}}}, "no module named 'nobody'"},
        {{{"length", 100},
          {"modules", {{"s", {{"type", "KWZ_Spectrogram"}}}}},
          {"views", {{"s", {{"file", "s.png"}, {"at", {100}}}}}}},
         "is not below the length"},
        {{{"modules", {{"s", {{"type", "KWZ_Spectrogram"}}}}},
          {"views", {{"s", {{"file", "s.png"}, {"width", 0}}}}}},
         "\"width\" must be a whole number"},
        {{{"modules", {{"a", {{"type", "KWZ_Amp"}}}}},
          {"pointer", {{{"at", 0}, {"module", "a"}, {"kind", "down"}, {"x", 1}, {"y", 1}}}}},
         "has no drawn view"},
        {{{"pointer", {{{"at", 0}, {"module", "a"}, {"kind", "press"}, {"x", 1}, {"y", 1}}}}},
         "each pointer event needs"},
    };
    for (const auto& [patch, message] : cases) {
        const json& built = patch; // clang before 16 captures no structured binding
        const std::string what = test_engine::errorOf<host::PatchError>([&] { build(built); });
        EXPECT_NE(what.find(message), std::string::npos) << patch.dump() << ": " << what;
    }
    EXPECT_TRUE(namesIn(folder_).empty());
}

} // namespace
