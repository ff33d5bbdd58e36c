// The window loops of the framing for each instruction set, written once over a lane type and
// chosen once when the library loads (see path_choice.h).
#pragma once

#include <cstddef>

#include "spectral/arithmetic/path_choice.h"
#include "spectral/arithmetic/vector_lanes.h"

namespace spectral {

// One implementation of applyWindow and addWindowed over count samples. Every path rounds
// exactly as the plain loops do.
struct FramingPath {
    const char* name;
    void (*applyWindow)(const float* samples, const float* window, float* out,
                        std::size_t count) noexcept;
    void (*addWindowed)(const float* samples, const float* weights, float* out,
                        std::size_t count) noexcept;
};

// Four samples at a time, and eight (call only where the processor has AVX2).
extern const FramingPath kBaselineFramingPath;
extern const FramingPath kAvx2FramingPath;

// The paths the processor runs, the baseline first. applyWindow and addWindowed take the last.
const PathChoice<FramingPath>& framingPaths() noexcept;

namespace {

// V::kWidth samples at a time: every lane rounds exactly as the plain loop does, so the tail can
// run plainly without changing a bit.
template <class V>
void applyWindowWith(const float* x, const float* w, float* y, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + V::kWidth <= count; i += V::kWidth)
        (V::load(x + i) * V::load(w + i)).store(y + i);
    for (; i < count; ++i)
        y[i] = x[i] * w[i];
}

template <class V>
void addWindowedWith(const float* x, const float* w, float* y, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + V::kWidth <= count; i += V::kWidth)
        (V::load(y + i) + V::load(x + i) * V::load(w + i)).store(y + i);
    for (; i < count; ++i)
        y[i] += x[i] * w[i];
}

} // namespace
} // namespace spectral
