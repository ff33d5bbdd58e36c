// The delay from a patch's inputs to its outputs, where the host can know it from the modules on
// the way: analysis to resynthesis delays by the frame length N, the frame modules that answer
// each frame as it arrives add nothing, and frames that only steer a module (a side chain) add
// nothing to the signal they steer. Also the pre-roll: the silence that the analysis frames
// before an input's first sample need.
#pragma once

#include <cstdint>

#include "host/latency_finding.h"

namespace host {

struct Graph;
struct Patch;

// Looks along the wires from every wired output back to the patch's inputs.
LatencyFinding findLatency(const Graph& graph, const Patch& patch);

// The samples of silence to run before the inputs so that every analysis module has sent the
// frames that hold an input's first sample whole (N minus one hop for each) and every module that
// starts silent has found its voice (the zero-latency spectral filter: 256): the largest of them.
// An analysis module whose size the host cannot know adds none.
std::int64_t findPreRoll(const Graph& graph, const Patch& patch);

} // namespace host
