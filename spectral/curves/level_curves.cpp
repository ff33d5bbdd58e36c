// Level curves applied to frames.
#include "spectral/curves/level_curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/scales.h"

namespace spectral {

void compressionGains(std::span<const ComplexBin> frame, std::span<const float> thresholds,
                      float ratio, std::span<float> gains) noexcept {
    const std::size_t bins = std::min({frame.size(), thresholds.size(), gains.size()});
    if (bins == 0)
        return;
    float previous = 1.0f;
    for (std::size_t k = 0; k < bins; ++k) {
        const float a = std::sqrt(frame[k].re * frame[k].re + frame[k].im * frame[k].im);
        const float h = thresholds[k];
        float g = 1.0f;
        // The test is made on the level position scale; the gain itself uses amplitudes.
        if (levelToPosition(a) > h) {
            const float t = positionToLevel(h);
            // With ratio 0.5, T = 0.1 and a = 0.5: (0.1 + 0.2) / 0.5 = 0.6. An infinite a would
            // make inf/inf, NaN.
            g = std::isinf(a) ? ratio : (t + (a - t) * ratio) / a;
        }
        // A gain may fall at once but recovers by only a tenth of the gap per bin.
        const float s = (previous - g) * 0.9f + g;
        // From previous 0.2 with g = 1, s is 0.28 and is taken. A g below previous makes s above
        // g, so g is kept.
        gains[k] = g > s ? s : g;
        previous = gains[k];
    }
    // The backward pass applies the same rule from the top bin down.
    float c = gains[bins - 1];
    for (std::size_t k = bins; k-- > 0;) {
        const float d = gains[k];
        const float s = (c - d) * 0.9f + d;
        gains[k] = d > s ? s : d;
        c = gains[k];
    }
}

float peakMagnitude(std::span<const ComplexBin> frame) noexcept {
    return std::sqrt(largestPower(frame));
}

float transferFactor(float targetPeak, float peak) noexcept {
    if (peak == 0.0f)
        return 0.0f;
    // Target 2 over peak 0.5 gives 4; infinite over infinite is NaN and so gives 0.
    const float factor = targetPeak / peak;
    return std::isnan(factor) ? 0.0f : holdToFloatRange(factor);
}

void scaleFrame(std::span<ComplexBin> frame, float factor) noexcept {
    for (ComplexBin& b : frame) {
        b.re *= factor;
        b.im *= factor;
    }
}

} // namespace spectral
