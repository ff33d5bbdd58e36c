// The analyser's frame dump: one frame written as its raw bytes, as a text table of its bins and
// as the WAV file of its time signal, each file whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spectral/arithmetic/frame.h"

namespace display {

using spectral::ComplexBin;

// Which of the three files were written.
struct DumpWritten {
    bool rawFrame = false;
    bool table = false;
    bool wav = false;
};

// What the dump appends to its base path for each file: the raw frame, in the frame file format
// (its extension is the one the tools that read such frames look for), the table and the time
// signal.
inline constexpr std::wstring_view kRawFrameSuffix = L".spec";
inline constexpr std::wstring_view kTableSuffix = L".txt";
inline constexpr std::wstring_view kTimeSignalSuffix = L"_IFFT.wav";

// Writes the raw frame, the table and the time signal to base followed by their suffixes, in that
// order, each whether or not the one before succeeded. The frame must pass
// the frame test (n bins, N = 2n - 2 a transform length); sampleRateHz is the one the view shows.
// Every character of base is kept. Throws nothing.
DumpWritten dumpFrame(std::span<const ComplexBin> frame, float sampleRateHz,
                      const std::wstring& base) noexcept;

// The text table of the bins: header, one line per bin with its level bar, parts, magnitude,
// phase and peak mark, and the end marker.
std::string dumpTable(std::span<const ComplexBin> frame, float sampleRateHz);

// The ten characters of a bin's level bar: one asterisk per tenth of the level position of its
// magnitude, 10 spaces for magnitudes at or below 0 and from level position 1.1 up.
std::string levelBar(float magnitude);

// A mono WAV file of 32-bit float samples with the plain 44-byte header.
std::vector<std::byte> floatWavFile(std::span<const float> samples, std::int32_t sampleRateHz);

// The sample rate as the dump writes it: truncated to whole Hz, held to 0 .. 2^31 - 128.
std::int32_t wholeHz(float sampleRateHz) noexcept;

} // namespace display
