// The numbers the whole pack shares by name, and the two ways it holds a value to a range.
#pragma once

#include <algorithm>
#include <limits>

namespace spectral {

// A signal value of 1 stands for 10 volts; one volt is an amplitude of 0.1.
inline constexpr float kVoltsPerUnit = 10.0f;
inline constexpr float kUnitsPerVolt = 0.1f;
// log2(e): turns a natural exponent into a power of two.
inline constexpr float kLog2E = 1.442695f;
// 1 / (2 pi): turns radians into cycles.
inline constexpr float kInvTwoPi = 0.15915494f;
inline constexpr float kLargestFloat = std::numeric_limits<float>::max();

// x held to +-kLargestFloat, so an infinity becomes the largest finite float; NaN stays NaN.
constexpr float holdToFloatRange(float x) noexcept {
    return std::clamp(x, -kLargestFloat, kLargestFloat);
}

// A double as the nearest float, held to +-kLargestFloat so no conversion leaves the float range;
// NaN stays NaN.
constexpr float holdToFloatRange(double v) noexcept {
    constexpr auto kMax = static_cast<double>(kLargestFloat);
    if (v > kMax)
        return kLargestFloat;
    if (v < -kMax)
        return -kLargestFloat;
    return static_cast<float>(v);
}

// u clamped to 0..1 with NaN (and -0) as 0, so any value can serve as a fraction.
constexpr float clampUnit(float u) noexcept {
    if (!(u > 0.0f))
        return 0.0f;
    return u < 1.0f ? u : 1.0f;
}

} // namespace spectral
