// Time-domain windows of the analysis and overlap-add resynthesis framing.
#include "spectral/framing_windows.h"
#include "spectral/cpu_features.h"
#include "spectral/float_math.h"
#include "spectral/framing_paths.h"

#include <array>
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

namespace {

// Four samples at a time: every lane rounds exactly as the plain loop does, so the tail can run
// plainly without changing a bit.
void applyWindowBaseline(const float* x, const float* w, float* y, std::size_t count) noexcept {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(y + i, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(w + i)));
#endif
    for (; i < count; ++i)
        y[i] = x[i] * w[i];
}

void addWindowedBaseline(const float* x, const float* w, float* y, std::size_t count) noexcept {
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

constexpr FramingPath kBaselineFramingPath{"baseline", applyWindowBaseline, addWindowedBaseline};

// The baseline, followed by the faster path where this build holds it and the processor runs it.
struct FramingChoice {
    std::array<FramingPath, 2> paths{kBaselineFramingPath};
    std::size_t count = 1;
};

const FramingChoice& framingChoice() noexcept {
    static const FramingChoice choice = [] {
        FramingChoice c;
#if defined(KWZ_AVX2_PATHS)
        if (processorHasAvx2())
            c.paths[c.count++] = avx2FramingPath();
#endif
        return c;
    }();
    return choice;
}

// The baseline until the choice made at load, before any module is registered or created.
const FramingPath* gFramingPath = &kBaselineFramingPath;

[[maybe_unused]] const bool gFramingChosen = [] {
    gFramingPath = &availableFramingPaths().back();
    return true;
}();

} // namespace

std::span<const FramingPath> availableFramingPaths() noexcept {
    const FramingChoice& choice = framingChoice();
    return {choice.paths.data(), choice.count};
}

void applyWindow(std::span<const float> samples, std::span<const float> window,
                 std::span<float> out) noexcept {
    gFramingPath->applyWindow(samples.data(), window.data(), out.data(), samples.size());
}

void addWindowed(std::span<const float> samples, std::span<const float> weights,
                 std::span<float> out) noexcept {
    gFramingPath->addWindowed(samples.data(), weights.data(), out.data(), samples.size());
}

} // namespace spectral
