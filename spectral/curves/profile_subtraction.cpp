// The profile subtraction gain and the two ways of applying it.
#include "spectral/curves/profile_subtraction.h"

#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"

namespace spectral {

namespace {

// Calls apply(bin, gain) for every bin with its profile gain.
template <typename Apply>
void forEachProfileGain(std::span<ComplexBin> frame, std::span<const ComplexBin> profile, float a,
                        Apply apply) noexcept {
    for (std::size_t k = 0; k < frame.size(); ++k)
        apply(frame[k], profileGain(binMagnitude(frame[k]), a * profile[k].re));
}

} // namespace

float profileScale(float percent) noexcept {
    return holdToFloatRange(percent * 0.01f);
}

float profileGain(float m, float p) noexcept {
    if (p >= m || m == 0.0f)
        return 0.0f;
    return holdToFloatRange((m - p) / m);
}

void subtractProfile(std::span<ComplexBin> frame, std::span<const ComplexBin> profile,
                     float a) noexcept {
    // A removed bin is written as (0, 0) rather than scaled, so that it carries no -0. A raised bin
    // near the float range is held to it.
    forEachProfileGain(frame, profile, a, [](ComplexBin& bin, float g) {
        bin = g == 0.0f ? ComplexBin{}
                        : ComplexBin{saturatingProduct(bin.re, g), saturatingProduct(bin.im, g)};
    });
}

void profileGains(std::span<ComplexBin> frame, std::span<const ComplexBin> profile,
                  float a) noexcept {
    forEachProfileGain(frame, profile, a, [](ComplexBin& bin, float g) { bin = {g, 0.0f}; });
}

} // namespace spectral
