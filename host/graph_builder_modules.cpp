// Creating the parts of a patch's modules and finding the pins the patch names.
#include "host/graph_builder_steps.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/catalogue.h"
#include "host/pin_checks.h"
#include "host/suggest.h"

namespace host::graph_building {
namespace {

// The parts are placed with these pins, and unplaced pins do not exist on the part; a type without
// a description gets no placed pins at all.
void createProcessingPart(Node& node, const ModuleSpec& declared, const std::string& item) {
    std::vector<PlacedPin> placed;
    const ModuleDescription* d = node.processingDescription;
    if (d != nullptr && d->dynamicPins) {
        // Dynamic pins are one blob output numbered 0, then one blob input per declared input
        // numbered from 1; declaring 3 inputs places pins 0, 1, 2 and 3.
        placed.push_back({0, gmpi::pinOut, gmpi::typeBlob});
        for (int i = 0; i < declared.inputs; ++i)
            placed.push_back({i + 1, gmpi::pinIn, gmpi::typeBlob});
    } else if (d != nullptr) {
        for (const PinDescription& p : d->pins)
            placed.push_back({p.id, p.direction, p.datatype});
    }
    node.createProcessing(placed, item);
}

// What a wire end may name: modules, inputs and outputs.
std::vector<std::string> endNames(const BuildState& b) {
    // The candidates for didYouMean are the modules of the current build, then the inputs, then
    // the outputs.
    std::vector<std::string> names;
    for (const auto& [name, index] : b.byName())
        names.push_back(name);
    for (const auto& in : b.patch.inputs)
        names.push_back(in.name);
    for (const auto& [name, path] : b.patch.outputs)
        names.push_back(name);
    return names;
}

// The catalogue's name of a pin given by its number (pinText: "3" or "gui.3").
std::optional<std::string> nameOfNumber(const BuildState& b, const PinRef& r,
                                        const std::string& pinText) {
    // The rfind at position 0 tests for a prefix, so "gui.3" becomes "3"; text that is not a
    // number gets no name, because a name needs no echo.
    const std::string number = pinText.rfind("gui.", 0) == 0 ? pinText.substr(4) : pinText;
    if (!isPinNumber(number))
        return std::nullopt;
    const Node& n = *b.graph.nodes[r.node];
    // The name comes from the description of the side r resolved to, matched on r.pin rather than
    // on the parsed text.
    const ModuleDescription* d =
        r.side == Side::processing ? n.processingDescription : n.editorDescription;
    if (d != nullptr)
        for (const PinDescription& p : d->pins)
            if (p.id == r.pin)
                return p.name;
    return std::nullopt;
}

} // namespace

std::pair<std::string, std::string> splitEndpoint(const std::string& text) {
    // The text is split at the first dot, so "m.gui.3" gives "m" and "gui.3"; text without a dot
    // gives an empty pin name.
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {text, ""};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

void createParts(BuildState& b) {
    for (const ModuleSpec& declared : b.patch.modules) {
        const std::string item = b.where + ": module '" + declared.name + "'";
        // The duplicate check covers modules created earlier in this build, and it runs before any
        // part is made, so a repeated name creates nothing.
        if (b.byName().count(declared.name) != 0)
            throw PatchError(item + " is defined twice");
        for (const auto& in : b.graph.inputs)
            if (in.name == declared.name)
                throw PatchError(item + " has the name of an input");
        const bool hasProcessing = b.graph.library.hasPart(declared.type, gmpi::audioPart);
        const bool hasEditor = b.graph.library.hasPart(declared.type, gmpi::guiPart);
        // A type needs a processing part or an editor part; otherwise every registered id is
        // offered as a suggestion.
        if (!hasProcessing && !hasEditor) {
            std::vector<std::string> types;
            for (const Registration& r : b.graph.library.registrations())
                types.push_back(r.id);
            throw PatchError(item + ": unknown module type '" + declared.type + "'" +
                             didYouMean(declared.type, types) + " (see 'kwzhost list')");
        }
        // A node's index is the size of nodes before its own push_back, so it matches the index
        // recorded for its name.
        auto node = std::make_unique<Node>(b.graph, b.graph.nodes.size(), b.graph.sampleRate,
                                           b.graph.maxBlock);
        node->name = declared.name;
        node->type = declared.type;
        node->channelRun = b.run;
        node->processingDescription = b.graph.catalogue->find(declared.type, gmpi::audioPart);
        node->editorDescription = b.graph.catalogue->find(declared.type, gmpi::guiPart);
        if (hasProcessing)
            createProcessingPart(*node, declared, item);
        if (hasEditor)
            node->createEditor(item);
        // The name is recorded only after both parts are created, so a throw from either leaves no
        // entry for it.
        b.byName()[declared.name] = b.graph.nodes.size();
        b.graph.nodes.push_back(std::move(node));
    }
}

PinRef resolvePin(const BuildState& b, const std::string& text, const std::string& context,
                  bool contextNamesPin) {
    // Named references, not a structured binding: the lookup below captures the pin name, and
    // clang before 16 lets no lambda capture a binding.
    const auto endpoint = splitEndpoint(text);
    const std::string& module = endpoint.first;
    const std::string& pinName = endpoint.second;
    const auto found = b.byName().find(module);
    if (found == b.byName().end())
        throw b.error(context,
                      "no module named '" + module + "'" + didYouMean(module, endNames(b)));
    const Node& n = *b.graph.nodes[found->second];
    // Lookup order is catalogue name, then a dynamic pin id when the description allows dynamic
    // pins, then a bare number among the part's actual pins; callers still check that the id
    // exists on the part.
    auto lookup = [&](const ModuleDescription* d,
                      const std::vector<gmpi::PinInfo>& pins) -> std::optional<std::int32_t> {
        if (d != nullptr) {
            if (const PinDescription* p = d->findPin(pinName))
                return p->id;
            if (d->dynamicPins)
                if (const std::optional<std::int32_t> id = dynamicPinId(pinName))
                    return id;
        }
        if (isPinNumber(pinName)) {
            const int id = std::stoi(pinName);
            for (const auto& p : pins)
                if (p.id == id)
                    return id;
        }
        return std::nullopt;
    };
    // "module.gui.pin" names the editor part's pin where both parts have one of that name.
    if (pinName.rfind("gui.", 0) == 0 && n.editor) {
        const std::string editorName = pinName.substr(4);
        const PinDescription* p =
            n.editorDescription ? n.editorDescription->findPin(editorName) : nullptr;
        if (p != nullptr && n.editorPin(p->id))
            return {found->second, Side::editor, p->id};
        if (isPinNumber(editorName) && n.editorPin(std::stoi(editorName)))
            return {found->second, Side::editor, std::stoi(editorName)};
    }
    // The processing side is searched before the editor, so a name both parts share resolves to
    // the processing pin unless "gui." is given.
    if (n.processing) {
        if (auto id = lookup(n.processingDescription, n.processingPins); id && n.processingPin(*id))
            return {found->second, Side::processing, *id};
    }
    if (n.editor) {
        if (auto id = lookup(n.editorDescription, n.editorPins); id && n.editorPin(*id))
            return {found->second, Side::editor, *id};
    }
    std::string known;
    std::vector<std::string> names;
    for (const ModuleDescription* d : {n.processingDescription, n.editorDescription})
        if (d != nullptr)
            for (const auto& p : d->pins) {
                // The known list joins the pin names of both descriptions with commas, for the
                // error message.
                known += (known.empty() ? "" : ", ") + p.name;
                names.push_back(p.name);
            }
    // Without a description, names cannot be told from the catalogue's fault.
    const std::string undescribed =
        n.processingDescription == nullptr && n.editorDescription == nullptr
            ? " (the pin catalogue does not describe " + n.type +
                  ", so only pin numbers name its pins: check --catalogue)"
            : "";
    const std::string pins = known.empty() ? "" : " (pins of " + n.type + ": " + known + ")";
    // When the context already names the pin, the message omits the module and pin text.
    if (contextNamesPin)
        throw b.error(context,
                      "has no pin of that name" + didYouMean(pinName, names) + pins + undescribed);
    throw b.error(context, "module '" + module + "' (" + n.type + ") has no pin '" + pinName + "'" +
                               didYouMean(pinName, names) +
                               (known.empty() ? "" : " (pins: " + known + ")") + undescribed);
}

void checkValue(const BuildState& b, const PinRef& r, const nlohmann::json& value,
                const std::string& context) {
    const Node& n = *b.graph.nodes[r.node];
    const ModuleDescription* d =
        r.side == Side::processing ? n.processingDescription : n.editorDescription;
    // An undescribed part has no pin types to check against, so any value passes.
    if (d == nullptr)
        return;
    // Only a described pin is checked; an id missing from the description passes unchecked.
    for (const PinDescription& p : d->pins)
        if (p.id == r.pin) {
            if (auto problem = valueProblem(p, value))
                throw b.error(context, *problem);
            return;
        }
}

gmpi::PinInfo pinInfo(const BuildState& b, const PinRef& r) {
    const Node& n = *b.graph.nodes[r.node];
    // The pointer is dereferenced unchecked, so r must name a pin that exists on its side, as
    // references from resolvePin do.
    return *(r.side == Side::processing ? n.processingPin(r.pin) : n.editorPin(r.pin));
}

std::string alsoByName(const BuildState& b, const PinRef& r, const std::string& pinText) {
    // If pin 3 is described as "Gain", the text "3" yields " (Gain)", while a name yields nothing.
    const std::optional<std::string> name = nameOfNumber(b, r, pinText);
    return name ? " (" + *name + ")" : "";
}

std::string endAlsoByName(const BuildState& b, const PinRef& r, const std::string& endText) {
    // For the end "m.3" with pin 3 named "Gain", this gives " ('m.3' is Gain)".
    const std::optional<std::string> name = nameOfNumber(b, r, splitEndpoint(endText).second);
    return name ? " ('" + endText + "' is " + *name + ")" : "";
}

} // namespace host::graph_building
