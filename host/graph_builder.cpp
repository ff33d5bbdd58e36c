// Building the graph, one step per part of the patch, in the order the steps depend on each other.
#include "host/graph_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "host/audio_files.h"
#include "host/catalogue.h"
#include "host/latency.h"
#include "host/output_files.h"
#include "host/patch_values.h"
#include "host/pin_checks.h"
#include "host/run_checks.h"
#include "host/run_length.h"
#include "host/run_limits.h"
#include "host/signals.h"
#include "host/suggest.h"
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

    void build(const EngineSettings& settings, bool start) {
        g_.folder = patch_.folder;
        g_.streamOutputs = settings.streamOutputs;
        readInputs(settings);
        chooseChannelRuns(settings);
        forEachRun([this] { createParts(); });
        declareOutputs(settings);
        forEachRun([this] { connectWires(); });
        sizeOutputs();
        orderParts();
        // Values a pin cannot take are named before what they would make of the latency.
        const std::set<PinRef> wiredValues = facts_.fedValues;
        forEachRun([&] { setPatchValues(wiredValues); });
        forEachRun([this] { checkEventValues(); });
        compensateLatency(settings);
        queueStart();
        forEachRun([this] { queueEvents(); });
        queuePointerEvents();
        // Every name the run writes is claimed before the first file is made, so that no file is
        // made under a name the run writes.
        forEachRun([this] { claimTaps(); });
        claimViews();
        checkOutputLengths();
        if (g_.streamOutputs)
            openOutputFiles(g_);
        openTaps();
        placeViews(settings);
        g_.settle();
        if (start)
            g_.setEditorStartValues();
        prepareRunChecks(g_, patch_, facts_);
        if (start)
            g_.boundary(false);
    }

private:
    PatchError error(const std::string& context, const std::string& what) const {
        return PatchError(where_ + ": " + context + ": " + what);
    }

    static std::string rateText(double rate) { return std::to_string(std::lround(rate)) + " Hz"; }

    // "input 'a' (a.wav) is at 44100 Hz".
    static std::string inputLabel(const InputSpec& in, double rate) {
        return "input '" + in.name + "' (" + in.file.string() + ") is at " + rateText(rate);
    }

    // The sample rate defaults to the first input file's, so inputs come first.
    void readInputs(const EngineSettings& settings) {
        // Files are opened (their headers read) here and read a block at a time as the run goes.
        std::vector<std::unique_ptr<AudioFileReader>> files;
        for (const InputSpec& in : patch_.inputs) {
            try {
                files.push_back(in.file.empty() ? nullptr
                                                : std::make_unique<AudioFileReader>(in.file));
            } catch (const AudioFileError& e) {
                throw ProcessingError(where_ + ": input '" + in.name + "' (" + in.file.string() +
                                      "): " + e.what());
            }
        }
        g_.sampleRate = settings.sampleRate.value_or(patch_.sampleRate.value_or(0));
        const std::string rateSource = settings.sampleRate ? "--sample-rate"
                                       : patch_.sampleRate ? "the patch's sampleRate"
                                                           : "";
        std::optional<std::size_t> rateInput; // the input whose file sets the rate
        if (g_.sampleRate <= 0)
            for (std::size_t i = 0; i < files.size(); ++i)
                if (files[i] && files[i]->sampleRate() > 0) {
                    g_.sampleRate = files[i]->sampleRate();
                    rateInput = i;
                    break;
                }
        if (g_.sampleRate <= 0)
            g_.sampleRate = 48000;
        const int blockSize = settings.blockSize.value_or(patch_.blockSize);
        if (blockSize < 1 || blockSize > kMaxBlockSize)
            throw PatchError(where_ + ": block size must be from 1 to " +
                             std::to_string(kMaxBlockSize));
        g_.maxBlock = blockSize;

        std::vector<InputExtent> extents;
        for (std::size_t i = 0; i < patch_.inputs.size(); ++i) {
            const InputSpec& declared = patch_.inputs[i];
            Graph::Input input{declared.name, {}, {}, {}};
            const bool file = files[i] != nullptr;
            if (file) {
                const double fileRate = files[i]->sampleRate();
                if (!(fileRate > 0))
                    throw ProcessingError(where_ + ": input '" + declared.name +
                                          "': " + declared.file.string() + " has no sample rate");
                if (std::lround(fileRate) != std::lround(g_.sampleRate))
                    throw ProcessingError(
                        where_ + ": " + inputLabel(declared, fileRate) +
                        (rateInput
                             ? " but " + inputLabel(patch_.inputs[*rateInput], g_.sampleRate) +
                                   ": resample one of them to the other's rate (kwzhost runs one "
                                   "rate "
                                   "and resamples nothing)"
                             : " but the run is at " + rateText(g_.sampleRate) + " (set by " +
                                   rateSource + "): resample the file or change the rate"));
                // Damage the header shows is named now; the rest only the run's reads find.
                const std::string label =
                    "input '" + declared.name + "' (" + declared.file.string() + ")";
                if (const auto& damage = files[i]->damage())
                    g_.checks.warnings.push_back(label + ": " + *damage);
                else
                    g_.checks.readInputs[i] = label;
                input.source = std::move(files[i]);
            } else {
                try {
                    input.source = makeSignal(declared.signal, g_.sampleRate, declared.name);
                } catch (const PatchError& e) {
                    throw PatchError(where_ + ": " + e.what());
                }
            }
            input.block.assign(input.source->channelCount(),
                               std::vector<float>(static_cast<std::size_t>(blockSize)));
            input.targets.resize(input.source->channelCount());
            // A built-in signal's kind is a text once it is made.
            const std::string source =
                file ? declared.file.string()
                     : "the built-in signal " + declared.signal["signal"].get<std::string>();
            extents.push_back(
                {"input '" + declared.name + "' (" + source + ")", input.frames(), file});
            g_.inputs.push_back(std::move(input));
        }
        const std::optional<RunLength> run = chooseRunLength(
            extents, lengthSamples(settings.length, "length"),
            lengthSamples(patch_.length, "length"),
            lengthSamples(settings.tail ? settings.tail : patch_.tail, "tail").value_or(0));
        if (!run)
            throw PatchError(where_ + ": the inputs and the tail together exceed " +
                             std::to_string(kMaxLength) + " samples");
        g_.length = run->samples;
        g_.checks.warnings.insert(g_.checks.warnings.end(), run->warnings.begin(),
                                  run->warnings.end());
    }

    std::optional<std::int64_t> lengthSamples(const std::optional<TimeValue>& time,
                                              const std::string& what) const {
        if (!time)
            return std::nullopt;
        const std::optional<std::int64_t> samples = time->samplesAt(g_.sampleRate);
        if (!samples)
            throw PatchError(where_ + ": " + what + " " + time->text() + " is more than " +
                             std::to_string(kMaxLength) + " samples");
        return samples;
    }

    // With per-channel runs every multi-channel input has the same number of channels, and the
    // graph is built once for each of them; mono inputs feed every run.
    void chooseChannelRuns(const EngineSettings& settings) {
        std::size_t runs = 1;
        if (settings.perChannel.value_or(patch_.perChannel))
            for (const Graph::Input& in : g_.inputs) {
                const std::size_t count = in.channelCount();
                if (count > 1 && runs > 1 && count != runs)
                    throw PatchError(where_ +
                                     ": per-channel runs need every input to have one "
                                     "channel or the same number, but input '" +
                                     in.name + "' has " + std::to_string(count) + " and another " +
                                     std::to_string(runs));
                runs = std::max(runs, count);
            }
        g_.channelRuns = runs;
        byRun_.resize(runs);
    }

    template <typename Step> void forEachRun(Step step) {
        for (run_ = 0; run_ < g_.channelRuns; ++run_)
            step();
        run_ = 0;
    }

    std::map<std::string, std::size_t>& byName() { return byRun_[run_]; }
    const std::map<std::string, std::size_t>& byName() const { return byRun_[run_]; }

    void createParts() {
        for (const ModuleSpec& declared : patch_.modules) {
            const std::string item = where_ + ": module '" + declared.name + "'";
            if (byName().count(declared.name) != 0)
                throw PatchError(item + " is defined twice");
            for (const auto& in : g_.inputs)
                if (in.name == declared.name)
                    throw PatchError(item + " has the name of an input");
            const bool hasProcessing = g_.library.hasPart(declared.type, gmpi::audioPart);
            const bool hasEditor = g_.library.hasPart(declared.type, gmpi::guiPart);
            if (!hasProcessing && !hasEditor) {
                std::vector<std::string> types;
                for (const Registration& r : g_.library.registrations())
                    types.push_back(r.id);
                throw PatchError(item + ": unknown module type '" + declared.type + "'" +
                                 didYouMean(declared.type, types) + " (see 'kwzhost list')");
            }
            auto node = std::make_unique<Node>(g_, g_.nodes.size(), g_.sampleRate, g_.maxBlock);
            node->name = declared.name;
            node->type = declared.type;
            node->channelRun = run_;
            node->processingDescription = g_.catalogue->find(declared.type, gmpi::audioPart);
            node->editorDescription = g_.catalogue->find(declared.type, gmpi::guiPart);
            if (hasProcessing)
                createProcessingPart(*node, declared, item);
            if (hasEditor)
                node->createEditor(item);
            byName()[declared.name] = g_.nodes.size();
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
        node.createProcessing(placed, item);
    }

    // Resolves "module.pin" to a pin of the processing part, else of the editor part. A context
    // that already names the module and the pin ("module 'M' pin 'P'") is not told them again.
    PinRef resolvePin(const std::string& text, const std::string& context,
                      bool contextNamesPin = false) const {
        // Named references, not a structured binding: the lookup below captures the pin name, and
        // clang before 16 lets no lambda capture a binding.
        const auto endpoint = splitEndpoint(text);
        const std::string& module = endpoint.first;
        const std::string& pinName = endpoint.second;
        const auto found = byName().find(module);
        if (found == byName().end())
            throw error(context,
                        "no module named '" + module + "'" + didYouMean(module, endNames()));
        const Node& n = *g_.nodes[found->second];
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
        std::vector<std::string> names;
        for (const ModuleDescription* d : {n.processingDescription, n.editorDescription})
            if (d != nullptr)
                for (const auto& p : d->pins) {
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
        if (contextNamesPin)
            throw error(context, "has no pin of that name" + didYouMean(pinName, names) + pins +
                                     undescribed);
        throw error(context, "module '" + module + "' (" + n.type + ") has no pin '" + pinName +
                                 "'" + didYouMean(pinName, names) +
                                 (known.empty() ? "" : " (pins: " + known + ")") + undescribed);
    }

    // Refuses a value the catalogue says the pin does not take.
    void checkValue(const PinRef& r, const nlohmann::json& value,
                    const std::string& context) const {
        const Node& n = *g_.nodes[r.node];
        const ModuleDescription* d =
            r.side == Side::processing ? n.processingDescription : n.editorDescription;
        if (d == nullptr)
            return;
        for (const PinDescription& p : d->pins)
            if (p.id == r.pin) {
                if (auto problem = valueProblem(p, value))
                    throw error(context, *problem);
                return;
            }
    }

    // What a wire end may name: modules, inputs and outputs.
    std::vector<std::string> endNames() const {
        std::vector<std::string> names;
        for (const auto& [name, index] : byName())
            names.push_back(name);
        for (const auto& in : patch_.inputs)
            names.push_back(in.name);
        for (const auto& [name, path] : patch_.outputs)
            names.push_back(name);
        return names;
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

    // In a per-channel run a wire takes an input or an output as a whole: each run has one of
    // its channels (a mono input's only one).
    std::size_t runChannel(std::size_t channels, const std::string& text,
                           const std::string& context) const {
        if (channelOf(text, context) != 0)
            throw error(context, "in per-channel runs a wire takes an input as a whole: each run "
                                 "gets one of its channels");
        return channels == 1 ? 0 : run_;
    }

    std::size_t outputChannelOf(const std::string& text, const std::string& context) const {
        if (g_.channelRuns == 1)
            return channelOf(text, context);
        if (channelOf(text, context) != 0)
            throw error(context, "in per-channel runs a wire takes an output as a whole: each run "
                                 "writes one of its channels");
        return run_;
    }

    void declareOutputs(const EngineSettings& settings) {
        for (const auto& [name, path] : patch_.outputs) {
            const std::string what = where_ + ": output '" + name + "'";
            Graph::Output out;
            out.name = name;
            out.path = path;
            const FileDestination destination =
                claimFile(g_, path, FileDestination::Kind::output, what);
            // A name without extension takes the format of the file its link leads to (as
            // /dev/stdout leads to the file standard output goes to).
            out.format = fileFormatFor(
                path.has_extension() || destination.copied ? path : destination.target,
                settings.samples, what, destination.copied);
            out.integerBits = integerSampleBits(out.format);
            g_.outputs.push_back(std::move(out));
        }
    }

    // Every output's length is known before the run: one its container cannot hold is refused
    // now rather than after the work.
    void checkOutputLengths() const {
        for (const Graph::Output& out : g_.outputs)
            requireContainerHolds(out.path, out.format, out.channelCount(), outputFrames(g_),
                                  where_ + ": output '" + out.name + "'");
    }

    // Feeds an output's channel from source; a channel takes one wire, as a module input does.
    void feedOutput(const std::string& name, std::size_t channel, const float* source,
                    const std::string& context) {
        for (auto& out : g_.outputs)
            if (out.name == name) {
                const auto [first, fresh] = outputWires_.emplace(std::pair{name, channel}, context);
                if (!fresh)
                    throw error(context, "output '" + name + "'" +
                                             (channel > 0 || out.sources.size() > 1
                                                  ? " channel " + std::to_string(channel)
                                                  : "") +
                                             " already has a wire (" + first->second +
                                             "): an output channel takes one wire");
                if (out.sources.size() <= channel)
                    out.sources.resize(channel + 1, nullptr);
                out.sources[channel] = source;
                return;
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
    }

    void sizeOutputs() {
        for (auto& out : g_.outputs) {
            out.sources.resize(std::max<std::size_t>(out.sources.size(), 1), nullptr);
        }
    }

    // A patch input feeds a patch output or audio inputs of processing parts.
    void connectInput(Graph::Input& in, const std::string& fromText, const std::string& toText,
                      const std::string& context) {
        const auto [fromName, fromPin] = splitEndpoint(fromText);
        const auto [toName, toPin] = splitEndpoint(toText);
        const std::size_t channel = g_.channelRuns > 1
                                        ? runChannel(in.channelCount(), fromPin, context)
                                        : channelOf(fromPin, context);
        if (channel >= in.channelCount())
            throw error(context, "input '" + fromName + "' has " +
                                     std::to_string(in.channelCount()) + " channel(s)");
        facts_.usedInputs.insert({static_cast<std::size_t>(&in - g_.inputs.data()), channel});
        if (isOutput(toName)) {
            feedOutput(toName, outputChannelOf(toPin, context), in.block[channel].data(), context);
            return;
        }
        const PinRef to = resolvePin(toText, context);
        if (to.side != Side::processing || pinInfo(to).datatype != gmpi::typeAudio ||
            pinInfo(to).direction != gmpi::pinIn)
            throw error(context, "an input feeds audio inputs only");
        if (!facts_.fedAudio.insert({to.node, to.pin}).second)
            throw error(context, "that audio input already has a wire");
        in.targets[channel].push_back({to.node, to.pin});
        g_.nodes[to.node]->audioSources[to.pin] = in.block[channel].data();
    }

    // A part's pin feeds a patch output or another part's pin.
    void connectPin(const std::string& fromText, const std::string& toText,
                    const std::string& wireContext) {
        const auto [toName, toPin] = splitEndpoint(toText);
        const PinRef from = resolvePin(fromText, wireContext);
        std::string context = wireContext + endAlsoByName(from, fromText);
        const gmpi::PinInfo fromInfo = pinInfo(from);
        if (isOutput(toName)) {
            if (from.side != Side::processing || fromInfo.datatype != gmpi::typeAudio ||
                fromInfo.direction != gmpi::pinOut)
                throw error(context, "outputs take audio outputs only");
            feedOutput(toName, outputChannelOf(toPin, context),
                       g_.nodes[from.node]->buffers[from.pin].data(), context);
            facts_.feeding.insert(from.node);
            return;
        }
        const PinRef to = resolvePin(toText, context);
        context += endAlsoByName(to, toText);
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
            if (!facts_.fedAudio.insert({to.node, to.pin}).second)
                throw error(context, "that audio input already has a wire");
            g_.audioWires[{from.node, from.pin}].push_back({to.node, to.pin});
            g_.nodes[to.node]->audioSources[to.pin] = g_.nodes[from.node]->buffers[from.pin].data();
        } else {
            g_.valueWires[from].push_back(to);
            facts_.fedValues.insert(to);
        }
        if (from.side == Side::processing)
            facts_.feeding.insert(from.node);
        if (from.side == Side::processing && to.side == Side::processing) {
            if (from.node == to.node)
                throw error(context, "a module cannot feed itself");
            after_[from.node].insert(to.node);
        }
    }

    // Topological order of the processing parts; a cycle is a patch error.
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
    }

    // The outputs drop the latency asked for and the pre-roll, and the run goes on that much
    // longer.
    void compensateLatency(const EngineSettings& settings) {
        g_.latencyFound = findLatency(g_, patch_);
        const std::optional<LatencyRequest> request =
            settings.latency ? settings.latency : patch_.latency;
        std::int64_t latency = 0;
        if (request && request->automatic && !g_.latencyFound.samples)
            throw PatchError(where_ + ": latency \"auto\": the host cannot know this patch's " +
                             "latency (" + g_.latencyFound.why + "); give it in samples");
        if (request)
            latency = request->automatic ? *g_.latencyFound.samples : request->samples;
        // Without inputs there is nothing for a pre-roll to come before.
        const std::int64_t preRoll =
            settings.preRoll.value_or(g_.inputs.empty() ? 0 : findPreRoll(g_, patch_));
        if (g_.length > kMaxLength - latency - preRoll)
            throw PatchError(where_ + ": the length, the latency and the pre-roll together " +
                             "exceed " + std::to_string(kMaxLength) + " samples");
        // An empty input never streams, pre-roll or not.
        for (Graph::Input& in : g_.inputs)
            if (preRoll > 0 && in.frames() > 0)
                in.source =
                    std::make_unique<PreRolledSource>(std::move(in.source), preRoll, g_.maxBlock);
        g_.preRoll = preRoll;
        g_.latency = latency + preRoll;
        g_.length += latency + preRoll;
    }

    // Every event's pin and value, checked before the latency is worked out.
    void checkEventValues() {
        for (const EventSpec& e : patch_.events) {
            std::string context = "event at " + e.at.text() + " on '" + e.pin + "'";
            const PinRef ref = resolvePin(e.pin, context);
            context += alsoByName(ref, splitEndpoint(e.pin).second);
            checkValue(ref, e.value, context);
        }
    }

    // The catalogue's name of a pin given by its number (pinText: "3" or "gui.3").
    std::optional<std::string> nameOfNumber(const PinRef& r, const std::string& pinText) const {
        const std::string number = pinText.rfind("gui.", 0) == 0 ? pinText.substr(4) : pinText;
        if (!isPinNumber(number))
            return std::nullopt;
        const Node& n = *g_.nodes[r.node];
        const ModuleDescription* d =
            r.side == Side::processing ? n.processingDescription : n.editorDescription;
        if (d != nullptr)
            for (const PinDescription& p : d->pins)
                if (p.id == r.pin)
                    return p.name;
        return std::nullopt;
    }

    // " (name)" after a pin given by its number, so that a message names it both ways.
    std::string alsoByName(const PinRef& r, const std::string& pinText) const {
        const std::optional<std::string> name = nameOfNumber(r, pinText);
        return name ? " (" + *name + ")" : "";
    }

    // The same for a wire's or tap's end: " ('module.3' is name)".
    std::string endAlsoByName(const PinRef& r, const std::string& endText) const {
        const std::optional<std::string> name = nameOfNumber(r, splitEndpoint(endText).second);
        return name ? " ('" + endText + "' is " + *name + ")" : "";
    }

    // Pin values of the patch; a later value for the same pin (a --set after the patch's own)
    // stands. wiredValues: the inputs with wires.
    void setPatchValues(const std::set<PinRef>& wiredValues) {
        for (const ModuleSpec& declared : patch_.modules) {
            Node& n = *g_.nodes[byName()[declared.name]];
            for (const auto& [pinName, value] : declared.pins) {
                std::string context = "module '" + declared.name + "' pin '" + pinName + "'";
                const PinRef ref = resolvePin(declared.name + "." + pinName, context, true);
                context += alsoByName(ref, pinName);
                const gmpi::PinInfo info = pinInfo(ref);
                if (info.direction != gmpi::pinIn && ref.side == Side::processing)
                    throw error(context, "only inputs can be set");
                checkValue(ref, value, context);
                if (info.datatype == gmpi::typeAudio) {
                    if (!value.is_number() || !(std::fabs(value.get<double>()) <= 3.4e38))
                        throw error(context, "an audio input takes a number (a constant)");
                    if (n.audioSources.count(ref.pin) != 0)
                        throw error(context, "the input already has a wire");
                    n.constants[ref.pin] = value.get<float>();
                    continue;
                }
                const Bytes bytes = patchValueToBytes(value, info.datatype, g_.folder,
                                                      where_ + ": " + context, blobChecks(context));
                if (ref.side == Side::processing && wiredValues.count(ref) != 0)
                    throw error(context, "the input already has a wire");
                if (ref.side == Side::editor) {
                    g_.editorStartValues.push_back({ref.node, false, ref.pin, bytes});
                } else {
                    facts_.fedValues.insert(ref);
                    g_.queue(ref.node, 0, gmpi::eventPinSet, ref.pin, bytes);
                }
            }
        }
    }

    // Blob files read for a value warn, after the run, about what they hold.
    BlobFileChecks blobChecks(const std::string& context) {
        return {g_.sampleRate, context, &g_.checks.warnings};
    }

    // The graph start, with the value at creation of every input that has neither wire nor value.
    void queueStart() {
        for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
            Node& n = *g_.nodes[i];
            if (!n.processing)
                continue;
            g_.queue(i, 0, gmpi::eventGraphStart, -1, {});
            for (const gmpi::PinInfo& p : n.processingPins) {
                if (p.direction != gmpi::pinIn || p.datatype == gmpi::typeAudio ||
                    facts_.fedValues.count({i, Side::processing, p.id}) != 0)
                    continue;
                if (std::optional<Bytes> value = valueAtCreation(n, p))
                    g_.queue(i, 0, gmpi::eventPinSet, p.id, std::move(*value));
            }
        }
    }

    // The catalogue's default, else an empty blob for a blob input; nothing for a pin whose value
    // at creation the host cannot know.
    std::optional<Bytes> valueAtCreation(const Node& n, const gmpi::PinInfo& pin) const {
        const PinDescription* described = n.processingDescription != nullptr
                                              ? n.processingDescription->findPinById(pin.id)
                                              : nullptr;
        if (described != nullptr && !described->defaultValue.is_null())
            return patchValueToBytes(described->defaultValue, pin.datatype, g_.folder,
                                     "catalogue " + n.type + "." + described->name);
        if (pin.datatype == gmpi::typeBlob)
            return Bytes{};
        return std::nullopt;
    }

    void queueEvents() {
        for (const EventSpec& e : patch_.events) {
            std::string context = "event at " + e.at.text() + " on '" + e.pin + "'";
            const std::int64_t at = samplesOf(e.at, context) + g_.preRoll;
            const PinRef ref = resolvePin(e.pin, context);
            context += alsoByName(ref, splitEndpoint(e.pin).second);
            const gmpi::PinInfo info = pinInfo(ref);
            if (at >= g_.length)
                g_.checks.warnings.push_back(context + " comes at or after the end of the run (" +
                                             std::to_string(g_.length - g_.preRoll) +
                                             " samples) and never takes effect");
            if (ref.side == Side::processing && info.direction != gmpi::pinIn)
                throw error(context, "events set inputs only");
            if (info.datatype == gmpi::typeAudio) {
                automate(ref, at, e, context);
                continue;
            }
            if (e.ramp)
                throw error(context, "only audio inputs ramp");
            Bytes value = patchValueToBytes(e.value, info.datatype, g_.folder,
                                            where_ + ": " + context, blobChecks(context));
            if (ref.side == Side::editor)
                g_.editorEvents.push_back({at, ref.node, std::nullopt, ref.pin, std::move(value)});
            else
                g_.queue(ref.node, at, gmpi::eventPinSet, ref.pin, std::move(value));
        }
        for (const AudioAutomation& a : g_.automations)
            if (a.pin().first < g_.nodes.size() && g_.nodes[a.pin().first]->channelRun == run_)
                for (const auto& [time, streaming] : a.streamingChanges())
                    g_.queue(a.pin().first, time,
                             streaming ? gmpi::eventStreamingStart : gmpi::eventStreamingStop,
                             a.pin().second, {});
    }

    std::int64_t samplesOf(const TimeValue& time, const std::string& context) const {
        const std::optional<std::int64_t> samples = time.samplesAt(g_.sampleRate);
        if (!samples)
            throw error(context,
                        "the time is more than " + std::to_string(kMaxLength) + " samples");
        return *samples;
    }

    // An event on a held audio input steps or ramps its value from that sample on.
    void automate(const PinRef& ref, std::int64_t at, const EventSpec& e,
                  const std::string& context) {
        Node& n = *g_.nodes[ref.node];
        if (n.audioSources.count(ref.pin) != 0)
            throw error(context, "the audio input has a wire; events move held inputs only");
        if (!e.value.is_number() || !(std::fabs(e.value.get<double>()) <= 3.4e38))
            throw error(context, "an audio input takes a number");
        const AudioPin pin{ref.node, ref.pin};
        auto found = std::find_if(g_.automations.begin(), g_.automations.end(),
                                  [&](const AudioAutomation& a) { return a.pin() == pin; });
        if (found == g_.automations.end()) {
            const auto held = n.constants.find(ref.pin);
            g_.automations.emplace_back(pin, held == n.constants.end() ? 0.0f : held->second);
            found = g_.automations.end() - 1;
        }
        found->add({at, e.ramp ? samplesOf(*e.ramp, context) : 0, e.value.get<float>()});
    }

    // Pointer events follow the editor pin values in the patch's order; both are delivered by time.
    void queuePointerEvents() {
        for (const PointerSpec& p : patch_.pointer) {
            const std::string context = "pointer event at " + std::to_string(p.at);
            viewOf(p.module, context);
            g_.editorEvents.push_back(
                {p.at + g_.preRoll, byName().at(p.module), p.kind, 0, {}, p.flags, {p.x, p.y}});
        }
        std::stable_sort(g_.editorEvents.begin(), g_.editorEvents.end(),
                         [](const Graph::EditorEvent& a, const Graph::EditorEvent& b) {
                             return a.time < b.time;
                         });
    }

    // The drawn view of a module; a patch error when it has none.
    ComPtr<gmpi_gui_api::IMpGraphics2> viewOf(const std::string& module,
                                              const std::string& context) const {
        const auto found = byName().find(module);
        if (found == byName().end())
            throw error(context, "no module named '" + module + "'");
        const Node& n = *g_.nodes[found->second];
        auto view = n.editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
        if (!view)
            throw error(context, "module '" + module + "' (" + n.type + ") has no drawn view");
        return view;
    }

    // Each run's taps have files of their own, opened once every file of the run is claimed.
    void claimTaps() {
        for (const auto& [pinText, path] : patch_.taps) {
            const PinRef ref = resolvePin(pinText, "tap '" + pinText + "'");
            if (ref.side == Side::processing)
                facts_.feeding.insert(ref.node);
            const std::string what =
                where_ + ": tap '" + pinText + "'" + endAlsoByName(ref, pinText);
            // A pin has one tap, which writes one file.
            if (const auto [earlier, added] = tappedPins_.emplace(ref, pinText); !added)
                throw PatchError(what + ": the pin is tapped already, as '" + earlier->second +
                                 "'");
            const std::filesystem::path file =
                g_.channelRuns > 1 ? channelRunFile(path, run_) : path;
            claimFile(g_, file, FileDestination::Kind::tap, what);
            claimedTaps_.push_back({ref, file, what});
        }
    }

    void openTaps() {
        for (const ClaimedTap& tap : claimedTaps_)
            g_.taps[tap.ref] = openTap(g_, tap.file, pinInfo(tap.ref).datatype, tap.what);
    }

    void claimViews() {
        for (const ViewSpec& declared : patch_.views) {
            const std::string what = where_ + ": view of '" + declared.module + "'";
            if (declared.at.empty())
                claimFile(g_, declared.file, FileDestination::Kind::image, what);
            for (std::int64_t t : declared.at)
                claimFile(g_, snapshotName(declared.file, t), FileDestination::Kind::image, what);
        }
    }

    // Drawn views are placed once, at (0, 0): the rendered ones in their patch size, the others in
    // the size they accept.
    void placeViews(const EngineSettings& settings) {
        std::set<std::size_t> rendered;
        for (const ViewSpec& declared : patch_.views) {
            const std::string context = "view of '" + declared.module + "'";
            auto view = viewOf(declared.module, context);
            std::vector<std::int64_t> snapshots;
            for (std::int64_t t : declared.at) {
                if (t >= g_.length - g_.preRoll)
                    throw error(context, "snapshot time " + std::to_string(t) +
                                             " is not below the length " +
                                             std::to_string(g_.length - g_.preRoll));
                snapshots.push_back(t + g_.preRoll);
            }
            if (!settings.canvasMaker)
                throw ProcessingError(where_ + ": " + context + ": this host renders no views");
            const std::size_t node = byName().at(declared.module);
            Graph::View placed{node, view, declared.file, snapshots,
                               settings.canvasMaker(declared.width, declared.height)};
            g_.nodes[node]->editorHost.setDrawFactory(placed.canvas->factory());
            g_.writeSnapshot = [](Graph& g, const Graph::View& v, std::int64_t t) {
                writeImage(*v.canvas, snapshotName(v.file, t - g.preRoll), g);
            };
            g_.place(node, *view.get(), static_cast<float>(declared.width),
                     static_cast<float>(declared.height));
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
                g_.place(i, *view.get(), size.width, size.height);
            }
        }
    }

    Graph& g_;
    const Patch& patch_;
    const std::string where_;
    std::vector<std::map<std::string, std::size_t>> byRun_; // per channel run: module to node
    std::size_t run_ = 0;                                   // the channel run being built
    WiringFacts facts_;
    struct ClaimedTap {
        PinRef ref;
        std::filesystem::path file;
        std::string what;
    };
    std::vector<ClaimedTap> claimedTaps_;
    std::map<PinRef, std::string> tappedPins_; // as the patch names them
    // The wire that feeds each output channel: (output, channel) to the wire's description.
    std::map<std::pair<std::string, std::size_t>, std::string> outputWires_;
    std::vector<std::set<std::size_t>> after_; // the processing parts each part feeds
};

} // namespace

void buildGraph(Graph& graph, const Patch& patch, const EngineSettings& settings, bool start) {
    GraphBuilder(graph, patch).build(settings, start);
}

} // namespace host
