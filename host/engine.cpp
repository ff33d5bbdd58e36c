// The graph engine: builds a patch's graph, runs it and writes what it produced.
#include "host/engine.h"

#include <algorithm>
#include <unistd.h>

#include "host/graph.h"
#include "host/graph_builder.h"
#include "host/output_files.h"
#include "host/run_checks.h"

namespace host {

// The engine alone owns the graph; the graph keeps a pointer to the catalogue so that building
// from a patch can look up module descriptions.
Engine::Engine(const PluginLibrary& library, const Catalogue& catalogue)
    : graph_(std::make_unique<Graph>(library, &catalogue)) {}

Engine::~Engine() = default;

void Engine::build(const Patch& patch, const EngineSettings& settings) {
    buildGraph(*graph_, patch, settings);
}

void Engine::run(const std::function<void(std::int64_t, std::int64_t)>& progress) {
    Graph& g = *graph_;
    // After each block the progress callback gets nextBlockStart as the samples done and length as
    // the total; when no callback is given, nothing is reported.
    g.runToEnd([&] {
        if (progress)
            progress(g.nextBlockStart, g.length);
    });
}

void Engine::runBlocks(const std::vector<int>& blockLengths) {
    // Each requested length is clamped to 1..maxBlock, so a block is never empty or larger than
    // the buffers; with maxBlock 64, 0 runs 1 frame and 100 runs 64.
    for (int frames : blockLengths)
        graph_->runBlock(std::clamp(frames, 1, graph_->maxBlock));
}

void Engine::writeOutputs() {
    writeOutputFiles(*graph_);
}

double Engine::sampleRate() const {
    return graph_->sampleRate;
}

int Engine::blockSize() const {
    return graph_->maxBlock;
}

std::int64_t Engine::length() const {
    return graph_->length;
}

const std::vector<std::vector<float>>& Engine::output(const std::string& name) const {
    for (const auto& out : graph_->outputs)
        if (out.name == name)
            return out.channels;
    // Names are matched exactly, and the first output with that name wins.
    throw PatchError("no output named '" + name + "'");
}

std::vector<std::string> Engine::outputNames() const {
    std::vector<std::string> names;
    for (const auto& out : graph_->outputs)
        names.push_back(out.name);
    return names;
}

std::size_t Engine::channelRuns() const {
    return graph_->channelRuns;
}

const LatencyFinding& Engine::latency() const {
    return graph_->latencyFound;
}

std::int64_t Engine::latencyCompensation() const {
    // The preRoll silence is part of latency, so only the rest is compensation; for example,
    // latency 300 with preRoll 100 gives 200.
    return graph_->latency - graph_->preRoll;
}

std::int64_t Engine::preRoll() const {
    return graph_->preRoll;
}

std::vector<std::string> Engine::warnings() const {
    return collectWarnings(*graph_);
}

std::vector<std::string> Engine::notes() const {
    return collectNotes(*graph_);
}

bool Engine::writesStandardOutput() const {
    // A name of "-" gives descriptor 1, so standard output is found by its descriptor whatever
    // name led to it.
    return std::ranges::any_of(graph_->files, [](const FileDestination& file) {
        return file.descriptor == STDOUT_FILENO;
    });
}

} // namespace host
