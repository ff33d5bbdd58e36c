// Building the graph of a patch: inputs, parts, outputs, wires, the order the parts run in, pin
// values and events, taps, and the placed views.
#pragma once

#include "host/engine.h"
#include "host/graph.h"
#include "host/patch.h"

namespace host {

// Fills an empty graph from the patch; throws PatchError or ProcessingError naming the item.
void buildGraph(Graph& graph, const Patch& patch, const EngineSettings& settings);

} // namespace host
