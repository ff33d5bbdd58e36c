// Holding floats to the float range: the held conversions, sums and products, the single-precision
// evaluation taken again in double where it leaves the range, the range tests over many values,
// and the hold of a fraction to 0..1.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace spectral {

inline constexpr float kLargestFloat = std::numeric_limits<float>::max();
// A share of a frame's size at which work whose sums or products leave the float range is done
// again and scaled back: 2^-68 leaves room for sums of many bins near the largest float, and
// scaling back by 2^68 is exact wherever the result is not held.
inline constexpr float kHeadroom = 0x1p-68f;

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

// mapping(T{}) evaluated in single precision (T float), as written; only where that is not finite
// (a value beyond the float range on the way, or a NaN made of two of them) again in double
// precision (T double), where no float input leaves the range, and held to +-kLargestFloat.
// Finite inputs therefore give a finite result, ordinary ones the single-precision bits.
template <typename Mapping> float evaluateHeld(Mapping mapping) noexcept {
    const float single = mapping(float{});
    if (std::isfinite(single))
        return single;
    return holdToFloatRange(static_cast<double>(mapping(double{})));
}

// a + b, a - b and a * b held to +-kLargestFloat: finite for finite a and b. Either overflows only
// to an infinity of the exact result's sign, so holding it gives what the double-precision result
// held to the float range would; NaN stays NaN. Ordinary results are untouched.
constexpr float saturatingSum(float a, float b) noexcept {
    return holdToFloatRange(a + b);
}
constexpr float saturatingDifference(float a, float b) noexcept {
    return holdToFloatRange(a - b);
}
constexpr float saturatingProduct(float a, float b) noexcept {
    return holdToFloatRange(a * b);
}

// Every value times factor, held to +-kLargestFloat (NaN stays NaN): a power of two scales exactly
// wherever neither the value nor the result is a denormal.
inline void scaleHeld(std::span<float> values, float factor) noexcept {
    for (float& v : values)
        v = saturatingProduct(v, factor);
}

// The largest |v| of the values as its bit pattern (sign cleared), 0 for none: integer compares
// only, so the pass vectorises. Patterns order like the magnitudes; infinities and NaN lie above
// every finite one.
inline std::uint32_t largestMagnitudeBits(std::span<const float> values) noexcept {
    std::uint32_t largest = 0;
    for (const float v : values)
        largest = std::max(largest, std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu);
    return largest;
}

// True when every |v| lies below the positive float (or infinity) whose bit pattern is limit.
// Integer operations only, chained by one OR, so the pass runs at the vector units' width even
// on the baseline instruction set, which has no unsigned maximum: limit - 1 - |v|'s pattern (sign
// cleared) cannot overflow and turns negative exactly where |v| reaches the limit. Patterns order
// like the magnitudes; infinities and NaN lie above every finite one.
inline bool allMagnitudesBelow(std::span<const float> values, std::uint32_t limit) noexcept {
    const auto top = static_cast<std::int32_t>(limit - 1);
    std::int32_t reached = 0;
    for (const float v : values)
        reached |= top - (std::bit_cast<std::int32_t>(v) & 0x7FFFFFFF);
    return reached >= 0;
}

// True when no value is infinite or NaN.
inline bool allFinite(std::span<const float> values) noexcept {
    return allMagnitudesBelow(values,
                              std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()));
}

// Runs write, which gives every value of out from in; where out then holds a value beyond the float
// range, scales in by kHeadroom (in place), runs write again and scales out back, held to the float
// range. For work whose sums or products of values near the largest float overflow.
template <typename Write>
void writeHeld(std::span<float> in, std::span<float> out, Write&& write) noexcept {
    write();
    if (allFinite(out)) [[likely]]
        return;
    scaleHeld(in, kHeadroom);
    write();
    scaleHeld(out, 1.0f / kHeadroom);
}

// u clamped to 0..1 with NaN (and -0) as 0, so any value can serve as a fraction.
constexpr float clampUnit(float u) noexcept {
    if (!(u > 0.0f))
        return 0.0f;
    return u < 1.0f ? u : 1.0f;
}

} // namespace spectral
