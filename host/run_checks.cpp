// Warnings about the wiring, set up once the graph is built, and about what the run produced.
#include "host/run_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "host/catalogue.h"
#include "host/graph.h"
#include "host/latency.h"
#include "host/named_files.h"
#include "host/patch.h"
#include "host/pin_checks.h"
#include "host/printable_text.h"
#include "host/start_values.h"
#include "spectral/arithmetic/frame.h"

namespace host {
namespace {

// Gives null when the node has no processing description; otherwise whatever that description
// finds for the id.
const PinDescription* describedPin(const Node& n, std::int32_t id) {
    return n.processingDescription != nullptr ? n.processingDescription->findPinById(id) : nullptr;
}

// Falls back in two steps: the described name first, then the generated name for modules with
// dynamic pins, and finally the bare id as text, so pin 3 of an undescribed module reads "3".
std::string pinName(const Node& n, std::int32_t id) {
    if (const PinDescription* p = describedPin(n, id))
        return p->name;
    if (n.processingDescription != nullptr && n.processingDescription->dynamicPins)
        return dynamicPinName(id);
    return std::to_string(id);
}

// The blob inputs that carry frames: those named frame..., and every input of frame summing.
bool isFrameInput(const Node& n, const gmpi::PinInfo& p) {
    // Only blob inputs can carry frames. A module with dynamic pins counts every blob input. Any
    // other module needs a pin name that starts with "frame".
    if (p.direction != gmpi::pinIn || p.datatype != gmpi::typeBlob)
        return false;
    if (n.processingDescription != nullptr && n.processingDescription->dynamicPins)
        return true;
    // rfind from position 0 is a prefix test: "frameA" passes, "inframe" does not.
    return pinName(n, p.id).rfind("frame", 0) == 0;
}

std::string channelList(const std::vector<std::size_t>& channels) {
    // Joins channel numbers with commas, so {1, 3} gives "1, 3".
    std::string list;
    for (std::size_t c : channels)
        list += (list.empty() ? "" : ", ") + std::to_string(c);
    return list;
}

std::string channelLabel(const Graph::Output& out, std::size_t channel) {
    // The channel number is added only for outputs with more than one channel, so a mono output
    // reads just "output 'main'".
    return "output '" + out.name + "'" +
           (out.channelCount() > 1 ? " channel " + std::to_string(channel) : "");
}

// A channel's peak in dBFS, one decimal with its sign.
std::string peakText(const ChannelLevels& levels) {
    char peak[32];
    // 20·log10 of the linear peak: a peak of 2.0 prints "+6.0". The callers use this only once
    // samples went above 1, so the text is positive there.
    std::snprintf(peak, sizeof peak, "%+.1f", 20.0 * std::log10(static_cast<double>(levels.peak)));
    return peak;
}

std::string frameLengthLabel(std::size_t bytes) {
    // A frame holds bins of 8 bytes, and N/2 + 1 bins make a frame of length N. So N = 2·(bins −
    // 1): 1032 bytes are 129 bins, which is N = 256. A size that is not a multiple of 8, or has
    // fewer than 2 bins, is shown in bytes.
    const std::size_t bins = bytes / 8;
    return bytes % 8 == 0 && bins >= 2 ? "N = " + std::to_string(2 * (bins - 1))
                                       : std::to_string(bytes) + " bytes";
}

void warnAboutInputs(const Graph& g, const WiringFacts& facts, std::vector<std::string>& warnings) {
    // A channel counts as used when usedInputs holds the pair (input index, channel).
    for (std::size_t i = 0; i < g.inputs.size(); ++i) {
        const Graph::Input& in = g.inputs[i];
        std::vector<std::size_t> unused;
        for (std::size_t c = 0; c < in.channelCount(); ++c)
            if (facts.usedInputs.count({i, c}) == 0)
                unused.push_back(c);
        // Nothing to say when every channel has a wire; an input with no channels also ends here.
        if (unused.empty())
            continue;
        // One short line when the whole input is unused. Otherwise the unused channels are listed
        // and the first of them is offered as the wire to add: for a stereo input "in" with
        // channel 1 unused, the text suggests "in.1".
        if (unused.size() == in.channelCount())
            warnings.push_back("input '" + in.name + "' feeds nothing (no wire starts at it)");
        else
            warnings.push_back("input '" + in.name + "' has " + std::to_string(in.channelCount()) +
                               " channels but channel " + channelList(unused) +
                               " feeds nothing: wire \"" + in.name + "." +
                               std::to_string(unused.front()) +
                               "\" as well, or run the graph once per channel with --per-channel");
    }
}

void warnAboutOutputs(const Graph& g, std::vector<std::string>& warnings) {
    for (const Graph::Output& out : g.outputs) {
        // A null source pointer marks a channel with no wire.
        const bool any = std::any_of(out.sources.begin(), out.sources.end(),
                                     [](const float* s) { return s != nullptr; });
        // An output with no wire on any channel gets one line rather than one per channel.
        if (!any) {
            warnings.push_back("output '" + out.name + "' has no wire: it will be silent");
            continue;
        }
        for (std::size_t c = 0; c < out.sources.size(); ++c)
            if (out.sources[c] == nullptr)
                warnings.push_back(channelLabel(out, c) + " has no wire: it will be silent");
    }
}

// Each input pin of the node is checked on its own, and one pin can draw more than one of these
// warnings.
void warnAboutModuleInputs(const Graph& g, std::size_t index, const WiringFacts& facts,
                           std::vector<std::string>& warnings) {
    const Node& n = *g.nodes[index];
    for (const gmpi::PinInfo& p : n.processingPins) {
        if (p.direction != gmpi::pinIn)
            continue;
        const std::string pin = std::string("'").append(pinName(n, p.id)).append("'");
        // An automation that drives this audio pin counts as giving it a value.
        const bool automated =
            std::any_of(g.automations.begin(), g.automations.end(), [&](const AudioAutomation& a) {
                return a.pin() == AudioPin{index, p.id};
            });
        // Silence on an input whose value at creation is silence is what the module means to
        // read there: nothing to warn about.
        const PinDescription* d = describedPin(n, p.id);
        // Only a numeric default of exactly 0 counts. A missing or non-numeric default leaves the
        // warning on.
        const bool silentByDefault =
            d != nullptr && d->defaultValue.is_number() && d->defaultValue.get<double>() == 0.0;
        if (p.datatype == gmpi::typeAudio && facts.fedAudio.count({index, p.id}) == 0 &&
            n.constants.count(p.id) == 0 && !automated && !silentByDefault)
            warnings.push_back(n.label() + ": audio input " + pin +
                               " has no wire and no value; it reads silence");
        // Value inputs are looked up on the processing side, under the same key that
        // WiringFacts.fedValues uses.
        const bool given = facts.fedValues.count({index, Side::processing, p.id}) != 0;
        if (p.datatype == gmpi::typeBlob && !given)
            warnings.push_back(n.label() + ": input " + pin + " has no wire and no value");
        if (d != nullptr && isCurveTextPin(*d) && !given)
            warnings.push_back(n.label() + ": " + pin +
                               " is not set, and an empty text is no curve (see 'kwzhost "
                               "describe " +
                               n.type + "')");
    }
}

// The type names of the analysis and frame-loader modules. The mode values follow the messages
// below: 0 stops, 1 runs, 2 follows the input's streaming.
constexpr const char* kAnalysis = "KWZ_Audio2FFT";
constexpr const char* kFrameLoader = "KWZ_FrameLoader";
constexpr std::int64_t kStopMode = 0;
constexpr std::int64_t kFollowMode = 2;

// An analysis module whose mode the patch holds at 0 sends no frame at all; one that follows its
// input's streaming sends none while the input never streams, which the run shows.
void noteAnalysisMode(Graph& g, const Patch& patch, std::size_t index) {
    const Node& n = *g.nodes[index];
    // Nothing is noted when the patch gives no start value for "mode" or gives one that is not an
    // integer.
    const std::optional<nlohmann::json> mode = startPinValue(g, patch, index, "mode");
    if (!mode || !mode->is_number_integer())
        return;
    const std::vector<nlohmann::json> later = eventValues(g, patch, index, "mode");
    // all_of is true for an empty list, so a mode that starts at 0 with no later events counts as
    // staying stopped. Any event with another value, or a non-integer value, clears it.
    const bool staysStopped = std::all_of(later.begin(), later.end(), [](const auto& v) {
        return v.is_number_integer() && v.template get<std::int64_t>() == kStopMode;
    });
    // Stored in silentBecause, which silenceCause reads first after the run.
    if (mode->get<std::int64_t>() == kStopMode && staysStopped)
        g.checks.silentBecause[index] =
            "its mode is 0 (stop) from the start: set \"mode\": 1 (run), or 2 to follow the "
            "input's streaming";
    const PinDescription* audioIn =
        n.processingDescription ? n.processingDescription->findPin("audioIn") : nullptr;
    // Follow mode is noted only when no event changes the mode later and the module has an
    // "audioIn" pin. The run then fills RunChecks.streamed, and silenceCause compares against it.
    if (mode->get<std::int64_t>() == kFollowMode && later.empty() && audioIn != nullptr)
        g.checks.followsStreaming[index] = {index, audioIn->id};
}

// The frame file a frame loader is given and told to load, when it cannot be loaded: the reason.
// Found from the file's status alone, as the loader itself refuses anything but a regular file:
// opening a pipe to look at it would wait for a writer.
std::optional<std::string> frameFileProblem(const std::filesystem::path& file) {
    // The checks go from the file's kind to its permissions to its size. Each returns the first
    // reason it finds.
    const NamedFile named = namedFile(file);
    if (named.type == std::filesystem::file_type::not_found)
        return "no such file";
    // A type of none means the status itself could not be read, so its error is the reason.
    if (named.type == std::filesystem::file_type::none)
        return named.error.message();
    if (named.type == std::filesystem::file_type::directory)
        return "it is a folder";
    if (named.type != std::filesystem::file_type::regular)
        return "it is " + kindOfFile(named.type) + ", not a regular file";
    // Readability is checked with the process's own permissions; errno holds the cause.
    if (::access(file.c_str(), R_OK) != 0)
        return std::string(std::strerror(errno));
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
    if (ec)
        return ec.message();
    // The upper bound is tested first, so the cast to int64 only sees sizes up to kMaxFrameBytes.
    if (bytes > spectral::kMaxFrameBytes ||
        !spectral::isValidFrameSize(static_cast<std::int64_t>(bytes)))
        return "its " + std::to_string(bytes) +
               " bytes are no frame (1032 to 65544 bytes: N/2 + 1 bins of 8 bytes, N a power "
               "of two from 256 to 16384)";
    return std::nullopt;
}

// A frame loader reads its file when its load pin turns true; a file it cannot read leaves it
// silent without a word, so the host looks at the file first.
void warnAboutFrameFiles(const Graph& g, const Patch& patch, std::vector<std::string>& warnings) {
    // Walks the patch's module specs, not the graph's nodes, because the pin values are read as
    // the patch writes them.
    for (const ModuleSpec& m : patch.modules) {
        if (m.type != kFrameLoader)
            continue;
        // A pin may be named bare or with the "gui." prefix.
        auto isPin = [&](const std::string& text, const std::string& pin) {
            return text == pin || text == "gui." + pin;
        };
        std::optional<std::string> path;
        bool load = false;
        for (const auto& [pin, value] : m.pins) {
            // When both filePathA and filePathB hold strings, the one met last in m.pins wins.
            if ((isPin(pin, "filePathA") || isPin(pin, "filePathB")) && value.is_string())
                path = value.get<std::string>();
            load = load || (isPin(pin, "load") && value == true);
        }
        // Any event that sets load to true counts, whenever it falls in the run.
        for (const EventSpec& e : patch.events)
            load = load || ((e.pin == m.name + ".load" || e.pin == m.name + ".gui.load") &&
                            e.value == true);
        // No warning without a non-empty path and some order to load.
        if (!path || path->empty() || !load)
            continue;
        // Named as the host's file-name service resolves it: against the patch's folder.
        const std::filesystem::path file = normalName(g.folder / *path);
        if (const std::optional<std::string> problem = frameFileProblem(file))
            warnings.push_back("module '" + m.name + "' (" + m.type + ") cannot load '" + *path +
                               "' (" + file.string() + "): " + *problem + "; it sends no frame");
    }
}

} // namespace

void prepareRunChecks(Graph& g, const Patch& patch, const WiringFacts& facts) {
    // Warnings come out in the order they are pushed here: inputs, outputs, modules in node order,
    // and frame files last.
    RunChecks& checks = g.checks;
    std::vector<std::string>& warnings = checks.warnings;
    warnAboutInputs(g, facts, warnings);
    warnAboutOutputs(g, warnings);
    // Values the patch sets arrive before the first block; those on wires are watched.
    std::set<PinRef> wired;
    // Every value-wire target, used below to tell wired blob inputs from unwired ones.
    for (const auto& [from, targets] : g.valueWires)
        wired.insert(targets.begin(), targets.end());
    // Modules whose spec sets no pin at all, matched to nodes by name.
    std::set<std::string> unset;
    for (const ModuleSpec& m : patch.modules)
        if (m.pins.empty())
            unset.insert(m.name);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const Node& n = *g.nodes[i];
        // Nodes without a processing part are skipped: they neither feed nor receive anything
        // checked here.
        if (!n.processing)
            continue;
        if (unset.count(n.name) != 0)
            checks.nodesAtDefaults.insert(i);
        if (n.type == kAnalysis)
            noteAnalysisMode(g, patch, i);
        // A module with an editor part shows what it makes there.
        if (facts.feeding.count(i) == 0 && !n.editor)
            warnings.push_back(n.label() + " feeds nothing (no wire or tap starts at its outputs)");
        warnAboutModuleInputs(g, i, facts, warnings);
        std::vector<PinRef> frameInputs;
        for (const gmpi::PinInfo& p : n.processingPins)
            if (isFrameInput(n, p))
                frameInputs.push_back({i, Side::processing, p.id});
        // operator[] creates an empty size set. noteArrival records sizes only for pins that
        // already have an entry, so only modules with two or more frame inputs are watched.
        if (frameInputs.size() >= 2)
            for (const PinRef& r : frameInputs)
                checks.frameSizes[r];
        // Only wired blob inputs go into blobInputs. That is the set noteArrival fills
        // blobsArrived from.
        for (const gmpi::PinInfo& p : n.processingPins)
            if (p.direction == gmpi::pinIn && p.datatype == gmpi::typeBlob &&
                wired.count({i, Side::processing, p.id}) != 0)
                checks.blobInputs.insert({i, Side::processing, p.id});
        for (const gmpi::PinInfo& p : n.processingPins) {
            const PinRef out{i, Side::processing, p.id};
            // A count of 0 is stored for each blob output with a wire or a tap. noteSend only
            // counts pins already present, so unused outputs never draw a "sent no frame" warning.
            if (p.direction == gmpi::pinOut && p.datatype == gmpi::typeBlob &&
                (g.valueWires.count(out) != 0 || g.taps.count(out) != 0))
                checks.framesSent[out] = 0;
        }
    }
    warnAboutFrameFiles(g, patch, warnings);
}

namespace {

// Each line once, in order, kept printable.
std::vector<std::string> printableOnce(const std::vector<std::string>& lines) {
    // Duplicates are found on the escaped form, keeping the first one in its place.
    std::vector<std::string> once;
    for (const std::string& line : lines)
        if (std::string shown = printableText(line);
            std::find(once.begin(), once.end(), shown) == once.end())
            once.push_back(std::move(shown));
    return once;
}

// What the host can see of why a module sent no frame, as "; because" text, or "".
std::string silenceCause(const Graph& g, std::size_t node) {
    // Only the first cause found is given. The order is an explicit reason from the patch, then a
    // followed input that never streamed, then wired blob inputs that got nothing, then a module
    // left at its defaults.
    const RunChecks& checks = g.checks;
    if (const auto because = checks.silentBecause.find(node); because != checks.silentBecause.end())
        return "; " + because->second;
    if (const auto follows = checks.followsStreaming.find(node);
        follows != checks.followsStreaming.end() && checks.streamed.count(follows->second) == 0)
        return "; its mode is 2 (follow the input's streaming) and its input never streamed";
    std::string starved;
    // Lists the starved inputs quoted and comma-separated, for example "'frameA', 'frameB'".
    for (const PinRef& r : checks.blobInputs)
        if (r.node == node && checks.blobsArrived.count(r) == 0)
            starved.append(starved.empty() ? "'" : ", '")
                .append(pinName(*g.nodes[node], r.pin))
                .append("'");
    if (!starved.empty())
        return "; nothing reached " + starved;
    if (checks.nodesAtDefaults.count(node) != 0)
        return "; the patch leaves all its pins at their defaults (see 'kwzhost describe " +
               g.nodes[node]->type + "')";
    return "";
}

} // namespace

std::vector<std::string> collectWarnings(const Graph& g) {
    const RunChecks& checks = g.checks;
    // The warnings found while building go first, and the run's own findings follow.
    std::vector<std::string> found = checks.warnings;
    // An input whose index is out of range, or which has no source, is skipped.
    for (const auto& [input, label] : checks.readInputs)
        if (input < g.inputs.size() && g.inputs[input].source)
            if (const std::optional<std::string> shortRead = g.inputs[input].source->shortRead())
                found.push_back(label + ": " + *shortRead);
    // The level, frame and send checks depend on the run. They are left out until at least one
    // block has started.
    if (g.nextBlockStart > 0) {
        // Both bounds are checked, since outputLevels may hold fewer entries than there are
        // outputs.
        for (std::size_t o = 0; o < g.outputs.size() && o < checks.outputLevels.size(); ++o)
            for (std::size_t c = 0; c < checks.outputLevels[o].size(); ++c) {
                const ChannelLevels& l = checks.outputLevels[o][c];
                const std::string label = channelLabel(g.outputs[o], c);
                const Graph::Output& out = g.outputs[o];
                // An unwired channel already has its "no wire" warning from building, so only
                // wired channels are called silent.
                const bool wired = c < out.sources.size() && out.sources[c] != nullptr;
                // Non-finite samples never set sounded. The nonFinite test keeps such a channel
                // from also being called silent.
                if (wired && !l.sounded && l.nonFinite == 0)
                    found.push_back(label + " is silent: every sample is 0");
                // clipped can only grow for integer files, because clipLevel is infinite when
                // integerBits is 0.
                if (l.clipped > 0)
                    found.push_back(label + ": " + std::to_string(l.clipped) +
                                    " samples above 0 dBFS are clipped in the " +
                                    std::to_string(out.integerBits) + "-bit file (peak " +
                                    peakText(l) +
                                    " dBFS): lower the level, or write float samples (--bits "
                                    "32f to .wav or .aiff)");
                if (l.nonFinite > 0)
                    found.push_back(label + ": " + std::to_string(l.nonFinite) +
                                    " samples are not numbers or infinite");
            }
        // Groups the watched frame inputs by node, keeping only pins that received at least one
        // size.
        std::map<std::size_t, std::vector<std::pair<std::int32_t, std::set<std::size_t>>>> byNode;
        for (const auto& [pin, sizes] : checks.frameSizes)
            if (!sizes.empty())
                byNode[pin.node].emplace_back(pin.pin, sizes);
        for (const auto& [node, pins] : byNode) {
            std::set<std::size_t> all;
            std::string seen;
            for (const auto& [pin, sizes] : pins) {
                all.insert(sizes.begin(), sizes.end());
                seen.append(seen.empty() ? "" : ", ")
                    .append(pinName(*g.nodes[node], pin))
                    .append(":");
                for (std::size_t bytes : sizes)
                    seen.append(" ").append(frameLengthLabel(bytes));
            }
            // Warns when the union of sizes holds more than one entry, even if both sizes came in
            // on a single pin. The text reads, for example, "frameA: N = 256, frameB: N = 512".
            if (all.size() > 1)
                found.push_back(g.nodes[node]->label() + " received frames of different sizes (" +
                                seen + "); it skips frames whose sizes differ");
        }
        // A count of 0 on an output watched from the start means nothing was sent in the whole
        // run.
        for (const auto& [pin, count] : checks.framesSent)
            if (count == 0) {
                const Node& n = *g.nodes[pin.node];
                found.push_back(n.label() + " sent no frame on '" + pinName(n, pin.pin) + "'" +
                                silenceCause(g, pin.node));
            }
    }
    return printableOnce(found);
}

std::vector<std::string> collectNotes(const Graph& g) {
    std::vector<std::string> notes;
    const RunChecks& checks = g.checks;
    for (std::size_t o = 0; o < g.outputs.size() && o < checks.outputLevels.size(); ++o)
        for (std::size_t c = 0; c < checks.outputLevels[o].size(); ++c) {
            const ChannelLevels& l = checks.outputLevels[o][c];
            // Only for float files (integerBits 0), where values above full scale are stored
            // unchanged instead of clipped.
            if (l.overFullScale > 0 && l.clipped == 0 && g.outputs[o].integerBits == 0)
                notes.push_back(channelLabel(g.outputs[o], c) + ": " +
                                std::to_string(l.overFullScale) + " samples above 0 dBFS (peak " +
                                peakText(l) + " dBFS), kept as they are in the float file");
        }
    return printableOnce(notes);
}

} // namespace host
