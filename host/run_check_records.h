// The records of the run checks: each output channel's levels, the wiring facts the graph builder
// gathers and what the engine notes as blocks run; apart from the checks (run_checks.h), which
// read patches, so that the host engine holds them without the host core.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/pin_ref.h"

namespace host {

struct ChannelLevels {
    // Samples of an integer file clip where they lie beyond full scale by more than half a step
    // (1 + 2^-bits, in floats 1 for 24 bits); a float file holds every finite value.
    static float clipLevel(int integerBits) {
        return integerBits > 0 ? 1.0f + std::ldexp(1.0f, -integerBits)
                               : std::numeric_limits<float>::infinity();
    }

    explicit ChannelLevels(int integerBits = 0) : clipAbove(clipLevel(integerBits)) {}

    float clipAbove;
    float peak = 0.0f;
    std::int64_t overFullScale = 0; // samples beyond +-1
    std::int64_t clipped = 0;       // samples beyond clipAbove
    std::int64_t nonFinite = 0;
    bool sounded = false; // a sample other than 0

    void note(float x) {
        if (!std::isfinite(x)) {
            ++nonFinite;
            return;
        }
        const float a = std::fabs(x);
        sounded = sounded || a > 0.0f;
        peak = std::max(peak, a);
        overFullScale += a > 1.0f ? 1 : 0;
        clipped += a > clipAbove ? 1 : 0;
    }
};

// What the graph builder learnt about the wiring, for the warnings about unused parts.
struct WiringFacts {
    std::set<AudioPin> fedAudio;                              // audio inputs with a wire
    std::set<PinRef> fedValues;                               // value inputs wired or set
    std::set<std::size_t> feeding;                            // nodes whose outputs lead somewhere
    std::set<std::pair<std::size_t, std::size_t>> usedInputs; // (input, channel) with a wire
};

struct RunChecks {
    std::vector<std::string> warnings; // found while building
    // Frame inputs of modules that take two or more frames: the frame byte sizes received.
    std::map<PinRef, std::set<std::size_t>> frameSizes;
    // Frame outputs that lead somewhere: frames sent (empty values do not count).
    std::map<PinRef, std::int64_t> framesSent;
    std::set<std::size_t> nodesAtDefaults; // modules whose patch sets no pin
    // Why a module's frame output stays empty, where the patch alone says so.
    std::map<std::size_t, std::string> silentBecause;
    // Analysis modules that follow their input's streaming: the input they follow.
    std::map<std::size_t, AudioPin> followsStreaming;
    std::set<AudioPin> streamed;   // audio inputs that were told their input streams
    std::set<PinRef> blobInputs;   // blob inputs with a wire
    std::set<PinRef> blobsArrived; // those of them that received a value
    std::vector<std::vector<ChannelLevels>> outputLevels; // per output, per channel
    // Input files whose damage, if any, only reading finds: by input, "input 'in' (in.flac)".
    std::map<std::size_t, std::string> readInputs;

    void noteSend(const PinRef& from, std::size_t bytes) {
        if (bytes == 0)
            return;
        if (auto it = framesSent.find(from); it != framesSent.end())
            ++it->second;
    }
    void noteStreamingStart(const AudioPin& to) { streamed.insert(to); }
    void noteArrival(const PinRef& to, std::size_t bytes) {
        if (bytes == 0)
            return;
        if (blobInputs.count(to) != 0)
            blobsArrived.insert(to);
        if (auto it = frameSizes.find(to); it != frameSizes.end() && it->second.size() < 8)
            it->second.insert(bytes);
    }
};

} // namespace host
