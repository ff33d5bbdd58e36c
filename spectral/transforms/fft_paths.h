// The transforms' implementations for each instruction set, chosen once when the library loads,
// and the per-stage twiddle table their vector kernels read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/path_choice.h"

namespace spectral {

// One complete implementation of the four transforms for lengths that pass isFftLength (other
// lengths are the public functions' business). Every path rounds exactly as the others do.
struct FftPath {
    const char* name;
    void (*realForward)(float* buffer, unsigned n) noexcept;
    void (*realInverse)(float* buffer, unsigned n) noexcept;
    void (*complexInverse)(ComplexBin* buffer, unsigned n) noexcept;
    void (*complexForward)(ComplexBin* buffer, unsigned n) noexcept;
    // allMagnitudesBelow of float_range.h over count values: the range test the saturating
    // transforms make on every buffer before they take the plain transform.
    bool (*allMagnitudesBelow)(const float* values, std::size_t count,
                               std::uint32_t limit) noexcept;
};

// The baseline (SSE2) and the AVX2 path (without FMA, which rounds differently; call only where
// the processor has AVX2).
extern const FftPath kBaselineFftPath;
extern const FftPath kAvx2FftPath;

// The paths the processor runs, the baseline first; the public transforms take the last.
const PathChoice<FftPath>& fftPaths() noexcept;

// quarterTwiddles regrouped so that a vector of consecutive twiddles of one stage is one load:
// the stage that merges runs of half length b (2 <= b <= 8192) reads the entry of index m
// (0 <= m <= b/4), quarterTwiddles[m * 8192 / b], at re[b/2 + m] and im[b/2 + m].
struct StageTwiddles {
    alignas(64) float re[8192];
    alignas(64) float im[8192];
};

// Built from spectralTables() while the library loads.
const StageTwiddles& stageTwiddles() noexcept;

} // namespace spectral
