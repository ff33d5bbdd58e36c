// Latency by walking the wires backwards from each output.
#include "host/latency.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/catalogue.h"
#include "host/graph.h"
#include "host/patch.h"
#include "host/start_values.h"

namespace host {
namespace {

constexpr const char* kAnalysis = "KWZ_Audio2FFT";
constexpr const char* kResynthesis = "KWZ_FFT2Audio";

// Frame modules that send their answer to a frame in the event group the frame arrived in, so
// they add no delay: a hold answers every frame with the one it keeps, a re-timer sends its
// source at the times of its clock, a running maximum sends with every frame. Modules that delay,
// record or re-time frames by their own clock are left out: with them on the way the latency is
// not the host's to know.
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
    "KWZ_Hold",
    "KWZ_LevComp",
    "KWZ_Log",
    "KWZ_MPComb",
    "KWZ_MagLogic",
    "KWZ_MagNeg",
    "KWZ_MagSmooth",
    "KWZ_Max2Env",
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
    "KWZ_Resync",
    "KWZ_SpecXFade",
    "KWZ_StreamSwitch2In",
    "KWZ_StreamSwitch2Out",
    "KWZ_Subtract",
    "KWZ_TDMod",
    "KWZ_UnWindow",
    "KWZ_Window",
};

// Frame inputs that steer a module rather than carry the signal it passes on: their frames add
// no delay to the output, whatever delay they have themselves.
const std::map<std::string, std::set<std::string>> kSideChains{
    {"KWZ_IRConv", {"responseIn"}},
    {"KWZ_ProfSub", {"profileIn"}},
    {"KWZ_ProfSub2FRC", {"profileIn"}},
    {"KWZ_Resync", {"sourceIn"}},
};

// Audio modules that filter their audio input without delay (the current sample's own
// contribution is in the sample written for it).
const std::set<std::string> kZeroLatencyAudio{"KWZ_NMZLConvolver", "KWZ_NMZLSpecFilt"};

// Audio modules silent for their first samples whatever reaches them: the zero-latency spectral
// filter designs its response only once its first block of 256 samples is complete.
const std::map<std::string, std::int64_t> kStartUpSilence{{"KWZ_NMZLSpecFilt", 256}};

constexpr const char* kFrameConvolution = "KWZ_IRConv";
// Method 2 of the frame convolution sends, for each frame, the one that arrived K/2 frames
// earlier, K frames of the stream making up N samples: N/2 samples later than the frame itself.
constexpr std::int64_t kStretchMethod = 2;

// Frame lengths of the analysis module's size codes: N = 2^(code + 8); overlaps 2^(code + 1).
constexpr std::int64_t kLargestSizeCode = 6;
constexpr std::int64_t kLargestOverlapCode = 2;

// The whole number a held choice pin gives, when it is one from 0 to largest.
std::optional<std::int64_t> choiceIn(const std::optional<nlohmann::json>& value,
                                     std::int64_t largest) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    const auto code = value->get<std::int64_t>();
    return code >= 0 && code <= largest ? std::optional(code) : std::nullopt;
}

// A frame stream's delay from the inputs and the length of its frames.
struct FrameTiming {
    std::int64_t samples = 0;
    std::int64_t frameLength = 0;
};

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
        if (kZeroLatencyAudio.count(n.type) != 0)
            return ofAudioInput(n, where);
        if (n.type != kResynthesis)
            return unknown(n.label() + " is on the way to " + where +
                           ", and its latency is not known");
        const std::optional<FrameTiming> frames = ofFrameInputs(node, where);
        return frames ? std::optional(frames->samples) : std::nullopt;
    }

    // The latency of a module's one audio input; one held at a number has none.
    std::optional<std::int64_t> ofAudioInput(const Node& n, const std::string& where) {
        if (n.audioSources.empty() && n.constants.empty())
            return unknown(n.label() + " has no audio input");
        if (n.audioSources.empty())
            return 0;
        return ofBuffer(n.audioSources.begin()->second, where);
    }

    // The timing of the frames reaching a module's frame inputs, side chains left out; all
    // must agree.
    std::optional<FrameTiming> ofFrameInputs(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        const auto sideChains = kSideChains.find(n.type);
        std::optional<FrameTiming> found;
        for (const auto& [from, targets] : g_.valueWires)
            for (const PinRef& to : targets) {
                if (to.node != node || to.side != Side::processing || !isBlobOutput(from))
                    continue;
                if (sideChains != kSideChains.end() &&
                    sideChains->second.count(pinName(n, to.pin)) != 0)
                    continue;
                const std::optional<FrameTiming> here = ofFrameOutput(from.node, where);
                if (!here)
                    return std::nullopt;
                if (found && found->samples != here->samples)
                    return unknown(n.label() + " joins frames of different " + "latencies (" +
                                   std::to_string(found->samples) + " and " +
                                   std::to_string(here->samples) + " samples)");
                found = here;
            }
        if (!found)
            return unknown(n.label() + " receives no frames");
        return found;
    }

    std::optional<FrameTiming> ofFrameOutput(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        if (n.type == kAnalysis)
            return ofAnalysis(node, where);
        if (n.type == kFrameConvolution)
            return ofFrameConvolution(node, where);
        if (kFrameSynchronous.count(n.type) != 0)
            return ofFrameInputs(node, where);
        return unknown(n.label() + " is on the way to " + where +
                       ", and the time it keeps frames is not known");
    }

    // An analysis module delays by its frame length, which must stay as the patch sets it.
    std::optional<FrameTiming> ofAnalysis(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        std::string why;
        const std::optional<nlohmann::json> code = heldPinValue(g_, patch_, node, "sizeCode", &why);
        if (!code)
            return unknown(why);
        const std::optional<std::int64_t> sizeCode = choiceIn(code, kLargestSizeCode);
        if (!sizeCode)
            return unknown(n.label() + " has no frame size the host knows");
        const std::int64_t frameLength = std::int64_t{1} << (*sizeCode + 8);
        const std::optional<std::int64_t> upstream = ofAudioInput(n, where);
        if (!upstream)
            return std::nullopt;
        path_ = "frames of N = " + std::to_string(frameLength) + " from " + n.label() +
                " to resynthesis";
        return FrameTiming{*upstream + frameLength, frameLength};
    }

    std::optional<FrameTiming> ofFrameConvolution(std::size_t node, const std::string& where) {
        const Node& n = *g_.nodes[node];
        std::string why;
        const std::optional<nlohmann::json> method =
            heldPinValue(g_, patch_, node, "methodChoice", &why);
        if (!method)
            return unknown(why);
        const std::optional<std::int64_t> choice = choiceIn(method, kStretchMethod);
        if (!choice)
            return unknown(n.label() + " has a method that sends no frame");
        std::optional<FrameTiming> frames = ofFrameInputs(node, where);
        if (frames && *choice == kStretchMethod) {
            frames->samples += frames->frameLength / 2;
            path_ += ", and N/2 = " + std::to_string(frames->frameLength / 2) + " more in " +
                     n.label() + " with method 2";
        }
        return frames;
    }

    bool isBlobOutput(const PinRef& r) const {
        if (r.side != Side::processing)
            return false;
        const gmpi::PinInfo* p = g_.nodes[r.node]->processingPin(r.pin);
        return p != nullptr && p->datatype == gmpi::typeBlob && p->direction == gmpi::pinOut;
    }

    static std::string pinName(const Node& n, std::int32_t id) {
        if (n.processingDescription != nullptr)
            for (const PinDescription& p : n.processingDescription->pins)
                if (p.id == id)
                    return p.name;
        return std::to_string(id);
    }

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

std::int64_t findPreRoll(const Graph& graph, const Patch& patch) {
    std::int64_t longest = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const Node& n = *graph.nodes[i];
        if (n.audioSources.empty())
            continue;
        if (const auto silent = kStartUpSilence.find(n.type); silent != kStartUpSilence.end())
            longest = std::max(longest, silent->second);
        if (n.type != kAnalysis)
            continue;
        const std::optional<std::int64_t> sizeCode =
            choiceIn(heldPinValue(graph, patch, i, "sizeCode"), kLargestSizeCode);
        if (!sizeCode)
            continue;
        const std::int64_t frameLength = std::int64_t{1} << (*sizeCode + 8);
        // Without a known overlap, a whole frame of silence serves every hop.
        const std::optional<std::int64_t> overlapCode =
            choiceIn(heldPinValue(graph, patch, i, "overlapCode"), kLargestOverlapCode);
        const std::int64_t hop = overlapCode ? frameLength >> (*overlapCode + 1) : 0;
        longest = std::max(longest, frameLength - hop);
    }
    return longest;
}

} // namespace host
