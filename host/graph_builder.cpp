// Building the graph, one step per part of the patch, in the order the steps depend on each other:
// here the inputs and the channel runs, and in graph_builder_*.cpp the steps of each job.
#include "host/graph_builder.h"

#include <algorithm>
#include <optional>
#include <set>

#include "host/audio_files.h"
#include "host/graph_builder_steps.h"
#include "host/output_files.h"
#include "host/run_checks.h"
#include "host/run_length.h"
#include "host/run_limits.h"
#include "host/signals.h"

namespace host {
namespace graph_building {
namespace {

// "input 'a' (a.wav) is at 44100 Hz".
std::string inputLabel(const InputSpec& in, double rate) {
    return "input '" + in.name + "' (" + in.file.string() + ") is at " + rateText(rate);
}

std::optional<std::int64_t> lengthSamples(const BuildState& b, const std::optional<TimeValue>& time,
                                          const std::string& what) {
    return time ? std::optional(b.samplesOf(*time, what)) : std::nullopt;
}

// The sample rate defaults to the first input file's, so inputs come first.
void readInputs(BuildState& b, const EngineSettings& settings) {
    // Files are opened (their headers read) here and read a block at a time as the run goes.
    std::vector<std::unique_ptr<AudioFileReader>> files;
    for (const InputSpec& in : b.patch.inputs) {
        try {
            files.push_back(in.file.empty() ? nullptr : std::make_unique<AudioFileReader>(in.file));
        } catch (const AudioFileError& e) {
            throw ProcessingError(b.where + ": input '" + in.name + "' (" + in.file.string() +
                                  "): " + e.what());
        }
    }
    b.graph.sampleRate = settings.sampleRate.value_or(b.patch.sampleRate.value_or(0));
    const std::string rateSource = settings.sampleRate  ? "--sample-rate"
                                   : b.patch.sampleRate ? "the patch's sampleRate"
                                                        : "";
    std::optional<std::size_t> rateInput; // the input whose file sets the rate
    if (b.graph.sampleRate <= 0)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] && files[i]->sampleRate() > 0) {
                b.graph.sampleRate = files[i]->sampleRate();
                rateInput = i;
                break;
            }
    if (b.graph.sampleRate <= 0)
        b.graph.sampleRate = 48000;
    const int blockSize = settings.blockSize.value_or(b.patch.blockSize);
    if (blockSize < 1 || blockSize > kMaxBlockSize)
        throw PatchError(b.where + ": block size must be from 1 to " +
                         std::to_string(kMaxBlockSize));
    b.graph.maxBlock = blockSize;

    std::vector<InputExtent> extents;
    for (std::size_t i = 0; i < b.patch.inputs.size(); ++i) {
        const InputSpec& declared = b.patch.inputs[i];
        Graph::Input input{declared.name, {}, {}, {}};
        const bool file = files[i] != nullptr;
        if (file) {
            // The file's rate is one a run takes: the reader refuses others.
            const double fileRate = files[i]->sampleRate();
            if (!sameRate(fileRate, b.graph.sampleRate))
                throw ProcessingError(
                    b.where + ": " + inputLabel(declared, fileRate) +
                    (rateInput
                         ? " but " + inputLabel(b.patch.inputs[*rateInput], b.graph.sampleRate) +
                               ": resample one of them to the other's rate (kwzhost runs one "
                               "rate "
                               "and resamples nothing)"
                         : " but the run is at " + rateText(b.graph.sampleRate) + " (set by " +
                               rateSource + "): resample the file or change the rate"));
            // Damage the header shows is named now; the rest only the run's reads find.
            const std::string label =
                "input '" + declared.name + "' (" + declared.file.string() + ")";
            if (const auto& damage = files[i]->damage())
                b.graph.checks.warnings.push_back(label + ": " + *damage);
            else
                b.graph.checks.readInputs[i] = label;
            input.source = std::move(files[i]);
        } else {
            try {
                input.source = makeSignal(declared.signal, b.graph.sampleRate, declared.name);
            } catch (const PatchError& e) {
                throw PatchError(b.where + ": " + e.what());
            }
        }
        input.block.assign(input.source->channelCount(),
                           std::vector<float>(static_cast<std::size_t>(blockSize)));
        input.targets.resize(input.source->channelCount());
        // A built-in signal's kind is a text once it is made.
        const std::string source =
            file ? declared.file.string()
                 : "the built-in signal " + declared.signal["signal"].get<std::string>();
        extents.push_back({"input '" + declared.name + "' (" + source + ")", input.frames(), file});
        b.graph.inputs.push_back(std::move(input));
    }
    const std::optional<RunLength> run = chooseRunLength(
        extents, lengthSamples(b, settings.length, "length"),
        lengthSamples(b, b.patch.length, "length"),
        lengthSamples(b, settings.tail ? settings.tail : b.patch.tail, "tail").value_or(0));
    if (!run)
        throw PatchError(b.where + ": the inputs and the tail together exceed " +
                         std::to_string(kMaxLength) + " samples");
    b.graph.length = run->samples;
    b.graph.checks.warnings.insert(b.graph.checks.warnings.end(), run->warnings.begin(),
                                   run->warnings.end());
}

// With per-channel runs every multi-channel input has the same number of channels, and the
// graph is built once for each of them; mono inputs feed every run.
void chooseChannelRuns(BuildState& b, const EngineSettings& settings) {
    std::size_t runs = 1;
    if (settings.perChannel.value_or(b.patch.perChannel))
        for (const Graph::Input& in : b.graph.inputs) {
            const std::size_t count = in.channelCount();
            if (count > 1 && runs > 1 && count != runs)
                throw PatchError(b.where +
                                 ": per-channel runs need every input to have one "
                                 "channel or the same number, but input '" +
                                 in.name + "' has " + std::to_string(count) + " and another " +
                                 std::to_string(runs));
            runs = std::max(runs, count);
        }
    b.graph.channelRuns = runs;
    b.byRun.resize(runs);
}

} // namespace
} // namespace graph_building

void buildGraph(Graph& graph, const Patch& patch, const EngineSettings& settings, bool start) {
    using namespace graph_building;
    BuildState b(graph, patch);
    b.graph.folder = b.patch.folder;
    b.graph.streamOutputs = settings.streamOutputs;
    readInputs(b, settings);
    chooseChannelRuns(b, settings);
    b.forEachRun([&] { createParts(b); });
    declareOutputs(b, settings);
    b.forEachRun([&] { connectWires(b); });
    sizeOutputs(b);
    orderParts(b);
    // Values a pin cannot take are named before what they would make of the latency.
    const std::set<PinRef> wiredValues = b.facts.fedValues;
    b.forEachRun([&] { setPatchValues(b, wiredValues); });
    b.forEachRun([&] { checkEventValues(b); });
    compensateLatency(b, settings);
    queueStart(b);
    b.forEachRun([&] { queueEvents(b); });
    queuePointerEvents(b);
    // Every name the run writes is claimed before the first file is made, so that no file is
    // made under a name the run writes.
    b.forEachRun([&] { claimTaps(b); });
    claimViews(b);
    checkOutputLengths(b);
    if (b.graph.streamOutputs)
        openOutputFiles(b.graph);
    openTaps(b);
    placeViews(b, settings);
    b.graph.settle();
    if (start)
        b.graph.setEditorStartValues();
    prepareRunChecks(b.graph, b.patch, b.facts);
    if (start)
        b.graph.boundary(false);
}

} // namespace host
