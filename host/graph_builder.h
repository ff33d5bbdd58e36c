// Building the graph of a patch: inputs, parts, outputs, wires, the order the parts run in, pin
// values and events, taps, and the placed views.
#pragma once

#include "host/engine_settings.h"
#include "host/graph.h"
#include "host/patch.h"

namespace host {

// Fills an empty graph from the patch; throws PatchError or ProcessingError naming the item.
// Without start the graph is left as a graph script holds it: built, its views placed, but its
// editor start values not set and no block boundary passed (Graph::start starts it).
void buildGraph(Graph& graph, const Patch& patch, const EngineSettings& settings,
                bool start = true);

} // namespace host
