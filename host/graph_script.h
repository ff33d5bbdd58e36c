// A built graph written down as plain data, so that another build of the host engine (the test
// host, built for another platform) can rebuild it around its own copy of the plug-in and run it
// block for block as the host core would: the parts with the pins placed on them, the wires, the
// order, every pending event with its bytes, the constants, automations and the input samples
// themselves. The script holds no patch and no catalogue: whatever the host core resolved from
// them is in it.
#pragma once

#include <istream>
#include <ostream>

#include "host/graph.h"

namespace host {

// Writes a graph that is built but not started (buildGraph without its start). Every input is read
// whole and left in memory, so that the graph still runs as it would have. The patch's folder is
// not written: editor parts of the rebuilt graph resolve file names against the folder of the
// graph that reads the script.
void writeGraphScript(Graph& graph, std::ostream& out);

// Fills an empty graph from a script, creating its parts with the graph's library, up to its
// start: call Graph::start before the first block. Views are placed in their sizes but have no
// canvas: they are never painted. Outputs and taps are named, not opened: each Output's and Tap's
// path is its name, outputs are kept in memory, and taps write nothing until their caller opens
// them and sets their writeLine. Throws ProcessingError for a script that is cut short or names
// what it does not hold.
void readGraphScript(std::istream& in, Graph& graph);

} // namespace host
