// Connecting the wires of a patch: inputs and parts to parts and outputs, and the order the parts
// run in.
#include "host/graph_builder_steps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/catalogue.h"

namespace host::graph_building {
namespace {

// A null result tells connectWires that the wire starts at a module pin rather than at a patch
// input.
Graph::Input* findInput(BuildState& b, const std::string& name) {
    for (auto& in : b.graph.inputs)
        if (in.name == name)
            return &in;
    return nullptr;
}

// A target whose name matches an output is taken as that output before any module name is tried.
Graph::Output* findOutput(BuildState& b, const std::string& name) {
    for (auto& out : b.graph.outputs)
        if (out.name == name)
            return &out;
    return nullptr;
}

// An empty channel text means channel 0.
std::size_t channelOf(const BuildState& b, const std::string& text, const std::string& context) {
    if (text.empty())
        return 0;
    // At most three digits, so stoi stays in range and the largest channel is 999.
    if (text.size() > 3 || !isPinNumber(text))
        throw b.error(context, "channel must be a number");
    return static_cast<std::size_t>(std::stoi(text));
}

// In a per-channel run a wire takes an input or an output as a whole: each run has one of
// its channels (a mono input's only one).
std::size_t runChannel(const BuildState& b, std::size_t channels, const std::string& text,
                       const std::string& context) {
    // A channel of "0" is accepted as the whole input. A mono input gives channel 0 in every run;
    // a stereo input in run 1 gives channel 1.
    if (channelOf(b, text, context) != 0)
        throw b.error(context, "in per-channel runs a wire takes an input as a whole: each run "
                               "gets one of its channels");
    return channels == 1 ? 0 : b.run;
}

std::size_t outputChannelOf(const BuildState& b, const std::string& text,
                            const std::string& context) {
    if (b.graph.channelRuns == 1)
        return channelOf(b, text, context);
    if (channelOf(b, text, context) != 0)
        throw b.error(context, "in per-channel runs a wire takes an output as a whole: each run "
                               "writes one of its channels");
    return b.run;
}

// Feeds an output's channel from source; a channel takes one wire, as a module input does.
void feedOutput(BuildState& b, Graph::Output& out, std::size_t channel, const float* source,
                const std::string& context) {
    const auto [first, fresh] = b.outputWires.emplace(std::pair{out.name, channel}, context);
    // The first wire's context is kept, so the error names both wires. The channel is named only
    // when it is above 0 or the output already has more than one channel.
    if (!fresh)
        throw b.error(context, "output '" + out.name + "'" +
                                   (channel > 0 || out.sources.size() > 1
                                        ? " channel " + std::to_string(channel)
                                        : "") +
                                   " already has a wire (" + first->second +
                                   "): an output channel takes one wire");
    // Sources grow to fit the highest channel wired; gaps stay null, and sizeOutputs gives an
    // unwired output one null source.
    if (out.sources.size() <= channel)
        out.sources.resize(channel + 1, nullptr);
    // The output reads the source buffer directly rather than a copy of it.
    out.sources[channel] = source;
}

// A patch input feeds a patch output or audio inputs of processing parts.
void connectInput(BuildState& b, Graph::Input& in, const std::string& fromText,
                  const std::string& toText, const std::string& context) {
    const auto [fromName, fromPin] = splitEndpoint(fromText);
    const auto [toName, toPin] = splitEndpoint(toText);
    const std::size_t channel = b.graph.channelRuns > 1
                                    ? runChannel(b, in.channelCount(), fromPin, context)
                                    : channelOf(b, fromPin, context);
    // Example: "in.2" on a stereo input gives 2 >= 2 and is refused.
    if (channel >= in.channelCount())
        throw b.error(context, "input '" + fromName + "' has " + std::to_string(in.channelCount()) +
                                   " channel(s)");
    // The input's index comes from its position in b.graph.inputs, which in must belong to.
    b.facts.usedInputs.insert({static_cast<std::size_t>(&in - b.graph.inputs.data()), channel});
    if (Graph::Output* out = findOutput(b, toName)) {
        feedOutput(b, *out, outputChannelOf(b, toPin, context), in.block[channel].data(), context);
        return;
    }
    const PinRef to = resolvePin(b, toText, context);
    if (to.side != Side::processing || pinInfo(b, to).datatype != gmpi::typeAudio ||
        pinInfo(b, to).direction != gmpi::pinIn)
        throw b.error(context, "an input feeds audio inputs only");
    // fedAudio is shared with connectPin, so an audio input takes one wire, whether it comes from
    // a patch input or from a part.
    if (!b.facts.fedAudio.insert({to.node, to.pin}).second)
        throw b.error(context, "that audio input already has a wire");
    in.targets[channel].push_back({to.node, to.pin});
    // The target reads this channel of the input's block, so in.block must stay where it is for
    // the run.
    b.graph.nodes[to.node]->audioSources[to.pin] = in.block[channel].data();
}

// A part's pin feeds a patch output or another part's pin.
void connectPin(BuildState& b, const std::string& fromText, const std::string& toText,
                const std::string& wireContext) {
    const auto [toName, toPin] = splitEndpoint(toText);
    const PinRef from = resolvePin(b, fromText, wireContext);
    std::string context = wireContext + endAlsoByName(b, from, fromText);
    const gmpi::PinInfo fromInfo = pinInfo(b, from);
    // An output takes only a processing part's audio output; editor pins and value pins cannot
    // feed it.
    if (Graph::Output* out = findOutput(b, toName)) {
        if (from.side != Side::processing || fromInfo.datatype != gmpi::typeAudio ||
            fromInfo.direction != gmpi::pinOut)
            throw b.error(context, "outputs take audio outputs only");
        feedOutput(b, *out, outputChannelOf(b, toPin, context),
                   b.graph.nodes[from.node]->buffers[from.pin].data(), context);
        b.facts.feeding.insert(from.node);
        return;
    }
    const PinRef to = resolvePin(b, toText, context);
    context += endAlsoByName(b, to, toText);
    const gmpi::PinInfo toInfo = pinInfo(b, to);
    // Direction is checked only on processing pins; editor pins may sit at either end of a wire.
    if (from.side == Side::processing && fromInfo.direction != gmpi::pinOut)
        throw b.error(context, "'" + fromText + "' is not an output");
    if (to.side == Side::processing && toInfo.direction != gmpi::pinIn)
        throw b.error(context, "'" + toText + "' is not an input");
    // Datatypes must match exactly; no conversion is made.
    if (fromInfo.datatype != toInfo.datatype)
        throw b.error(context, "datatypes differ (" + datatypeName(fromInfo.datatype) + " to " +
                                   datatypeName(toInfo.datatype) + ")");
    if (fromInfo.datatype == gmpi::typeAudio) {
        if (from.side != Side::processing || to.side != Side::processing)
            throw b.error(context, "audio runs between processing parts only");
        if (!b.facts.fedAudio.insert({to.node, to.pin}).second)
            throw b.error(context, "that audio input already has a wire");
        // The target reads the source's buffer directly. audioWires records the link from source
        // to target.
        b.graph.audioWires[{from.node, from.pin}].push_back({to.node, to.pin});
        b.graph.nodes[to.node]->audioSources[to.pin] =
            b.graph.nodes[from.node]->buffers[from.pin].data();
    } else {
        // Value wires are not checked for duplicates. fedValues stops queueStart from queueing a
        // value at creation for the target.
        b.graph.valueWires[from].push_back(to);
        b.facts.fedValues.insert(to);
    }
    if (from.side == Side::processing)
        b.facts.feeding.insert(from.node);
    // Only wires between processing parts constrain the order. A self-wire is refused before it
    // becomes an edge in after, where it would form a cycle.
    if (from.side == Side::processing && to.side == Side::processing) {
        if (from.node == to.node)
            throw b.error(context, "a module cannot feed itself");
        b.after[from.node].insert(to.node);
    }
}

} // namespace

void connectWires(BuildState& b) {
    // after is sized to the node count before any wire adds an edge, so connectPin can index it by
    // node.
    b.after.resize(b.graph.nodes.size());
    for (const auto& [fromText, toText] : b.patch.wires) {
        const std::string context = "wire [\"" + fromText + "\", \"" + toText + "\"]";
        // A wire whose first name matches a patch input is an input wire, even if a module has
        // that name too.
        if (Graph::Input* in = findInput(b, splitEndpoint(fromText).first))
            connectInput(b, *in, fromText, toText, context);
        else
            connectPin(b, fromText, toText, context);
    }
}

void sizeOutputs(BuildState& b) {
    for (auto& out : b.graph.outputs) {
        out.sources.resize(std::max<std::size_t>(out.sources.size(), 1), nullptr);
    }
}

// The order is built by repeatedly taking a part whose feeders are all placed.
void orderParts(BuildState& b) {
    std::vector<int> incoming(b.graph.nodes.size(), 0);
    for (const auto& targets : b.after)
        for (std::size_t t : targets)
            ++incoming[t];
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < b.graph.nodes.size(); ++i)
        if (incoming[i] == 0)
            ready.push_back(i);
    while (!ready.empty()) {
        // ready is used first in, first out, so parts with no constraint between them keep their
        // node-index order.
        const std::size_t n = ready.front();
        ready.erase(ready.begin());
        b.graph.order.push_back(n);
        for (std::size_t t : b.after[n])
            if (--incoming[t] == 0)
                ready.push_back(t);
    }
    // Fewer ordered parts than nodes means a cycle. The message lists every part still waiting,
    // which includes parts fed by the cycle as well as those on it.
    if (b.graph.order.size() != b.graph.nodes.size()) {
        std::string cycle;
        for (std::size_t i = 0; i < b.graph.nodes.size(); ++i)
            if (incoming[i] > 0)
                cycle += (cycle.empty() ? "" : ", ") + b.graph.nodes[i]->name;
        throw PatchError(b.where + ": the wires form a cycle through " + cycle);
    }
}

} // namespace host::graph_building
