// The partitioned convolver's inner loops for each instruction set, written once over an
// eight-lane type and chosen once when the library loads (see path_choice.h).
#pragma once

#include <cstddef>

#include "spectral/arithmetic/path_choice.h"
#include "spectral/arithmetic/vector_lanes.h"

namespace spectral {

// One implementation of dotProduct and multiplyAddSplit (convolution_kernels.h). Every path sums
// in the same order, so every path gives the baseline's results bit for bit.
struct ConvolutionPath {
    const char* name;
    float (*dot)(const float* a, const float* b, std::size_t count) noexcept;
    void (*multiplyAdd)(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                        float* accRe, float* accIm, std::size_t count) noexcept;
};

// Eight lanes as two SSE2 vectors, and as one AVX2 vector (call only where the processor has
// AVX2).
extern const ConvolutionPath kBaselineConvolutionPath;
extern const ConvolutionPath kAvx2ConvolutionPath;

// The paths the processor runs, the baseline first; the public loops take the last.
const PathChoice<ConvolutionPath>& convolutionPaths() noexcept;

namespace {

// V holds eight lanes; the sums' order is the one convolution_kernels.h states.
template <class V> float dotWith(const float* a, const float* b, std::size_t count) noexcept {
    V acc0(0.0f), acc1(0.0f), acc2(0.0f), acc3(0.0f);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        acc0 = acc0 + V::load(a + i) * V::load(b + i);
        acc1 = acc1 + V::load(a + i + 8) * V::load(b + i + 8);
        acc2 = acc2 + V::load(a + i + 16) * V::load(b + i + 16);
        acc3 = acc3 + V::load(a + i + 24) * V::load(b + i + 24);
    }
    for (; i + 8 <= count; i += 8)
        acc0 = acc0 + V::load(a + i) * V::load(b + i);
    float lanes[8];
    ((acc0 + acc1) + (acc2 + acc3)).store(lanes);
    float sum = ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
                ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

template <class V>
void multiplyAddWith(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                     float* accRe, float* accIm, std::size_t count) noexcept {
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        const V xr = V::load(xRe + i), xi = V::load(xIm + i);
        const V hr = V::load(hRe + i), hi = V::load(hIm + i);
        (V::load(accRe + i) + (xr * hr - xi * hi)).store(accRe + i);
        (V::load(accIm + i) + (xr * hi + xi * hr)).store(accIm + i);
    }
}

} // namespace
} // namespace spectral
