// Declaring a patch's outputs and settling how long they run: latency, pre-roll and lengths.
#include "host/graph_builder_steps.h"

#include <optional>
#include <string>

#include "host/audio_files.h"
#include "host/latency.h"
#include "host/output_files.h"
#include "host/run_length.h"
#include "host/run_limits.h"

namespace host::graph_building {

void declareOutputs(BuildState& b, const EngineSettings& settings) {
    for (const auto& [name, path] : b.patch.outputs) {
        const std::string what = b.where + ": output '" + name + "'";
        Graph::Output out;
        out.name = name;
        out.path = path;
        const FileDestination destination =
            claimFile(b.graph, path, FileDestination::Kind::output, what);
        // A name without extension takes the format of the file its link leads to (as
        // /dev/stdout leads to the file standard output goes to).
        out.format = fileFormatFor(path.has_extension() ? path : destination.target,
                                   settings.samples, what, destination.copied);
        out.integerBits = integerSampleBits(out.format);
        b.graph.outputs.push_back(std::move(out));
    }
}

void checkOutputLengths(const BuildState& b) {
    for (const Graph::Output& out : b.graph.outputs)
        requireContainerHolds(out.path, out.format, out.channelCount(), outputFrames(b.graph),
                              b.where + ": output '" + out.name + "'");
}

void compensateLatency(BuildState& b, const EngineSettings& settings) {
    b.graph.latencyFound = findLatency(b.graph, b.patch);
    const std::optional<LatencyRequest> request =
        settings.latency ? settings.latency : b.patch.latency;
    std::int64_t latency = 0;
    if (request && request->automatic && !b.graph.latencyFound.samples)
        throw PatchError(b.where + ": latency \"auto\": the host cannot know this patch's " +
                         "latency (" + b.graph.latencyFound.why + "); give it in samples");
    if (request)
        latency = request->automatic ? *b.graph.latencyFound.samples : request->samples;
    // Without inputs there is nothing for a pre-roll to come before.
    const std::int64_t preRoll =
        settings.preRoll.value_or(b.graph.inputs.empty() ? 0 : findPreRoll(b.graph, b.patch));
    if (b.graph.length > kMaxLength - latency - preRoll)
        throw PatchError(b.where + ": the length, the latency and the pre-roll together " +
                         "exceed " + std::to_string(kMaxLength) + " samples");
    // An empty input never streams, pre-roll or not.
    for (Graph::Input& in : b.graph.inputs)
        if (preRoll > 0 && in.frames() > 0)
            in.source =
                std::make_unique<PreRolledSource>(std::move(in.source), preRoll, b.graph.maxBlock);
    b.graph.preRoll = preRoll;
    b.graph.latency = latency + preRoll;
    b.graph.length += latency + preRoll;
}

} // namespace host::graph_building
