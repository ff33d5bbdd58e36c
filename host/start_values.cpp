// What a patch decides a pin of a built graph holds, read from the patch's values, the
// catalogue's defaults, the value wires and the events.
#include "host/start_values.h"

#include "host/catalogue.h"
#include "host/graph.h"
#include "host/patch.h"

namespace host {

namespace {

const PinDescription* describedPin(const Node& n, const std::string& pin) {
    // Null when the node has no processing description; otherwise whatever findPin returns for the
    // name.
    return n.processingDescription ? n.processingDescription->findPin(pin) : nullptr;
}

} // namespace

// Empty, with the reason written to why when given, if the catalogue does not know the pin or a
// wire feeds it; otherwise the catalogue default, replaced by each matching patch entry in turn,
// so the last one wins.
std::optional<nlohmann::json> startPinValue(const Graph& graph, const Patch& patch,
                                            std::size_t node, const std::string& pin,
                                            std::string* why) {
    const Node& n = *graph.nodes[node];
    auto moved = [&](const std::string& text) -> std::optional<nlohmann::json> {
        if (why != nullptr)
            *why = n.label() + " " + text;
        return std::nullopt;
    };
    const PinDescription* described = describedPin(n, pin);
    if (described == nullptr)
        return moved("has no pin '" + pin + "' in the catalogue");
    // Only wires into the processing side of this node count.
    for (const auto& [from, targets] : graph.valueWires)
        for (const PinRef& to : targets)
            if (to.node == node && to.side == Side::processing && to.pin == described->id)
                return moved("takes its " + pin + " from a wire");
    const std::string byNumber = std::to_string(described->id);
    nlohmann::json value = described->defaultValue;
    for (const ModuleSpec& m : patch.modules)
        if (m.name == n.name)
            for (const auto& [name, given] : m.pins)
                if (name == pin || name == byNumber)
                    value = given;
    return value;
}

std::vector<nlohmann::json> eventValues(const Graph& graph, const Patch& patch, std::size_t node,
                                        const std::string& pin) {
    const Node& n = *graph.nodes[node];
    const PinDescription* described = describedPin(n, pin);
    std::vector<nlohmann::json> values;
    // Matches "module.pin" or "module.id", keeping the events in the patch's order.
    for (const EventSpec& e : patch.events)
        if (e.pin == n.name + "." + pin ||
            (described != nullptr && e.pin == n.name + "." + std::to_string(described->id)))
            values.push_back(e.value);
    return values;
}

std::optional<nlohmann::json> heldPinValue(const Graph& graph, const Patch& patch, std::size_t node,
                                           const std::string& pin, std::string* why) {
    std::optional<nlohmann::json> value = startPinValue(graph, patch, node, pin, why);
    // A start value is held only when no event changes it during the run.
    if (value && !eventValues(graph, patch, node, pin).empty()) {
        if (why != nullptr)
            *why = graph.nodes[node]->label() + " changes its " + pin + " during the run";
        return std::nullopt;
    }
    return value;
}

} // namespace host
