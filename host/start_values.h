// What a patch decides a pin of a built graph holds: at the start of the run, and for the whole
// of it. The latency and the run's checks read module settings through these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

struct Graph;
struct Patch;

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
