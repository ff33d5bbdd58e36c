// Audio as the engine streams it, a block at a time, whatever holds it: a file, a built-in signal
// or samples in memory on the way in, a file or a test host's buffer on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// Audio a run reads a block at a time: a file or a built-in signal.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual std::size_t channelCount() const = 0;
    virtual std::int64_t frames() const = 0;
    // Fills the next count samples of every channel (each span holds at least count); samples
    // past the end are 0. Reads follow each other from the start.
    virtual void read(std::span<std::vector<float>> channels, int count) = 0;
    // Once a read has found the source holding fewer frames than frames() declared (the rest read
    // as silence): the frames declared and the frames read, as a warning says them. Empty while
    // every read was whole.
    virtual std::optional<std::string> shortRead() const { return std::nullopt; }
};

// Where a run writes an output a block at a time.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Appends frames of interleaved samples; throws ProcessingError when they are not taken.
    virtual void write(std::span<const float> interleaved) = 0;
    // Completes the output; throws ProcessingError when that fails.
    virtual void close() = 0;
};

} // namespace host
