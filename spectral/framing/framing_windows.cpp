// Time-domain windows of the analysis and overlap-add resynthesis framing.
#include "spectral/framing/framing_windows.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/framing/framing_paths.h"

#include <cmath>
#include <cstddef>

namespace spectral {

namespace {

// cos(i * (1/N) * 2pi) with 1/N and both products rounded to float.
float windowCosine(std::size_t i, float reciprocalLength) noexcept {
    // Multiplying i by the reciprocal before 2pi rounds twice, and both window fills share exactly
    // this rounding.
    return floatCos(static_cast<float>(i) * reciprocalLength * kTwoPi);
}

} // namespace

void fillPeriodicHann(std::span<float> window) noexcept {
    if (window.empty())
        return;
    // At i = 0 the cosine is 1, so entry 0 is exactly 0.
    const float reciprocalLength = 1.0f / static_cast<float>(window.size());
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = (1.0f - windowCosine(i, reciprocalLength)) * 0.5f;
}

void fillOverlapAddWindow(std::span<float> window, int overlap) noexcept {
    if (window.empty() || overlap <= 0)
        return;
    const float reciprocalLength = 1.0f / static_cast<float>(window.size());
    // Example: overlap 4 gives gain 0.5, so the entry at i = N/2, where x = -1, is 2 * 0.5 / 2 =
    // 0.5.
    const float gain = 2.0f / static_cast<float>(overlap);
    for (std::size_t i = 0; i < window.size(); ++i) {
        const float x = windowCosine(i, reciprocalLength);
        // Where x = 1 the numerator is 0, so entry 0 is 0 as in the Hann window.
        window[i] = (1.0f - x) * gain / (x * x + 1.0f);
    }
}

extern const FramingPath kBaselineFramingPath{"baseline", applyWindowWith<Vec4>,
                                              addWindowedWith<Vec4>};

namespace {

constinit PathChoice<FramingPath> gFramingPaths{kBaselineFramingPath, kAvx2FramingPath};
// Initialising this flag runs chooseAtLoad once during static initialisation; its value is never
// read.
[[maybe_unused]] const bool gFramingPathChosen = gFramingPaths.chooseAtLoad();

} // namespace

const PathChoice<FramingPath>& framingPaths() noexcept {
    return gFramingPaths;
}

void applyWindow(std::span<const float> samples, std::span<const float> window,
                 std::span<float> out) noexcept {
    // The count comes from samples alone, so window and out must be at least that long.
    gFramingPaths.chosen().applyWindow(samples.data(), window.data(), out.data(), samples.size());
}

void addWindowed(std::span<const float> samples, std::span<const float> weights,
                 std::span<float> out) noexcept {
    gFramingPaths.chosen().addWindowed(samples.data(), weights.data(), out.data(), samples.size());
}

} // namespace spectral
