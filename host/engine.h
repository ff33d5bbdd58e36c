// The graph engine: module parts in topological order, run block by block, with every send
// delivered as a pin event at its sample position, editor parts paired with their processing
// parts, audio inputs streamed from files or built-in signals and outputs collected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/patch.h"
#include "host/plugin_library.h"
#include "host/view_canvas.h"

namespace host {

struct EngineSettings {
    std::optional<double> sampleRate;   // overrides the patch
    std::optional<int> blockSize;       // overrides the patch
    std::optional<std::int64_t> length; // overrides the patch
    CanvasMaker canvasMaker;            // the screens of the views the patch renders
};

struct Graph;

class Engine {
public:
    Engine(const PluginLibrary& library, const Catalogue& catalogue);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Creates the parts and wires of the patch; throws PatchError or ProcessingError.
    void build(const Patch& patch, const EngineSettings& settings = {});
    // Runs the whole length; progress gets samples done and the total after every block.
    void run(const std::function<void(std::int64_t, std::int64_t)>& progress = {});
    // Writes the outputs and closes the taps (each written whole or not at all).
    void writeOutputs();

    double sampleRate() const;
    int blockSize() const;
    std::int64_t length() const;
    // Runs blocks of these lengths in turn from where the engine stands (for tests of block sizes).
    void runBlocks(const std::vector<int>& blockLengths);
    const std::vector<std::vector<float>>& output(const std::string& name) const;
    std::vector<std::string> outputNames() const;

private:
    std::unique_ptr<Graph> graph_;
};

} // namespace host
