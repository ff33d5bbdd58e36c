// Running blocks: every part in order with the events due in the block, sent values routed along
// their wires as events at their sample positions, and editor deliveries after the block.
#include <algorithm>
#include <cassert>
#include <iterator>

#include "host/denormals.h"
#include "host/graph.h"

namespace host {

// The rate reaches the audio host as a float, and the graph and index are kept so that calls from
// the parts can be routed back into the graph as coming from this node.
Node::Node(Graph& graph, std::size_t index, double rate, int block)
    : audioHost(*this, static_cast<float>(rate), block), editorHost(*this, graph.folder),
      graph_(graph), index_(index) {}

std::string Node::label() const {
    return "module '" + name + "' (" + type + ")";
}

// A linear search of the registered processing pins; it returns a pointer into processingPins, or
// nullptr when no pin has that id.
const gmpi::PinInfo* Node::processingPin(std::int32_t id) const {
    for (const auto& p : processingPins)
        if (p.id == id)
            return &p;
    return nullptr;
}

const gmpi::PinInfo* Node::editorPin(std::int32_t id) const {
    for (const auto& p : editorPins)
        if (p.id == id)
            return &p;
    return nullptr;
}

// The placed pins go to the audio host before the part is created, because the host is handed to
// the part at creation; the registered pins are read only after finishSetup.
void Node::createProcessing(const std::vector<PlacedPin>& placed, const std::string& item) {
    audioHost.setPlacedPins(placed);
    std::int32_t result = 0;
    auto part = graph_.library.create(type, gmpi::audioPart, audioHost.asUnknown(), result);
    if (!part)
        throw ProcessingError(item + ": creating the processing part failed (" +
                              std::to_string(result) + ")");
    processing = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
    if (!processing)
        throw ProcessingError(item + ": the processing part has no plug-in interface");
    processing->finishSetup();
    processingPins = registeredPins(part.get());
    for (const gmpi::PinInfo& p : processingPins)
        if (p.datatype == gmpi::typeAudio) {
            // Every audio pin, input or output, gets a zeroed buffer of maxBlock samples rather
            // than a block's frames; runParts uses the tail past the frames for held samples, and
            // pointAudioInputs later repoints wired inputs at their sources.
            buffers[p.id].assign(static_cast<std::size_t>(graph_.maxBlock), 0.0f);
            processing->setBuffer(p.id, buffers[p.id].data());
        }
}

// The editor part is created without a host; its host is attached before initialize, and its pins
// are read after it.
void Node::createEditor(const std::string& item) {
    std::int32_t result = 0;
    auto part = graph_.library.create(type, gmpi::guiPart, nullptr, result);
    if (!part)
        throw ProcessingError(item + ": creating the editor part failed (" +
                              std::to_string(result) + ")");
    editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    if (!editor)
        throw ProcessingError(item + ": the editor part has no editor interface");
    editor->attachGuiHost(editorHost.asUnknown());
    editor->initialize();
    editorPins = registeredPins(part.get());
}

// The part's position is relative to the block; a negative one counts as the block's first sample,
// so an event is never placed before blockStart.
void Node::pinValuePosted(std::int32_t pinId, std::int32_t position,
                          std::span<const std::byte> bytes) {
    graph_.route({index_, Side::processing, pinId}, graph_.blockStart + std::max(position, 0),
                 bytes);
}

void Node::streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) {
    const std::int64_t time = graph_.blockStart + std::max(position, 0);
    // The latest reported change is kept even when the state stays the same, so runParts keeps
    // this part awake until that time is reached.
    streamingChangeDue = std::max(streamingChangeDue, time);
    bool& state = outStreaming[pinId];
    if (state == streaming)
        return; // only real transitions travel
    state = streaming;
    const auto wires = graph_.audioWires.find({index_, pinId});
    if (wires == graph_.audioWires.end())
        return;
    // Each audio wire from this pin carries the transition to its target as an event at the same
    // absolute time.
    for (const auto& [node, pin] : wires->second)
        graph_.queue(node, time, streaming ? gmpi::eventStreamingStart : gmpi::eventStreamingStop,
                     pin, {});
}

void Node::guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) {
    // Messages for a node without an editor part are dropped; the rest wait for deliverToEditors
    // after the block.
    if (editor)
        graph_.editorQueue.push_back({index_, true, id, Bytes(bytes.begin(), bytes.end())});
}

void Node::pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) {
    // Editor values reach processing parts at the start of the next block.
    graph_.route({index_, Side::editor, pinId}, graph_.nextBlockStart, bytes);
}

void Graph::queue(std::size_t node, std::int64_t time, std::int32_t type, std::int32_t pin,
                  Bytes data) {
    // eventOrder rises with every queued event, so runParts can order events with equal times as
    // they were queued; queuing an event always wakes the node.
    Node& n = *nodes[node];
    if (type == gmpi::eventStreamingStart)
        checks.noteStreamingStart({node, pin});
    n.pending.push_back({time, eventOrder++, type, pin, std::move(data)});
    n.asleep = false;
}

// Editor parts wired in a loop answer each other's values inside the delivery: converters that
// write a pin only when its value changes settle within a round or two, and a loop that never
// settles is cut here instead of recursing without end.
constexpr int kMaxEditorNesting = 8;

void Graph::deliverToEditor(std::size_t node, std::int32_t pin, const Bytes& data) {
    Node& n = *nodes[node];
    // The depth is checked before it rises, so deliveries nest at most nine levels deep on one
    // node (depths 0 through 8 enter); a deeper answer is dropped silently.
    if (!n.editor || n.editorDepth > kMaxEditorNesting)
        return;
    ++n.editorDepth;
    // An empty value is passed as a null pointer with size zero.
    n.editor->setPin(pin, 0, static_cast<std::int32_t>(data.size()),
                     data.empty() ? nullptr : data.data());
    n.editor->notifyPin(pin, 0);
    --n.editorDepth;
}

void Graph::route(const PinRef& from, std::int64_t time, std::span<const std::byte> sent) {
    // Taps log each send with its time shifted back by the pre-roll, before wires are looked up,
    // so a pin with no wires is still logged.
    if (auto tap = taps.find(from); tap != taps.end() && tap->second->writeLine != nullptr)
        tap->second->writeLine(*tap->second, time - preRoll, sent);
    checks.noteSend(from, sent.size());
    const auto wires = valueWires.find(from);
    if (wires == valueWires.end())
        return;
    // The sender's storage may change while a synchronous editor delivery answers it.
    const Bytes value(sent.begin(), sent.end());
    // Processing targets get a timed event; editor-to-editor values are delivered at once and may
    // nest through deliverToEditor; processing-to-editor values wait in editorQueue until after
    // the block.
    for (const PinRef& to : wires->second) {
        Bytes data = value;
        if (to.side == Side::processing) {
            checks.noteArrival(to, data.size());
            queue(to.node, time, gmpi::eventPinSet, to.pin, std::move(data));
        } else if (from.side == Side::editor)
            deliverToEditor(to.node, to.pin, data);
        else
            editorQueue.push_back({to.node, false, to.pin, std::move(data)});
    }
}

// Meant to run after the graph is built (readGraphScript calls it last): it wires audio inputs,
// fills each constant's buffer over its whole length, and gives every output one level tracker per
// channel.
void Graph::settle() {
    pointAudioInputs();
    for (auto& node : nodes)
        for (const auto& [pin, value] : node->constants) {
            const auto buffer = node->buffers.find(pin);
            assert(buffer != node->buffers.end());
            std::fill(buffer->second.begin(), buffer->second.end(), value);
        }
    checks.outputLevels.clear();
    for (Output& out : outputs) {
        // When outputs stream to writers their channels are not reset, as collectOutputs then
        // never appends to them.
        if (!streamOutputs)
            out.channels.assign(out.channelCount(), {});
        checks.outputLevels.emplace_back(out.channelCount(), ChannelLevels(out.integerBits));
    }
}

void Graph::place(std::size_t node, gmpi_gui_api::IMpGraphics2& view, float width, float height) {
    view.placeView({0.0f, 0.0f, width, height});
    placements.push_back({node, width, height});
}

// This replaces, for every wired audio input, the buffer createProcessing gave it with the buffer
// of its source.
void Graph::pointAudioInputs() {
    for (auto& node : nodes)
        for (const auto& [pin, source] : node->audioSources)
            node->processing->setBuffer(pin, const_cast<float*>(source));
}

void Graph::setEditorStartValues() {
    for (const EditorDelivery& d : editorStartValues)
        deliverToEditor(d.node, d.id, d.data);
}

void Graph::start() {
    // Start values reach the editors before the first boundary, which delivers editor events due
    // by then and paints, but writes no snapshots.
    setEditorStartValues();
    boundary(false);
}

void Graph::runToEnd(const std::function<void()>& afterBlock) {
    while (nextBlockStart < length) {
        // The last block is shortened to what remains: a length of 1000 with maxBlock 256 runs
        // blocks of 256, 256, 256 and 232 frames.
        runBlock(static_cast<int>(std::min<std::int64_t>(maxBlock, length - nextBlockStart)));
        if (afterBlock)
            afterBlock();
    }
}

void Graph::runBlock(int frames) {
    // Both block edges are set first; positions posted during the block are offset from
    // blockStart, and editor values sent after it are timed at nextBlockStart.
    blockStart = nextBlockStart;
    nextBlockStart = blockStart + frames;
    {
        // The block runs as on an audio thread; the editor parts that its deliveries and its
        // boundary reach run as on an editor thread, in the processor's mode as it was.
        const DenormalsFlushed flushed;
        streamInputs(frames);
        // Automation writes its held input buffers for this block's frames before any part runs.
        for (AudioAutomation& a : automations)
            a.fill(blockStart, std::span(nodes[a.pin().first]->buffers[a.pin().second])
                                   .first(static_cast<std::size_t>(frames)));
        runParts(frames);
        collectOutputs(frames);
    }
    // Editor deliveries and the boundary run after the flushed scope has ended.
    deliverToEditors();
    boundary(true);
}

void Graph::boundary(bool afterBlock) {
    const std::int64_t now = nextBlockStart;
    // Every editor event due by the next block's start is delivered, in the order of the list.
    while (nextEditorEvent < editorEvents.size() && editorEvents[nextEditorEvent].time <= now)
        deliverEditorEvent(editorEvents[nextEditorEvent++]);
    for (View& v : views) {
        // A request made while the view paints is for the next boundary.
        if (nodes[v.node]->editorHost.takeRepaintRequest())
            v.canvas->paint(*v.graphics.get());
        if (!afterBlock)
            continue;
        // Only snapshots whose time falls inside the block just run, from blockStart up to but not
        // including now, are written.
        for (std::int64_t t : v.snapshots)
            if (t >= blockStart && t < now && writeSnapshot != nullptr)
                writeSnapshot(*this, v, t);
    }
}

void Graph::deliverEditorEvent(const EditorEvent& e) {
    Node& n = *nodes[e.node];
    if (!e.pointer) {
        deliverToEditor(e.node, e.pin, e.data);
        return;
    }
    const auto view = n.editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
    // A pointer event for an editor without a drawn view is ignored.
    if (!view)
        return;
    switch (*e.pointer) {
    case PointerKind::down:
        view->pointerDownAt(e.flags, e.point);
        break;
    case PointerKind::move:
        view->pointerMoveTo(e.flags, e.point);
        break;
    case PointerKind::up:
        view->pointerUpAt(e.flags, e.point);
        break;
    }
}

void Graph::streamInputs(int frames) {
    const std::int64_t end = nextBlockStart;
    for (Input& in : inputs) {
        const std::int64_t total = in.frames();
        in.source->read(in.block, frames);
        // An input streams from its first sample and stops after its last.
        for (const auto& targets : in.targets)
            for (const auto& [node, pin] : targets) {
                // An input with no samples never streams, so its targets get neither event.
                if (total == 0)
                    continue;
                if (blockStart == 0)
                    queue(node, 0, gmpi::eventStreamingStart, pin, {});
                // The stop lands in the block holding the input's end: with 1000 frames and blocks
                // of 256 it is queued at time 1000 in the block from 768; if the input ends in the
                // first block, start and stop are queued in the same block, start first.
                if (total >= blockStart && total < end)
                    queue(node, total, gmpi::eventStreamingStop, pin, {});
            }
    }
}

void Graph::runParts(int frames) {
    const std::int64_t end = nextBlockStart;
    std::vector<gmpi::PinEvent> events;
    std::vector<PendingEvent> now;
    for (std::size_t index : order) {
        Node& n = *nodes[index];
        if (!n.processing)
            continue;
        now.clear();
        // Events due before the block's end move to now in their queued order; later ones stay
        // pending.
        auto split = std::stable_partition(n.pending.begin(), n.pending.end(),
                                           [end](const PendingEvent& e) { return e.time >= end; });
        std::move(split, n.pending.end(), std::back_inserter(now));
        n.pending.erase(split, n.pending.end());
        // A part that reported a streaming change past the end of an earlier block runs until
        // that change is reached: what it writes there is what its outputs are meant to carry.
        if (n.asleep && now.empty() && n.streamingChangeDue < blockStart) {
            // A sleeping part is not called; its audio outputs hold their last sample.
            for (const gmpi::PinInfo& p : n.processingPins)
                if (p.datatype == gmpi::typeAudio && p.direction == gmpi::pinOut) {
                    auto& b = n.buffers[p.id];
                    // The whole buffer takes its last sample, which the previous call left as the
                    // held value.
                    std::fill(b.begin(), b.end(), b[b.size() - 1]);
                }
            continue;
        }
        n.asleep = false;
        std::stable_sort(now.begin(), now.end(), [](const PendingEvent& a, const PendingEvent& b) {
            return a.time != b.time ? a.time < b.time : a.order < b.order;
        });
        events.clear();
        // Events timed before this block, such as ones queued late, are clamped to offset 0.
        for (const PendingEvent& e : now)
            events.push_back(
                {static_cast<std::int32_t>(std::max<std::int64_t>(e.time - blockStart, 0)), e.type,
                 e.pinId, static_cast<std::int32_t>(e.data.size()),
                 e.data.empty() ? nullptr : e.data.data()});
        n.audioHost.setBlockStart(blockStart);
        n.processing->handleBlock(events.data(), static_cast<std::int32_t>(events.size()), frames);
        // Held samples for when the part sleeps: the last one it produced, spread over the buffer's
        // tail.
        for (const gmpi::PinInfo& p : n.processingPins)
            if (p.datatype == gmpi::typeAudio && p.direction == gmpi::pinOut) {
                auto& b = n.buffers[p.id];
                // The tail past the frames takes the last produced sample, so that b[size-1] holds
                // it if the part sleeps next block; a block of zero frames would read before the
                // buffer.
                std::fill(b.begin() + frames, b.end(), b[static_cast<std::size_t>(frames - 1)]);
            }
    }
}

void Graph::collectOutputs(int frames) {
    // The first samples, up to the latency, are dropped.
    const auto skip =
        static_cast<std::size_t>(std::clamp<std::int64_t>(latency - blockStart, 0, frames));
    const auto n = static_cast<std::size_t>(frames) - skip;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        Output& out = outputs[o];
        const std::size_t count = out.channelCount();
        interleaved.resize(n * count);
        for (std::size_t c = 0; c < count; ++c) {
            // A channel without a source is written as silence but still counted in the levels.
            const float* source = out.sources[c] != nullptr ? out.sources[c] + skip : nullptr;
            ChannelLevels& levels = checks.outputLevels[o][c];
            for (std::size_t i = 0; i < n; ++i) {
                const float x = source != nullptr ? source[i] : 0.0f;
                levels.note(x);
                interleaved[i * count + c] = x;
                if (!out.writer)
                    out.channels[c].push_back(x);
            }
        }
        // A writer gets the block interleaved; without one, samples build up per channel in
        // memory.
        if (out.writer)
            out.writer->write(interleaved);
    }
}

// Editor deliveries in the order they were produced.
void Graph::deliverToEditors() {
    std::vector<EditorDelivery> deliveries;
    // The queue is swapped out first, so anything queued while these deliveries run waits for the
    // next block instead of growing the list being walked.
    deliveries.swap(editorQueue);
    for (const EditorDelivery& d : deliveries) {
        Node& n = *nodes[d.node];
        if (!n.editor)
            continue;
        // Messages go to the editor as messages; values go through deliverToEditor with its
        // nesting limit.
        if (d.message)
            n.editor->receiveMessageFromAudio(d.id, static_cast<std::int32_t>(d.data.size()),
                                              d.data.empty() ? nullptr : d.data.data());
        else
            deliverToEditor(d.node, d.id, d.data);
    }
}

Graph::~Graph() {
    // Streams close before their unfinished files go.
    for (auto& [ref, tap] : taps)
        tap->out.close();
    for (auto& out : outputs)
        out.writer.reset();
    // Failures to remove temporary files are collected in ec and ignored, so the destructor does
    // not throw.
    std::error_code ec;
    for (const FileDestination& f : files)
        if (!f.temporary.empty())
            std::filesystem::remove(f.temporary, ec);
}

} // namespace host
