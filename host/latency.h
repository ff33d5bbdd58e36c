// The delay from a patch's inputs to its outputs, where the host can know it from the modules on
// the way: analysis to resynthesis delays by the frame length N, and the frame modules that
// answer each frame as it arrives add nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct Graph;
struct Patch;

struct LatencyFinding {
    std::optional<std::int64_t> samples; // the same for every wired output, when known
    std::string why;                     // how it arises, or why it cannot be known
};

// Looks along the wires from every wired output back to the patch's inputs.
LatencyFinding findLatency(const Graph& graph, const Patch& patch);

} // namespace host
