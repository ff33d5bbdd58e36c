// What the host finds wrong in a patch that still runs, and what it watches while the patch runs,
// to warn after the run where a result is likely not what was meant: silent or clipping outputs,
// frames of different sizes meeting in one module, frame outputs that never send, input files that
// hold fewer frames than they declare, and wiring that leaves inputs, outputs, channels or modules
// unused.
#pragma once

#include <string>
#include <vector>

#include "host/run_check_records.h"

namespace host {

struct Graph;
struct Patch;

// Records the warnings about the wiring and sets up what the run watches; called once the graph
// is built.
void prepareRunChecks(Graph& graph, const Patch& patch, const WiringFacts& facts);

// The warnings found while building and those the run so far gives, each once, in that order,
// kept printable (printableText).
std::vector<std::string> collectWarnings(const Graph& graph);

// What the run gave that is meant but worth stating: outputs above full scale in float files,
// which keep those values. One line each, printable.
std::vector<std::string> collectNotes(const Graph& graph);

} // namespace host
