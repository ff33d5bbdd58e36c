// The graph engine: module parts in topological order, run block by block, with every send
// delivered as a pin event at its sample position, editor parts paired with their processing
// parts, audio inputs streamed from files or built-in signals and outputs collected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/engine_settings.h"
#include "host/latency.h"
#include "host/patch.h"
#include "host/plugin_library.h"

namespace host {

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
    // The samples of an output, per channel; empty when outputs are streamed to their files.
    const std::vector<std::vector<float>>& output(const std::string& name) const;
    std::vector<std::string> outputNames() const;
    // How many times the graph runs side by side: once per input channel in per-channel runs.
    std::size_t channelRuns() const;
    // The patch's latency as the host finds it, and the samples dropped from every output.
    const LatencyFinding& latency() const;
    std::int64_t latencyCompensation() const;
    // The silence run before the inputs (dropped from the outputs as well).
    std::int64_t preRoll() const;
    // What looks wrong in the patch or, once blocks have run, in what they produced: one line
    // each, found while building first.
    std::vector<std::string> warnings() const;
    // What the summary states of the outputs beyond the files written: levels above full scale
    // that float files keep.
    std::vector<std::string> notes() const;
    // Whether a file of the run is written into standard output ("-", /dev/stdout and the like).
    bool writesStandardOutput() const;

private:
    std::unique_ptr<Graph> graph_;
};

} // namespace host
