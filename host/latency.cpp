// Latency by walking the wires backwards from each output.
#include "host/latency.h"

#include <set>

#include "host/catalogue.h"
#include "host/graph.h"
#include "host/patch.h"

namespace host {
namespace {

constexpr const char* kAnalysis = "KWZ_Audio2FFT";
constexpr const char* kResynthesis = "KWZ_FFT2Audio";

// Frame modules that send their answer to a frame in the event group the frame arrived in, so
// they add no delay. Modules that hold, delay, record, re-time or average frames over time are
// left out: with them on the way the latency is not the host's to know.
const std::set<std::string> kFrameSynchronous{
    "KWZ_Add",
    "KWZ_Amp",
    "KWZ_CAdd",
    "KWZ_CMul",
    "KWZ_CompCrv",
    "KWZ_Conj",
    "KWZ_DCN",
    "KWZ_Decimator",
    "KWZ_Div",
    "KWZ_EnvExtr",
    "KWZ_EnvMod",
    "KWZ_Exp",
    "KWZ_FreqShift",
    "KWZ_LevComp",
    "KWZ_Log",
    "KWZ_MPComb",
    "KWZ_MagLogic",
    "KWZ_MagNeg",
    "KWZ_MagSmooth",
    "KWZ_MinPhase",
    "KWZ_Mult",
    "KWZ_Norm",
    "KWZ_PhRem",
    "KWZ_PhaseShift",
    "KWZ_PitchShift",
    "KWZ_Pow",
    "KWZ_ProfSub",
    "KWZ_ProfSub2FRC",
    "KWZ_ReSynth",
    "KWZ_Recip",
    "KWZ_SpecXFade",
    "KWZ_StreamSwitch2In",
    "KWZ_StreamSwitch2Out",
    "KWZ_Subtract",
    "KWZ_TDMod",
    "KWZ_UnWindow",
    "KWZ_Window",
};

// Frame lengths of the analysis module's size codes: N = 2^(code + 8).
constexpr int kLargestSizeCode = 6;

class LatencyWalk {
public:
    LatencyWalk(const Graph& g, const Patch& p) : g_(g), patch_(p) {}

    LatencyFinding outputs() {
        std::optional<std::int64_t> found;
        std::string via;
        for (const Graph::Output& out : g_.outputs)
            for (std::size_t c = 0; c < out.sources.size(); ++c) {
                if (out.sources[c] == nullptr)
                    continue;
                const std::string where = "output '" + out.name + "'";
                const std::optional<std::int64_t> here = ofBuffer(out.sources[c], where);
                if (!here)
                    return {std::nullopt, why_};
                if (found && *found != *here)
                    return {std::nullopt, "outputs '" + via + "' and '" + out.name +
                                              "' have different latencies (" +
                                              std::to_string(*found) + " and " +
                                              std::to_string(*here) + " samples)"};
                found = here;
                via = out.name;
            }
        if (!found)
            return {std::nullopt, "no output has a wire"};
        return {found, *found == 0 ? "no module on the way delays" : path_};
    }

private:
    // The latency of whatever writes buffer: a patch input (0) or an audio output of a module.
    std::optional<std::int64_t> ofBuffer(const float* buffer, const std::string& where) {
        for (const Graph::Input& in : g_.inputs)
            for (const auto& block : in.block)
                if (block.data() == buffer)
                    return 0;
        for (std::size_t i = 0; i < g_.nodes.size(); ++i)
            for (const auto& [pin, samples] : g_.nodes[i]->buffers)
                if (samples.data() == buffer)
                    return ofAudioOutput(i, where);
        return unknown("the source of " + where + " is not known");
    }

    std::optional<std::int64_t> ofAudioOutput(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        if (n.type != kResynthesis)
            return unknown(label(n) + " is on the way to " + where +
                           ", and its latency is not known");
        return ofFrameInputs(node, where);
    }

    // The latency of the frames reaching a module's frame inputs; all must agree.
    std::optional<std::int64_t> ofFrameInputs(std::size_t node, const std::string& where) {
        std::optional<std::int64_t> found;
        for (const auto& [from, targets] : g_.valueWires)
            for (const PinRef& to : targets) {
                if (to.node != node || to.side != Side::processing || !isBlobOutput(from))
                    continue;
                const std::optional<std::int64_t> here = ofFrameOutput(from.node, where);
                if (!here)
                    return std::nullopt;
                if (found && *found != *here)
                    return unknown(label(*g_.nodes[node]) + " joins frames of different " +
                                   "latencies (" + std::to_string(*found) + " and " +
                                   std::to_string(*here) + " samples)");
                found = here;
            }
        if (!found)
            return unknown(label(*g_.nodes[node]) + " receives no frames");
        return found;
    }

    std::optional<std::int64_t> ofFrameOutput(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        if (n.type == kAnalysis)
            return ofAnalysis(node, where);
        if (kFrameSynchronous.count(n.type) != 0)
            return ofFrameInputs(node, where);
        return unknown(label(n) + " is on the way to " + where +
                       ", and the time it keeps frames is not known");
    }

    // An analysis module delays by its frame length, which must stay as the patch sets it.
    std::optional<std::int64_t> ofAnalysis(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        const PinDescription* size =
            n.processingDescription ? n.processingDescription->findPin("sizeCode") : nullptr;
        if (size == nullptr)
            return unknown(label(n) + " has no size pin in the catalogue");
        for (const auto& [from, targets] : g_.valueWires)
            for (const PinRef& to : targets)
                if (to.node == node && to.pin == size->id)
                    return unknown(label(n) + " takes its frame size from a wire");
        for (const EventSpec& e : patch_.events)
            if (e.pin == n.name + ".sizeCode" || e.pin == n.name + "." + std::to_string(size->id))
                return unknown(label(n) + " changes its frame size during the run");
        nlohmann::json code = size->defaultValue;
        for (const ModuleSpec& m : patch_.modules)
            if (m.name == n.name)
                for (const auto& [pin, value] : m.pins)
                    if (pin == "sizeCode" || pin == std::to_string(size->id))
                        code = value;
        if (!code.is_number_integer() || code.get<std::int64_t>() < 0 ||
            code.get<std::int64_t>() > kLargestSizeCode)
            return unknown(label(n) + " has no frame size the host knows");
        const std::int64_t frameLength = std::int64_t{1} << (code.get<std::int64_t>() + 8);
        std::optional<std::int64_t> upstream;
        for (const auto& [pin, source] : n.audioSources)
            upstream = ofBuffer(source, where);
        if (!upstream)
            return n.audioSources.empty() ? unknown(label(n) + " has no audio input") : upstream;
        path_ = "frames of N = " + std::to_string(frameLength) + " from " + label(n) +
                " to resynthesis";
        return *upstream + frameLength;
    }

    bool isBlobOutput(const PinRef& r) const {
        if (r.side != Side::processing)
            return false;
        const gmpi::PinInfo* p = g_.nodes[r.node]->processingPin(r.pin);
        return p != nullptr && p->datatype == gmpi::typeBlob && p->direction == gmpi::pinOut;
    }

    static std::string label(const Node& n) { return "module '" + n.name + "' (" + n.type + ")"; }

    std::nullopt_t unknown(std::string why) {
        why_ = std::move(why);
        return std::nullopt;
    }

    const Graph& g_;
    const Patch& patch_;
    std::string why_;
    std::string path_;
};

} // namespace

LatencyFinding findLatency(const Graph& graph, const Patch& patch) {
    return LatencyWalk(graph, patch).outputs();
}

} // namespace host
