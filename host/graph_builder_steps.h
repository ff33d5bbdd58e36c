// The steps the graph builder takes in turn and the state they share, for the builder's own files
// alone (graph_builder.cpp runs the steps; each graph_builder_*.cpp holds one job's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/com_ptr.h"
#include "host/engine_settings.h"
#include "host/graph.h"
#include "host/patch.h"
#include "host/run_check_records.h"
#include "sdk/gmpi/drawing.h"

namespace host::graph_building {

// One graph being built from one patch.
struct BuildState {
    BuildState(Graph& built, const Patch& from)
        : graph(built), patch(from), where(from.file.string()) {}

    // A patch error about an item: "patch.json: context: what".
    PatchError error(const std::string& context, const std::string& what) const {
        return PatchError(where + ": " + context + ": " + what);
    }

    // A time of the patch in samples at the run's rate; a patch error "patch.json: what TIME is
    // more than N samples" past the longest run.
    std::int64_t samplesOf(const TimeValue& time, const std::string& what) const {
        if (const std::optional<std::int64_t> samples = time.samplesAt(graph.sampleRate))
            return *samples;
        throw PatchError(where + ": " + what + " " + time.text() + " is more than " +
                         std::to_string(kMaxLength) + " samples");
    }

    // Runs a step once for each channel run, with run set to it.
    template <typename Step> void forEachRun(Step step) {
        for (run = 0; run < graph.channelRuns; ++run)
            step();
        run = 0;
    }

    // The modules of the channel run being built, by name.
    std::map<std::string, std::size_t>& byName() { return byRun[run]; }
    const std::map<std::string, std::size_t>& byName() const { return byRun[run]; }

    Graph& graph;
    const Patch& patch;
    const std::string where;
    std::vector<std::map<std::string, std::size_t>> byRun; // per channel run: module to node
    std::size_t run = 0;                                   // the channel run being built
    WiringFacts facts;
    // The wire that feeds each output channel: (output, channel) to the wire's description.
    std::map<std::pair<std::string, std::size_t>, std::string> outputWires;
    std::vector<std::set<std::size_t>> after; // the processing parts each part feeds
    struct ClaimedTap {
        PinRef ref;
        std::filesystem::path file;
        std::string what;
    };
    std::vector<ClaimedTap> claimedTaps;
    std::map<PinRef, std::string> tappedPins; // as the patch names them
};

// In graph_builder_modules.cpp: the parts, and the pins a patch names.

void createParts(BuildState& b);
// "module.pin" as the module and the pin; the pin is empty without a dot.
std::pair<std::string, std::string> splitEndpoint(const std::string& text);
// Resolves "module.pin" to a pin of the processing part, else of the editor part. A context
// that already names the module and the pin ("module 'M' pin 'P'") is not told them again.
PinRef resolvePin(const BuildState& b, const std::string& text, const std::string& context,
                  bool contextNamesPin = false);
gmpi::PinInfo pinInfo(const BuildState& b, const PinRef& r);
// Refuses a value the catalogue says the pin does not take.
void checkValue(const BuildState& b, const PinRef& r, const nlohmann::json& value,
                const std::string& context);
// " (name)" after a pin given by its number, so that a message names it both ways.
std::string alsoByName(const BuildState& b, const PinRef& r, const std::string& pinText);
// The same for a wire's or tap's end: " ('module.3' is name)".
std::string endAlsoByName(const BuildState& b, const PinRef& r, const std::string& endText);

// In graph_builder_wires.cpp: the wires, the channels they feed and the order the parts run in.

void connectWires(BuildState& b);
void sizeOutputs(BuildState& b);
// Topological order of the processing parts; a cycle is a patch error.
void orderParts(BuildState& b);

// In graph_builder_values.cpp: pin values, events, the graph start and pointer events.

// Pin values of the patch; a later value for the same pin (a --set after the patch's own)
// stands. wiredValues: the inputs with wires.
void setPatchValues(BuildState& b, const std::set<PinRef>& wiredValues);
// Every event's pin and value, checked before the latency is worked out.
void checkEventValues(BuildState& b);
// The graph start, with the value at creation of every input that has neither wire nor value.
void queueStart(BuildState& b);
void queueEvents(BuildState& b);
// Pointer events follow the editor pin values in the patch's order; both are delivered by time.
void queuePointerEvents(BuildState& b);

// In graph_builder_outputs.cpp: the outputs, their files and how long they run.

void declareOutputs(BuildState& b, const EngineSettings& settings);
// Every output's length is known before the run: one its container cannot hold is refused
// now rather than after the work.
void checkOutputLengths(const BuildState& b);
// The outputs drop the latency asked for and the pre-roll, and the run goes on that much
// longer.
void compensateLatency(BuildState& b, const EngineSettings& settings);

// In graph_builder_views.cpp: taps and drawn views.

// The drawn view of a module; a patch error when it has none.
ComPtr<gmpi_gui_api::IMpGraphics2> viewOf(const BuildState& b, const std::string& module,
                                          const std::string& context);
// Each run's taps have files of their own, opened once every file of the run is claimed.
void claimTaps(BuildState& b);
void openTaps(BuildState& b);
void claimViews(BuildState& b);
// Drawn views are placed once, at (0, 0): the rendered ones in their patch size, the others in
// the size they accept.
void placeViews(BuildState& b, const EngineSettings& settings);

} // namespace host::graph_building
