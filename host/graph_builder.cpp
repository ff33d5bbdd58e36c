// Building the graph, one step per part of the patch, in the order the steps depend on each other.
#include "host/graph_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "host/audio_files.h"
#include "host/output_files.h"
#include "host/patch_values.h"
#include "sdk/gmpi/drawing.h"

namespace host {
namespace {

// The size offered to drawn views; each is placed at (0, 0).
constexpr float kViewWidth = 400.0f;
constexpr float kViewHeight = 300.0f;

std::pair<std::string, std::string> splitEndpoint(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {text, ""};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

class GraphBuilder {
public:
    GraphBuilder(Graph& graph, const Patch& patch)
        : g_(graph), patch_(patch), where_(patch.file.string()) {}

    void build(const EngineSettings& settings) {
        g_.folder = patch_.folder;
        readInputs(settings);
        createParts();
        declareOutputs();
        connectWires();
        orderParts();
        setPinValues();
        queueEvents();
        queuePointerEvents();
        openTaps();
        placeViews(settings);
        for (const auto& [ref, bytes] : editorValues_)
            g_.deliverToEditor(ref.node, ref.pin, bytes);
        g_.boundary(false);
    }

private:
    PatchError error(const std::string& context, const std::string& what) const {
        return PatchError(where_ + ": " + context + ": " + what);
    }

    // The sample rate defaults to the first input file's, so inputs come first.
    void readInputs(const EngineSettings& settings) {
        std::vector<AudioData> loaded;
        for (const InputSpec& in : patch_.inputs) {
            try {
                loaded.push_back(in.file.empty() ? AudioData{} : readAudioFile(in.file));
            } catch (const ProcessingError& e) {
                throw ProcessingError(where_ + ": input '" + in.name + "': " + e.what());
            }
        }
        g_.sampleRate = settings.sampleRate.value_or(patch_.sampleRate.value_or(0));
        if (g_.sampleRate <= 0)
            for (const AudioData& a : loaded)
                if (a.sampleRate > 0) {
                    g_.sampleRate = a.sampleRate;
                    break;
                }
        if (g_.sampleRate <= 0)
            g_.sampleRate = 48000;
        const int blockSize = settings.blockSize.value_or(patch_.blockSize);
        if (blockSize < 1 || blockSize > 65536)
            throw PatchError(where_ + ": block size must be from 1 to 65536");
        g_.maxBlock = blockSize;

        // A run of a set length plays no sample of an input past it.
        const std::optional<std::int64_t> runLength =
            settings.length ? settings.length : patch_.length;
        std::int64_t longest = 0;
        for (std::size_t i = 0; i < patch_.inputs.size(); ++i) {
            const InputSpec& declared = patch_.inputs[i];
            Graph::Input input{declared.name, {}, {}, {}};
            if (!declared.file.empty()) {
                if (!(loaded[i].sampleRate > 0))
                    throw ProcessingError(where_ + ": input '" + declared.name +
                                          "': " + declared.file.string() + " has no sample rate");
                if (std::lround(loaded[i].sampleRate) != std::lround(g_.sampleRate))
                    throw ProcessingError(declared.file.string() + ": sample rate " +
                                          std::to_string(std::lround(loaded[i].sampleRate)) +
                                          " Hz differs from the patch's " +
                                          std::to_string(std::lround(g_.sampleRate)) +
                                          " Hz (resample the file or set the patch's sampleRate)");
                input.channels = std::move(loaded[i].channels);
            } else {
                try {
                    input.channels.push_back(
                        makeSignal(declared.signal, g_.sampleRate, declared.name,
                                   runLength.value_or(std::numeric_limits<std::int64_t>::max())));
                } catch (const PatchError& e) {
                    throw PatchError(where_ + ": " + e.what());
                }
            }
            input.block.assign(input.channels.size(),
                               std::vector<float>(static_cast<std::size_t>(blockSize)));
            input.targets.resize(input.channels.size());
            longest = std::max(longest, input.frames());
            g_.inputs.push_back(std::move(input));
        }
        g_.length = runLength.value_or(longest);
        if (g_.length < 0)
            throw PatchError(where_ + ": length must not be negative");
    }

    void createParts() {
        for (const ModuleSpec& declared : patch_.modules) {
            const std::string item = where_ + ": module '" + declared.name + "'";
            if (byName_.count(declared.name) != 0)
                throw PatchError(item + " is defined twice");
            for (const auto& in : g_.inputs)
                if (in.name == declared.name)
                    throw PatchError(item + " has the name of an input");
            const bool hasProcessing = g_.library.hasPart(declared.type, gmpi::audioPart);
            const bool hasEditor = g_.library.hasPart(declared.type, gmpi::guiPart);
            if (!hasProcessing && !hasEditor)
                throw PatchError(item + ": unknown module type '" + declared.type +
                                 "' (see 'kwzhost list')");
            auto node = std::make_unique<Node>(g_, g_.nodes.size(), g_.sampleRate, g_.maxBlock);
            node->name = declared.name;
            node->type = declared.type;
            node->processingDescription = g_.catalogue.find(declared.type, gmpi::audioPart);
            node->editorDescription = g_.catalogue.find(declared.type, gmpi::guiPart);
            if (hasProcessing)
                createProcessingPart(*node, declared, item);
            if (hasEditor)
                createEditorPart(*node, declared, item);
            byName_[declared.name] = g_.nodes.size();
            g_.nodes.push_back(std::move(node));
        }
    }

    void createProcessingPart(Node& node, const ModuleSpec& declared, const std::string& item) {
        std::vector<PlacedPin> placed;
        const ModuleDescription* d = node.processingDescription;
        if (d != nullptr && d->dynamicPins) {
            placed.push_back({0, gmpi::pinOut, gmpi::typeBlob});
            for (int i = 0; i < declared.inputs; ++i)
                placed.push_back({i + 1, gmpi::pinIn, gmpi::typeBlob});
        } else if (d != nullptr) {
            for (const PinDescription& p : d->pins)
                placed.push_back({p.id, p.direction, p.datatype});
        }
        node.audioHost.setPlacedPins(placed);
        std::int32_t result = 0;
        auto part =
            g_.library.create(declared.type, gmpi::audioPart, node.audioHost.asUnknown(), result);
        if (!part)
            throw ProcessingError(item + ": creating the processing part failed (" +
                                  std::to_string(result) + ")");
        node.processing = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
        if (!node.processing)
            throw ProcessingError(item + ": the processing part has no plug-in interface");
        node.processing->finishSetup();
        node.processingPins = registeredPins(part.get());
        for (const gmpi::PinInfo& p : node.processingPins)
            if (p.datatype == gmpi::typeAudio) {
                node.buffers[p.id].assign(static_cast<std::size_t>(g_.maxBlock), 0.0f);
                node.processing->setBuffer(p.id, node.buffers[p.id].data());
            }
    }

    void createEditorPart(Node& node, const ModuleSpec& declared, const std::string& item) {
        std::int32_t result = 0;
        auto part = g_.library.create(declared.type, gmpi::guiPart, nullptr, result);
        if (!part)
            throw ProcessingError(item + ": creating the editor part failed (" +
                                  std::to_string(result) + ")");
        node.editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
        if (!node.editor)
            throw ProcessingError(item + ": the editor part has no editor interface");
        node.editor->attachGuiHost(node.editorHost.asUnknown());
        node.editor->initialize();
        node.editorPins = registeredPins(part.get());
    }

    // Resolves "module.pin" to a pin of the processing part, else of the editor part.
    PinRef resolvePin(const std::string& text, const std::string& context) const {
        // Named references, not a structured binding: the lookup below captures the pin name, and
        // clang before 16 lets no lambda capture a binding.
        const auto endpoint = splitEndpoint(text);
        const std::string& module = endpoint.first;
        const std::string& pinName = endpoint.second;
        const auto found = byName_.find(module);
        if (found == byName_.end())
            throw error(context, "no module named '" + module + "'");
        const Node& n = *g_.nodes[found->second];
        auto lookup = [&](const ModuleDescription* d,
                          const std::vector<gmpi::PinInfo>& pins) -> std::optional<std::int32_t> {
            if (d != nullptr) {
                if (const PinDescription* p = d->findPin(pinName))
                    return p->id;
                if (d->dynamicPins && pinName.rfind("frameIn", 0) == 0 &&
                    isPinNumber(pinName.substr(7)))
                    return std::stoi(pinName.substr(7));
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
        if (n.processing) {
            if (auto id = lookup(n.processingDescription, n.processingPins);
                id && n.processingPin(*id))
                return {found->second, Side::processing, *id};
        }
        if (n.editor) {
            if (auto id = lookup(n.editorDescription, n.editorPins); id && n.editorPin(*id))
                return {found->second, Side::editor, *id};
        }
        std::string known;
        for (const ModuleDescription* d : {n.processingDescription, n.editorDescription})
            if (d != nullptr)
                for (const auto& p : d->pins)
                    known += (known.empty() ? "" : ", ") + p.name;
        throw error(context, "module '" + module + "' (" + n.type + ") has no pin '" + pinName +
                                 "'" + (known.empty() ? "" : " (pins: " + known + ")"));
    }

    gmpi::PinInfo pinInfo(const PinRef& r) const {
        const Node& n = *g_.nodes[r.node];
        return *(r.side == Side::processing ? n.processingPin(r.pin) : n.editorPin(r.pin));
    }

    Graph::Input* findInput(const std::string& name) {
        for (auto& in : g_.inputs)
            if (in.name == name)
                return &in;
        return nullptr;
    }

    bool isOutput(const std::string& name) const {
        for (const auto& [n, p] : patch_.outputs)
            if (n == name)
                return true;
        return false;
    }

    std::size_t channelOf(const std::string& text, const std::string& context) const {
        if (text.empty())
            return 0;
        if (text.size() > 3 || !isPinNumber(text))
            throw error(context, "channel must be a number");
        return static_cast<std::size_t>(std::stoi(text));
    }

    void declareOutputs() {
        for (const auto& [name, path] : patch_.outputs) {
            requireFolder(path, where_ + ": output '" + name + "'");
            g_.outputs.push_back({name, path, {}, {}});
        }
    }

    const float*& outputChannel(const std::string& name, std::size_t channel) {
        for (auto& out : g_.outputs)
            if (out.name == name) {
                if (out.sources.size() <= channel)
                    out.sources.resize(channel + 1, nullptr);
                return out.sources[channel];
            }
        throw PatchError(where_ + ": no output named '" + name + "'");
    }

    void connectWires() {
        after_.resize(g_.nodes.size());
        for (const auto& [fromText, toText] : patch_.wires) {
            const std::string context = "wire [\"" + fromText + "\", \"" + toText + "\"]";
            if (Graph::Input* in = findInput(splitEndpoint(fromText).first))
                connectInput(*in, fromText, toText, context);
            else
                connectPin(fromText, toText, context);
        }
        for (auto& out : g_.outputs)
            out.channels.assign(std::max<std::size_t>(out.sources.size(), 1), {});
    }

    // A patch input feeds a patch output or audio inputs of processing parts.
    void connectInput(Graph::Input& in, const std::string& fromText, const std::string& toText,
                      const std::string& context) {
        const auto [fromName, fromPin] = splitEndpoint(fromText);
        const auto [toName, toPin] = splitEndpoint(toText);
        const std::size_t channel = channelOf(fromPin, context);
        if (channel >= in.channels.size())
            throw error(context, "input '" + fromName + "' has " +
                                     std::to_string(in.channels.size()) + " channel(s)");
        if (isOutput(toName)) {
            const float*& source = outputChannel(toName, channelOf(toPin, context));
            source = in.block[channel].data();
            return;
        }
        const PinRef to = resolvePin(toText, context);
        if (to.side != Side::processing || pinInfo(to).datatype != gmpi::typeAudio ||
            pinInfo(to).direction != gmpi::pinIn)
            throw error(context, "an input feeds audio inputs only");
        if (!fedAudio_.insert({to.node, to.pin}).second)
            throw error(context, "that audio input already has a wire");
        in.targets[channel].push_back({to.node, to.pin});
        g_.nodes[to.node]->audioSources[to.pin] = in.block[channel].data();
    }

    // A part's pin feeds a patch output or another part's pin.
    void connectPin(const std::string& fromText, const std::string& toText,
                    const std::string& context) {
        const auto [toName, toPin] = splitEndpoint(toText);
        const PinRef from = resolvePin(fromText, context);
        const gmpi::PinInfo fromInfo = pinInfo(from);
        if (isOutput(toName)) {
            if (from.side != Side::processing || fromInfo.datatype != gmpi::typeAudio ||
                fromInfo.direction != gmpi::pinOut)
                throw error(context, "outputs take audio outputs only");
            const float*& source = outputChannel(toName, channelOf(toPin, context));
            source = g_.nodes[from.node]->buffers[from.pin].data();
            return;
        }
        const PinRef to = resolvePin(toText, context);
        const gmpi::PinInfo toInfo = pinInfo(to);
        if (from.side == Side::processing && fromInfo.direction != gmpi::pinOut)
            throw error(context, "'" + fromText + "' is not an output");
        if (to.side == Side::processing && toInfo.direction != gmpi::pinIn)
            throw error(context, "'" + toText + "' is not an input");
        if (fromInfo.datatype != toInfo.datatype)
            throw error(context, "datatypes differ (" + datatypeName(fromInfo.datatype) + " to " +
                                     datatypeName(toInfo.datatype) + ")");
        if (fromInfo.datatype == gmpi::typeAudio) {
            if (from.side != Side::processing || to.side != Side::processing)
                throw error(context, "audio runs between processing parts only");
            if (!fedAudio_.insert({to.node, to.pin}).second)
                throw error(context, "that audio input already has a wire");
            g_.audioWires[{from.node, from.pin}].push_back({to.node, to.pin});
            g_.nodes[to.node]->audioSources[to.pin] = g_.nodes[from.node]->buffers[from.pin].data();
        } else {
            g_.valueWires[from].push_back(to);
            fedValues_.insert(to);
        }
        if (from.side == Side::processing && to.side == Side::processing) {
            if (from.node == to.node)
                throw error(context, "a module cannot feed itself");
            after_[from.node].insert(to.node);
        }
    }

    // Topological order of the processing parts; a cycle is a patch error. Audio inputs read
    // from their source buffers: the parts are pointed at them once the order stands.
    void orderParts() {
        std::vector<int> incoming(g_.nodes.size(), 0);
        for (const auto& targets : after_)
            for (std::size_t t : targets)
                ++incoming[t];
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < g_.nodes.size(); ++i)
            if (incoming[i] == 0)
                ready.push_back(i);
        while (!ready.empty()) {
            const std::size_t n = ready.front();
            ready.erase(ready.begin());
            g_.order.push_back(n);
            for (std::size_t t : after_[n])
                if (--incoming[t] == 0)
                    ready.push_back(t);
        }
        if (g_.order.size() != g_.nodes.size()) {
            std::string cycle;
            for (std::size_t i = 0; i < g_.nodes.size(); ++i)
                if (incoming[i] > 0)
                    cycle += (cycle.empty() ? "" : ", ") + g_.nodes[i]->name;
            throw PatchError(where_ + ": the wires form a cycle through " + cycle);
        }
        for (auto& node : g_.nodes)
            for (const auto& [pin, source] : node->audioSources)
                node->processing->setBuffer(pin, const_cast<float*>(source));
    }

    // Pin values of the patch, then the graph start with the defaults of unconnected inputs. A
    // later value for the same pin (a --set after the patch's own) stands.
    void setPinValues() {
        const std::set<PinRef> wiredValues = fedValues_;
        for (const ModuleSpec& declared : patch_.modules) {
            Node& n = *g_.nodes[byName_[declared.name]];
            for (const auto& [pinName, value] : declared.pins) {
                const std::string context = "module '" + declared.name + "' pin '" + pinName + "'";
                const PinRef ref = resolvePin(declared.name + "." + pinName, context);
                const gmpi::PinInfo info = pinInfo(ref);
                if (info.direction != gmpi::pinIn && ref.side == Side::processing)
                    throw error(context, "only inputs can be set");
                if (info.datatype == gmpi::typeAudio) {
                    if (!value.is_number() || !(std::fabs(value.get<double>()) <= 3.4e38))
                        throw error(context, "an audio input takes a number (a constant)");
                    if (n.audioSources.count(ref.pin) != 0)
                        throw error(context, "the input already has a wire");
                    n.constants[ref.pin] = value.get<float>();
                    continue;
                }
                const Bytes bytes =
                    patchValueToBytes(value, info.datatype, g_.folder, where_ + ": " + context);
                if (ref.side == Side::processing && wiredValues.count(ref) != 0)
                    throw error(context, "the input already has a wire");
                if (ref.side == Side::editor) {
                    editorValues_.emplace_back(ref, bytes);
                } else {
                    fedValues_.insert(ref);
                    g_.queue(ref.node, 0, gmpi::eventPinSet, ref.pin, bytes);
                }
            }
        }
        for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
            Node& n = *g_.nodes[i];
            if (!n.processing)
                continue;
            g_.queue(i, 0, gmpi::eventGraphStart, -1, {});
            if (n.processingDescription == nullptr)
                continue;
            for (const PinDescription& p : n.processingDescription->pins) {
                if (p.direction != gmpi::pinIn || p.datatype == gmpi::typeAudio ||
                    p.defaultValue.is_null() ||
                    fedValues_.count({i, Side::processing, p.id}) != 0 ||
                    n.processingPin(p.id) == nullptr)
                    continue;
                g_.queue(i, 0, gmpi::eventPinSet, p.id,
                         patchValueToBytes(p.defaultValue, p.datatype, g_.folder,
                                           "catalogue " + n.type + "." + p.name));
            }
        }
        for (auto& node : g_.nodes)
            for (const auto& [pin, v] : node->constants)
                std::fill(node->buffers[pin].begin(), node->buffers[pin].end(), v);
    }

    void queueEvents() {
        for (const EventSpec& e : patch_.events) {
            const std::string context = "event at " + std::to_string(e.at) + " on '" + e.pin + "'";
            const PinRef ref = resolvePin(e.pin, context);
            const gmpi::PinInfo info = pinInfo(ref);
            if (info.datatype == gmpi::typeAudio ||
                (ref.side == Side::processing && info.direction != gmpi::pinIn))
                throw error(context, "events set value inputs only");
            Bytes value =
                patchValueToBytes(e.value, info.datatype, g_.folder, where_ + ": " + context);
            if (ref.side == Side::editor)
                g_.editorEvents.push_back(
                    {e.at, ref.node, std::nullopt, ref.pin, std::move(value)});
            else
                g_.queue(ref.node, e.at, gmpi::eventPinSet, ref.pin, std::move(value));
        }
    }

    // Pointer events follow the editor pin values in the patch's order; both are delivered by time.
    void queuePointerEvents() {
        for (const PointerSpec& p : patch_.pointer) {
            const std::string context = "pointer event at " + std::to_string(p.at);
            viewOf(p.module, context);
            g_.editorEvents.push_back(
                {p.at, byName_.at(p.module), p.kind, 0, {}, p.flags, {p.x, p.y}});
        }
        std::stable_sort(g_.editorEvents.begin(), g_.editorEvents.end(),
                         [](const Graph::EditorEvent& a, const Graph::EditorEvent& b) {
                             return a.time < b.time;
                         });
    }

    // The drawn view of a module; a patch error when it has none.
    ComPtr<gmpi_gui_api::IMpGraphics2> viewOf(const std::string& module,
                                              const std::string& context) const {
        const auto found = byName_.find(module);
        if (found == byName_.end())
            throw error(context, "no module named '" + module + "'");
        const Node& n = *g_.nodes[found->second];
        auto view = n.editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
        if (!view)
            throw error(context, "module '" + module + "' (" + n.type + ") has no drawn view");
        return view;
    }

    void openTaps() {
        for (const auto& [pinText, path] : patch_.taps) {
            const PinRef ref = resolvePin(pinText, "tap '" + pinText + "'");
            g_.taps[ref] = openTap(path, pinInfo(ref).datatype, g_.partFiles,
                                   where_ + ": tap '" + pinText + "'");
        }
    }

    // Drawn views are placed once, at (0, 0): the rendered ones in their patch size, the others in
    // the size they accept.
    void placeViews(const EngineSettings& settings) {
        std::set<std::size_t> rendered;
        for (const ViewSpec& declared : patch_.views) {
            const std::string context = "view of '" + declared.module + "'";
            auto view = viewOf(declared.module, context);
            for (std::int64_t t : declared.at)
                if (t >= g_.length)
                    throw error(context, "snapshot time " + std::to_string(t) +
                                             " is not below the length " +
                                             std::to_string(g_.length));
            requireFolder(declared.file, where_ + ": " + context);
            if (!settings.canvasMaker)
                throw ProcessingError(where_ + ": " + context + ": this host renders no views");
            const std::size_t node = byName_.at(declared.module);
            Graph::View placed{node, view, declared.file, declared.at,
                               settings.canvasMaker(declared.width, declared.height)};
            g_.nodes[node]->editorHost.setDrawFactory(placed.canvas->factory());
            view->placeView({0.0f, 0.0f, static_cast<float>(declared.width),
                             static_cast<float>(declared.height)});
            g_.views.push_back(std::move(placed));
            rendered.insert(node);
        }
        for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
            const auto& node = g_.nodes[i];
            if (!node->editor || rendered.count(i) != 0)
                continue;
            if (auto view =
                    node->editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2)) {
                gmpi_gui_api::Size size{kViewWidth, kViewHeight};
                view->proposeSize({kViewWidth, kViewHeight}, &size);
                view->placeView({0.0f, 0.0f, size.width, size.height});
            }
        }
    }

    Graph& g_;
    const Patch& patch_;
    const std::string where_;
    std::map<std::string, std::size_t> byName_;
    std::set<AudioPin> fedAudio_;
    std::set<PinRef> fedValues_;
    std::vector<std::set<std::size_t>> after_;           // the processing parts each part feeds
    std::vector<std::pair<PinRef, Bytes>> editorValues_; // set once the taps and views are in place
};

} // namespace

void buildGraph(Graph& graph, const Patch& patch, const EngineSettings& settings) {
    GraphBuilder(graph, patch).build(settings);
}

} // namespace host
