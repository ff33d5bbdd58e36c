// What a run sets over its patch and how it runs: the settings the engine builds a graph with, kept
// apart from the engine so that the graph builder and the run options name them without it.
#pragma once

#include <cstdint>
#include <optional>

#include "host/audio_files.h"
#include "host/patch.h"
#include "host/view_canvas.h"

namespace host {

struct EngineSettings {
    std::optional<double> sampleRate; // overrides the patch
    std::optional<int> blockSize;     // overrides the patch
    std::optional<TimeValue> length;  // overrides the patch
    std::optional<TimeValue> tail;    // overrides the patch
    // Outputs are written to their files as the blocks come, in memory that does not grow with
    // the length; output() is then empty. Else they are kept until writeOutputs().
    bool streamOutputs = false;
    std::optional<SampleFormat> samples;   // of the output files; else each format's own
    std::optional<LatencyRequest> latency; // overrides the patch
    std::optional<bool> perChannel;        // overrides the patch
    CanvasMaker canvasMaker;               // the screens of the views the patch renders
    // Samples of silence run before the inputs and dropped from the outputs; else what the
    // analysis modules need (findPreRoll).
    std::optional<std::int64_t> preRoll;
};

} // namespace host
