// The delay from a patch's inputs to its outputs, where the host can know it from the modules on
// the way: analysis to resynthesis delays by the frame length N, the frame modules that answer
// each frame as it arrives add nothing, and frames that only steer a module (a side chain) add
// nothing to the signal they steer. Also the pre-roll: the silence that the analysis frames
// before an input's first sample need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/latency_finding.h"

namespace host {

struct Graph;
struct Patch;

// Looks along the wires from every wired output back to the patch's inputs.
LatencyFinding findLatency(const Graph& graph, const Patch& patch);

// The samples of silence to run before the inputs so that every analysis module has sent the
// frames that hold an input's first sample whole: N minus one hop for each, the largest of them.
// An analysis module whose size the host cannot know adds none.
std::int64_t findPreRoll(const Graph& graph, const Patch& patch);

// What a pin of a node holds when the run starts, as far as the patch decides it: the value the
// patch sets (else the catalogue's default), or nothing when a wire feeds it. pin is the pin's
// name in the catalogue; why says what moves it.
std::optional<nlohmann::json> startPinValue(const Graph& graph, const Patch& patch,
                                            std::size_t node, const std::string& pin,
                                            std::string* why = nullptr);

// The same for the whole run: nothing when an event moves the pin as well.
std::optional<nlohmann::json> heldPinValue(const Graph& graph, const Patch& patch, std::size_t node,
                                           const std::string& pin, std::string* why = nullptr);

// The values the patch's events give the pin.
std::vector<nlohmann::json> eventValues(const Graph& graph, const Patch& patch, std::size_t node,
                                        const std::string& pin);

} // namespace host
