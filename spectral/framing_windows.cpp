// Time-domain windows of the analysis and overlap-add resynthesis framing.
#include "spectral/framing_windows.h"

#include <cmath>

namespace spectral {

namespace {

constexpr float kTwoPi = 6.2831855f;

// cos(i * (1/N) * 2pi) with 1/N and both products rounded to float.
float windowCosine(std::size_t i, float reciprocalLength) noexcept {
    return std::cos(static_cast<float>(i) * reciprocalLength * kTwoPi);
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

} // namespace spectral
