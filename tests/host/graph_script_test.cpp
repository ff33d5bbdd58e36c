// Graph scripts: a graph rebuilt from its script runs exactly as the graph it was written from,
// and a script that cannot be a graph is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "host/catalogue.h"
#include "host/drawing/drawing.h"
#include "host/graph_builder.h"
#include "host/graph_script.h"
#include "host/run_limits.h"
#include "support/paths.h"

namespace {

using nlohmann::json;

// Each sent value as its time, byte count and bytes, whichever way the graph was built.
void writeRecord(host::Tap& tap, std::int64_t time, std::span<const std::byte> bytes) {
    const std::uint64_t size = bytes.size();
    tap.out.write(reinterpret_cast<const char*>(&time), sizeof time);
    tap.out.write(reinterpret_cast<const char*>(&size), sizeof size);
    tap.out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
}

class GraphScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(catalogue_.load(host::Catalogue::defaultFolder(), error)) << error;
        folder_ = std::filesystem::temp_directory_path() /
                  ("kwz_graph_script_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    const host::PluginLibrary& library(const char* path) {
        std::string error;
        library_ = host::PluginLibrary::open(path, error);
        EXPECT_TRUE(library_) << error;
        return *library_;
    }

    // Every output sample and every tapped value of a whole run; taps are recorded under prefix.
    std::string run(host::Graph& graph, const std::string& prefix) {
        int n = 0;
        for (auto& [ref, tap] : graph.taps) {
            tap->out.close();
            tap->out.open(folder_ / (prefix + std::to_string(n++)), std::ios::binary);
            tap->writeLine = writeRecord;
        }
        graph.start();
        graph.runToEnd();
        std::string produced;
        for (const auto& out : graph.outputs)
            for (const auto& channel : out.channels)
                produced.append(reinterpret_cast<const char*>(channel.data()),
                                channel.size() * sizeof(float));
        n = 0;
        for (auto& [ref, tap] : graph.taps) {
            tap->out.close();
            std::ifstream in(folder_ / (prefix + std::to_string(n++)), std::ios::binary);
            produced += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return produced;
    }

    // Runs the patch as built and as rebuilt from its script, and as built by a graph that wrote
    // no script: all must produce the same bytes (writing a script reads the inputs whole, every
    // sample of them). Views are painted in the built graphs only (a script's views have no
    // canvas), and no snapshot is written.
    void expectSameRuns(const host::PluginLibrary& plugin, const host::Patch& patch,
                        std::optional<std::int64_t> preRoll = std::nullopt) {
        host::EngineSettings settings;
        settings.canvasMaker = host::drawing::makeCairoCanvas;
        settings.preRoll = preRoll;
        host::Graph unwritten(plugin, &catalogue_);
        host::buildGraph(unwritten, patch, settings, false);
        unwritten.writeSnapshot = nullptr;
        host::Graph built(plugin, &catalogue_);
        host::buildGraph(built, patch, settings, false);
        built.writeSnapshot = nullptr;
        std::stringstream script;
        host::writeGraphScript(built, script);
        host::Graph rebuilt(plugin, nullptr);
        rebuilt.folder = patch.folder;
        host::readGraphScript(script, rebuilt);
        const std::string expected = run(built, "built");
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(run(rebuilt, "rebuilt") == expected) << "the runs differ";
        EXPECT_TRUE(run(unwritten, "unwritten") == expected)
            << "writing the script changed the run";
    }

    host::Patch patch(const json& doc) { return host::parsePatch(doc, folder_ / "patch.json"); }

    std::unique_ptr<host::PluginLibrary> library_;
    host::Catalogue catalogue_;
    std::filesystem::path folder_;
};

TEST_F(GraphScriptTest, EveryExamplePatchRunsAlikeFromItsScript) {
    const host::PluginLibrary& plugin = library(kPluginPath);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(kSourceDir) + "/examples")) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        expectSameRuns(plugin, host::loadPatch(entry.path()));
    }
}

TEST_F(GraphScriptTest, WiresConstantsEventsStreamingAndTapsComeThrough) {
    // Two inputs (one stops inside the run), an audio wire and a value wire between parts, a
    // constant audio input that steps and ramps, events past the first block, a latency, taps on
    // values of both parts, editor parts with a start value, a transmission to a processing part
    // and messages, and a view.
    expectSameRuns(
        library(kProbePluginPath),
        patch({{"blockSize", 48},
               {"length", 500},
               {"latency", 37},
               {"inputs",
                {{"in", {{"signal", "noise"}, {"seed", 3}, {"length", 300}}},
                 {"tone", {{"signal", "sine"}, {"length", 500}, {"frequency", 700}}}}},
               {"outputs", {{"out", "out.wav"}, {"direct", "direct.wav"}}},
               {"modules",
                {{"a", {{"type", "PRB_Echo"}, {"pins", {{"gui.0", "hello"}}}}},
                 {"view", {{"type", "PRB_View"}}},
                 {"b", {{"type", "PRB_Echo"}, {"pins", {{"2", 0.25}}}}},
                 {"c", {{"type", "PRB_Echo"}}},
                 {"r", {{"type", "PRB_Runs"}}}}},
               {"wires",
                json::array({json::array({"in", "a.2"}), json::array({"a.5", "c.2"}),
                             json::array({"a.4", "b.1"}), json::array({"c.5", "out"}),
                             json::array({"tone", "direct"}), json::array({"a.gui.1", "c.0"})})},
               {"events",
                {{{"at", 70}, {"pin", "a.1"}, {"value", {{"floats", {1, 2, 3}}}}},
                 {{"at", 130}, {"pin", "r.0"}, {"value", true}},
                 {{"at", 100}, {"pin", "b.2"}, {"value", -0.5}},
                 {{"at", 200}, {"pin", "b.2"}, {"value", 0.75}, {"ramp", 90}}}},
               {"taps",
                {{"b.4", "b.jsonl"},
                 {"c.3", "c.jsonl"},
                 {"r.1", "r.jsonl"},
                 {"a.gui.2", "messages.jsonl"},
                 {"view.0", "width.jsonl"}}}}));
}

// A script holds its inputs whole, the silence before them as well: an input that ends inside
// the run, after a pre-roll within a block and one over several blocks.
TEST_F(GraphScriptTest, APreRolledInputComesThroughWhole) {
    const host::Patch p =
        patch({{"blockSize", 48},
               {"length", 400},
               {"inputs", {{"in", {{"signal", "noise"}, {"seed", 3}, {"length", 300}}}}},
               {"outputs", {{"out", "out.wav"}}},
               {"modules", {{"a", {{"type", "PRB_Echo"}}}}},
               {"wires", json::array({json::array({"in", "a.2"}), json::array({"a.5", "out"})})},
               {"taps", {{"a.3", "a.jsonl"}}}});
    const host::PluginLibrary& plugin = library(kProbePluginPath);
    for (const std::int64_t preRoll : {20, 100, 1000}) {
        SCOPED_TRACE("pre-roll " + std::to_string(preRoll));
        expectSameRuns(plugin, p, preRoll);
    }
}

TEST_F(GraphScriptTest, ADamagedScriptIsRefused) {
    const host::PluginLibrary& plugin = library(kPluginPath);
    std::string script;
    {
        host::Graph graph(plugin, &catalogue_);
        host::buildGraph(graph,
                         host::loadPatch(std::string(kSourceDir) + "/examples/pitch_shift.json"),
                         {}, false);
        std::stringstream out;
        host::writeGraphScript(graph, out);
        script = out.str();
    }
    // Cut short anywhere, or with its first byte or a count changed, it builds no graph.
    std::vector<std::string> damaged;
    for (std::size_t length = 0; length < script.size(); length += 9973)
        damaged.push_back(script.substr(0, length));
    damaged.push_back(script.substr(0, script.size() - 1));
    damaged.push_back("L" + script.substr(1));
    std::string badVersion = script;
    badVersion[8] = '\x7F';
    damaged.push_back(badVersion);
    std::string hugeCount = script;
    // The first list's count follows the magic, version, rate, block size, length, order and
    // latency.
    std::memset(hugeCount.data() + 8 + 4 + 8 + 4 + 8 + 8 + 8, 0xFF, 8);
    damaged.push_back(hugeCount);
    // An output named as a path would be written outside the test host's folder.
    const std::string outName("\x03\0\0\0\0\0\0\0out", 11);
    std::string pathName = script;
    const std::size_t at = pathName.rfind(outName);
    ASSERT_NE(at, std::string::npos);
    pathName.replace(at + 8, 3, "../");
    damaged.push_back(pathName);
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        std::stringstream in(damaged[i]);
        host::Graph graph(plugin, nullptr);
        EXPECT_THROW(host::readGraphScript(in, graph), host::ProcessingError) << "case " << i;
    }
}

} // namespace

// Fields a script holds that no patch can give: each would reach a float conversion out of range,
// a sum of times past the 64-bit range or a WAV header field too narrow for it.
TEST_F(GraphScriptTest, ARateTimeOrChannelCountBeyondWhatAPatchCanGiveIsRefused) {
    const host::PluginLibrary& plugin = library(kProbePluginPath);
    std::string script;
    {
        host::Graph graph(plugin, &catalogue_);
        host::buildGraph(
            graph,
            patch({{"length", 500},
                   {"outputs", {{"out", "out.wav"}}},
                   {"modules", {{"b", {{"type", "PRB_Echo"}, {"pins", {{"2", 0.25}}}}}}},
                   {"wires", json::array({json::array({"b.5", "out"})})},
                   {"events",
                    {{{"at", 70}, {"pin", "b.1"}, {"value", {{"floats", {1, 2, 3}}}}},
                     {{"at", 200}, {"pin", "b.2"}, {"value", 0.75}, {"ramp", 90}}}}}),
            {}, false);
        std::stringstream out;
        host::writeGraphScript(graph, out);
        script = out.str();
    }
    const auto replaced = [&script](std::size_t at, auto value) {
        std::string damaged = script;
        std::memcpy(damaged.data() + at, &value, sizeof value);
        return damaged;
    };
    const auto find = [&script](auto... values) {
        std::string pattern;
        (pattern.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
        return script.find(pattern);
    };
    // The rate follows the magic and the version; the length the rate and the block size.
    constexpr std::size_t kRateAt = 8 + 4;
    constexpr std::size_t kLengthAt = kRateAt + 8 + 4;
    // The pin event's bytes follow its time, order, type and pin.
    const std::size_t bytesAt = find(std::uint64_t{12}, 1.0f, 2.0f, 3.0f);
    ASSERT_NE(bytesAt, std::string::npos);
    const std::size_t eventTimeAt = bytesAt - 4 - 4 - 8 - 8;
    std::int64_t eventTime = 0;
    std::memcpy(&eventTime, script.data() + eventTimeAt, sizeof eventTime);
    ASSERT_EQ(eventTime, 70);
    const std::size_t rampAt = find(std::int64_t{200}, std::int64_t{90}, 0.75f);
    ASSERT_NE(rampAt, std::string::npos);

    // The output's channel count follows its name: silent channels put before the one it has.
    const std::size_t outputAt = script.rfind(std::string("\x03\0\0\0\0\0\0\0out", 11));
    ASSERT_NE(outputAt, std::string::npos);
    const auto withChannels = [&](std::uint64_t count) {
        std::string widened = replaced(outputAt + 11, count);
        widened.insert(outputAt + 11 + 8, std::string((count - 1) * sizeof(std::uint32_t), '\0'));
        return widened;
    };

    const std::vector<std::pair<const char*, std::string>> damaged{
        {"output beyond a WAV file's channels", withChannels(16384)},
        {"rate beyond a float", replaced(kRateAt, 1e300)},
        {"rate beyond a WAV file's field", replaced(kRateAt, 5e9)},
        {"infinite rate", replaced(kRateAt, std::numeric_limits<double>::infinity())},
        {"length beyond the longest run", replaced(kLengthAt, host::kMaxLength + 1)},
        {"event before the start", replaced(eventTimeAt, std::numeric_limits<std::int64_t>::min())},
        {"ramp beyond the longest run",
         replaced(rampAt + 8, std::numeric_limits<std::int64_t>::max())},
        {"point beyond the longest run",
         replaced(rampAt, std::numeric_limits<std::int64_t>::max() - 10)},
    };
    for (const std::string& whole : {script, withChannels(16383)}) {
        std::stringstream in(whole);
        host::Graph graph(plugin, nullptr);
        EXPECT_NO_THROW(host::readGraphScript(in, graph));
    }
    for (const auto& [what, bytes] : damaged) {
        std::stringstream in(bytes);
        host::Graph graph(plugin, nullptr);
        EXPECT_THROW(host::readGraphScript(in, graph), host::ProcessingError) << what;
    }
}
