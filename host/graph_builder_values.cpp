// Queueing the values a patch sets: pin values, the graph start, events and their automation, and
// pointer events.
#include "host/graph_builder_steps.h"

#include <algorithm>
#include <optional>
#include <string>

#include "host/catalogue.h"
#include "host/patch_values.h"

namespace host::graph_building {
namespace {

// Blob files read for a value warn, after the run, about what they hold.
BlobFileChecks blobChecks(BuildState& b, const std::string& context) {
    // The checks get the run's sample rate and this context, and append what they find to
    // b.graph.checks.warnings, the list that is reported after the run.
    return {b.graph.sampleRate, context, &b.graph.checks.warnings};
}

// The catalogue's default, else an empty blob for a blob input; nothing for a pin whose value
// at creation the host cannot know.
std::optional<Bytes> valueAtCreation(const BuildState& b, const Node& n, const gmpi::PinInfo& pin) {
    const PinDescription* described =
        n.processingDescription != nullptr ? n.processingDescription->findPinById(pin.id) : nullptr;
    // A null default in the catalogue counts as none. The lookup is by pin id and needs a
    // processing description, so a node without one falls through to the blob and nothing cases
    // below.
    if (described != nullptr && !described->defaultValue.is_null())
        return patchValueToBytes(described->defaultValue, pin.datatype, b.graph.folder,
                                 "catalogue " + n.type + "." + described->name);
    // A blob input with no default starts as zero bytes rather than being left unset.
    if (pin.datatype == gmpi::typeBlob)
        return Bytes{};
    return std::nullopt;
}

// An event on a held audio input steps or ramps its value from that sample on.
void automate(BuildState& b, const PinRef& ref, std::int64_t at, const EventSpec& e,
              const std::string& context) {
    Node& n = *b.graph.nodes[ref.node];
    // An entry in audioSources means connectInput or connectPin has wired this input, and a wired
    // input has no held value to move.
    if (n.audioSources.count(ref.pin) != 0)
        throw b.error(context, "the audio input has a wire; events move held inputs only");
    if (!isFloatNumber(e.value))
        throw b.error(context, "an audio input takes a number");
    const AudioPin pin{ref.node, ref.pin};
    auto found = std::find_if(b.graph.automations.begin(), b.graph.automations.end(),
                              [&](const AudioAutomation& a) { return a.pin() == pin; });
    // Each pin has a single automation. The first event for a pin creates it, starting from the
    // constant that setPatchValues held (0.0 when none), so setPatchValues must run before
    // queueEvents. Example: a constant of 0.5 and an event to 1.0 at sample 100 steps from 0.5 to
    // 1.0 there.
    if (found == b.graph.automations.end()) {
        const auto held = n.constants.find(ref.pin);
        b.graph.automations.emplace_back(pin, held == n.constants.end() ? 0.0f : held->second);
        // emplace_back may move the vector's elements, so the iterator is taken again from the new
        // last element.
        found = b.graph.automations.end() - 1;
    }
    // A ramp of 0 samples is a step. The time passed in already includes the pre-roll.
    found->add(
        {at, e.ramp ? b.samplesOf(*e.ramp, context + ": \"ramp\"") : 0, e.value.get<float>()});
}

} // namespace

void setPatchValues(BuildState& b, const std::set<PinRef>& wiredValues) {
    for (const ModuleSpec& declared : b.patch.modules) {
        // The node is looked up in the map of the channel run being built, so each run gets its
        // own values.
        Node& n = *b.graph.nodes[b.byName()[declared.name]];
        for (const auto& [pinName, value] : declared.pins) {
            std::string context = "module '" + declared.name + "' pin '" + pinName + "'";
            const PinRef ref = resolvePin(b, declared.name + "." + pinName, context, true);
            context += alsoByName(b, ref, pinName);
            const gmpi::PinInfo info = pinInfo(b, ref);
            // Editor pins can be set whatever their direction; only processing pins must be
            // inputs.
            if (info.direction != gmpi::pinIn && ref.side == Side::processing)
                throw b.error(context, "only inputs can be set");
            checkValue(b, ref, value, context);
            // An audio input takes no event. Its constant is stored on the node and later serves
            // as the starting point for any automation.
            if (info.datatype == gmpi::typeAudio) {
                if (!isFloatNumber(value))
                    throw b.error(context, "an audio input takes a number (a constant)");
                if (n.audioSources.count(ref.pin) != 0)
                    throw b.error(context, "the input already has a wire");
                n.constants[ref.pin] = value.get<float>();
                continue;
            }
            const Bytes bytes = patchValueToBytes(value, info.datatype, b.graph.folder,
                                                  b.where + ": " + context, blobChecks(b, context));
            // The value is converted before the wire check, so a malformed value is reported even
            // on a wired pin.
            if (ref.side == Side::processing && wiredValues.count(ref) != 0)
                throw b.error(context, "the input already has a wire");
            if (ref.side == Side::editor) {
                b.graph.editorStartValues.push_back({ref.node, false, ref.pin, bytes});
            } else {
                // Marking the pin as fed stops queueStart from queueing the catalogue default over
                // this value at time 0.
                b.facts.fedValues.insert(ref);
                b.graph.queue(ref.node, 0, gmpi::eventPinSet, ref.pin, bytes);
            }
        }
    }
}

// Only the pin and the value are checked here. Event times are turned into samples later in
// queueEvents, once the pre-roll is known.
void checkEventValues(BuildState& b) {
    for (const EventSpec& e : b.patch.events) {
        std::string context = "event at " + e.at.text() + " on '" + e.pin + "'";
        const PinRef ref = resolvePin(b, e.pin, context);
        context += alsoByName(b, ref, splitEndpoint(e.pin).second);
        checkValue(b, ref, e.value, context);
    }
}

void queueStart(BuildState& b) {
    for (std::size_t i = 0; i < b.graph.nodes.size(); ++i) {
        Node& n = *b.graph.nodes[i];
        if (!n.processing)
            continue;
        // The graph start names no pin (-1) and carries no data. It is queued before the node's
        // start values, which share time 0.
        b.graph.queue(i, 0, gmpi::eventGraphStart, -1, {});
        for (const gmpi::PinInfo& p : n.processingPins) {
            // Outputs and audio inputs are skipped, and so is every pin already fed by a value
            // wire or a patch value.
            if (p.direction != gmpi::pinIn || p.datatype == gmpi::typeAudio ||
                b.facts.fedValues.count({i, Side::processing, p.id}) != 0)
                continue;
            if (std::optional<Bytes> value = valueAtCreation(b, n, p))
                b.graph.queue(i, 0, gmpi::eventPinSet, p.id, std::move(*value));
        }
    }
}

void queueEvents(BuildState& b) {
    for (const EventSpec& e : b.patch.events) {
        std::string context = "event at " + e.at.text() + " on '" + e.pin + "'";
        // The run starts pre-roll samples before patch time 0. Example: an event at 1000 with a
        // pre-roll of 256 lands at 1256.
        const std::int64_t at = b.samplesOf(e.at, context + ": \"at\"") + b.graph.preRoll;
        const PinRef ref = resolvePin(b, e.pin, context);
        context += alsoByName(b, ref, splitEndpoint(e.pin).second);
        const gmpi::PinInfo info = pinInfo(b, ref);
        // This is a warning, not an error. Example: with a length of 48000 and a pre-roll of 256,
        // the run is 48256 samples long; an event at 48000 lands at 48256, is warned about, and
        // the message reports 48000.
        if (at >= b.graph.length)
            b.graph.checks.warnings.push_back(context + " comes at or after the end of the run (" +
                                              std::to_string(b.graph.length - b.graph.preRoll) +
                                              " samples) and never takes effect");
        if (ref.side == Side::processing && info.direction != gmpi::pinIn)
            throw b.error(context, "events set inputs only");
        // Audio inputs are moved by automation rather than by queued events, and automate refuses
        // wired inputs.
        if (info.datatype == gmpi::typeAudio) {
            automate(b, ref, at, e, context);
            continue;
        }
        if (e.ramp)
            throw b.error(context, "only audio inputs ramp");
        Bytes value = patchValueToBytes(e.value, info.datatype, b.graph.folder,
                                        b.where + ": " + context, blobChecks(b, context));
        // Editor events are gathered unsorted; queuePointerEvents sorts them by time.
        if (ref.side == Side::editor)
            b.graph.editorEvents.push_back({at, ref.node, std::nullopt, ref.pin, std::move(value)});
        else
            b.graph.queue(ref.node, at, gmpi::eventPinSet, ref.pin, std::move(value));
    }
    // b.graph.automations is shared by all channel runs, so only the automations of nodes in the
    // current run have their streaming starts and stops queued.
    for (const AudioAutomation& a : b.graph.automations)
        if (a.pin().first < b.graph.nodes.size() &&
            b.graph.nodes[a.pin().first]->channelRun == b.run)
            for (const auto& [time, streaming] : a.streamingChanges())
                b.graph.queue(a.pin().first, time,
                              streaming ? gmpi::eventStreamingStart : gmpi::eventStreamingStop,
                              a.pin().second, {});
}

void queuePointerEvents(BuildState& b) {
    for (const PointerSpec& p : b.patch.pointer) {
        const std::string context =
            "pointer event at " + std::to_string(p.at) + " on '" + p.module + "'";
        // The returned view is discarded. The call only refuses a module that is missing or has no
        // drawn view.
        viewOf(b, p.module, context);
        // Editor events due at the end are delivered after the last block, before the last paint.
        const std::int64_t at = p.at + b.graph.preRoll;
        // The test is > rather than >=: an event exactly at the run's end is still delivered.
        if (at > b.graph.length)
            b.graph.checks.warnings.push_back(context + " comes after the end of the run (" +
                                              std::to_string(b.graph.length - b.graph.preRoll) +
                                              " samples) and never takes effect");
        b.graph.editorEvents.push_back(
            {at, b.byName().at(p.module), p.kind, 0, {}, p.flags, {p.x, p.y}});
    }
    // The sort is stable, so events at the same time keep their insertion order. Editor pin events
    // pushed by queueEvents therefore stay ahead of pointer events at that time.
    std::stable_sort(
        b.graph.editorEvents.begin(), b.graph.editorEvents.end(),
        [](const Graph::EditorEvent& x, const Graph::EditorEvent& y) { return x.time < y.time; });
}

} // namespace host::graph_building
