// The framing's window loops eight samples at a time. Compiled for AVX2 without FMA, which would
// fuse the product into the sum; called only where the processor has AVX2.
#include "spectral/framing_paths.h"

#include <immintrin.h>

#include <cstddef>

namespace spectral {
namespace {

void applyWindowAvx2(const float* x, const float* w, float* y, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(w + i)));
    for (; i < count; ++i)
        y[i] = x[i] * w[i];
}

void addWindowedAvx2(const float* x, const float* w, float* y, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 product = _mm256_mul_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(w + i));
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(y + i), product));
    }
    for (; i < count; ++i)
        y[i] += x[i] * w[i];
}

} // namespace

const FramingPath& avx2FramingPath() noexcept {
    static constexpr FramingPath path{"avx2", applyWindowAvx2, addWindowedAvx2};
    return path;
}

} // namespace spectral
