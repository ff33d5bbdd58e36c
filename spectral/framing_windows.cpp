// Time-domain windows of the analysis and overlap-add resynthesis framing.
#include "spectral/framing_windows.h"
#include "spectral/float_math.h"

#include <cmath>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spectral {

namespace {

constexpr float kTwoPi = 6.2831855f;

// cos(i * (1/N) * 2pi) with 1/N and both products rounded to float.
float windowCosine(std::size_t i, float reciprocalLength) noexcept {
    return floatCos(static_cast<float>(i) * reciprocalLength * kTwoPi);
}

} // namespace

void fillPeriodicHann(std::span<float> window) noexcept {
    if (window.empty())
        return;
    const float reciprocalLength = 1.0f / static_cast<float>(window.size());
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = (1.0f - windowCosine(i, reciprocalLength)) * 0.5f;
}

void fillOverlapAddWindow(std::span<float> window, int overlap) noexcept {
    if (window.empty() || overlap <= 0)
        return;
    const float reciprocalLength = 1.0f / static_cast<float>(window.size());
    const float gain = 2.0f / static_cast<float>(overlap);
    for (std::size_t i = 0; i < window.size(); ++i) {
        const float x = windowCosine(i, reciprocalLength);
        window[i] = (1.0f - x) * gain / (x * x + 1.0f);
    }
}

// Four samples at a time: every lane rounds exactly as the plain loop does, so the tail can run
// plainly without changing a bit.
void applyWindow(std::span<const float> samples, std::span<const float> window,
                 std::span<float> out) noexcept {
    const std::size_t count = samples.size();
    const float* x = samples.data();
    const float* w = window.data();
    float* y = out.data();
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(y + i, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(w + i)));
#endif
    for (; i < count; ++i)
        y[i] = x[i] * w[i];
}

void addWindowed(std::span<const float> samples, std::span<const float> weights,
                 std::span<float> out) noexcept {
    const std::size_t count = samples.size();
    const float* x = samples.data();
    const float* w = weights.data();
    float* y = out.data();
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= count; i += 4) {
        const __m128 product = _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(w + i));
        _mm_storeu_ps(y + i, _mm_add_ps(_mm_loadu_ps(y + i), product));
    }
#endif
    for (; i < count; ++i)
        y[i] += x[i] * w[i];
}

} // namespace spectral
