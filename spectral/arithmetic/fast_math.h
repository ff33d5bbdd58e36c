// Fast single-precision approximations of log2, 2^x, e^x, ln, atan2 and the phase in turns, shared
// by every module that converts levels or takes logarithms, exponentials or angles of bins.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "spectral/arithmetic/circle.h"

namespace spectral {

// log2(e): turns a natural exponent into a power of two.
inline constexpr float kLog2E = 1.442695f;

// log2(a) for a > 0, accurate to about 1e-4; read from the float's bits. Not defined for a <= 0.
inline float fastLog2(float a) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(a);
    const float m =
        std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F000000u); // mantissa in [0.5, 1)
    const float b = static_cast<float>(bits) * 1.1920929e-7f;     // bits * 2^-23
    return b - 124.22552f - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

inline constexpr float kFastPow2Floor = 1.1755178e-38f;

// 2^p assembled in the float's bits. Arguments below -126 (and NaN) give 1.1755178e-38; arguments
// are clamped to 127.99 at the top so the result stays a finite float; fastPow2(0) is exactly 1.
inline float fastPow2(float p) noexcept {
    if (!(p >= -126.0f))
        return kFastPow2Floor;
    if (p == 0.0f)
        return 1.0f;
    if (p > 127.99f)
        p = 127.99f;
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float z = p - std::trunc(p) + offset;
    const float e = 8388608.0f * (p + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    return std::bit_cast<float>(static_cast<std::uint32_t>(e));
}

// e^x through fastPow2, with its floor and clamp.
inline float fastExp(float x) noexcept {
    return fastPow2(kLog2E * x);
}

// ln(a) for a > 0 from the exponent byte and a quadratic in the mantissa m in [1, 2).
inline float fastLn(float a) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(a);
    const auto exponentByte = static_cast<int>((bits >> 23) & 0xFFu);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return (static_cast<float>(exponentByte - 128) + ((m * -0.33333334f + 2.0f) * m - 0.6666667f)) *
           0.6931472f;
}

// atan(r) for 0 <= r <= 1: a rotation by pi/8 above tan(pi/8), then the odd series to z^9.
inline float fastAtanUnit(float r) noexcept {
    float offset = 0.0f;
    float z = r;
    if (r >= 0.41421357f) {
        z = (r - 0.41421357f) / (1.0f + r * 0.41421357f);
        offset = 0.39269909f;
    }
    const float z2 = z * z;
    return offset +
           z * (1.0f + z2 * (-0.33333334f + z2 * (0.2f + z2 * (-0.14285715f + z2 * 0.11111111f))));
}

// First-quadrant angle of (|x|, |y|) in radians, 0..pi/2, split into octants at |y| > |x|.
inline float fastAtanFirstQuadrant(float ax, float ay) noexcept {
    if (ay > ax)
        return 1.5707964f - fastAtanUnit(ax / ay);
    if (ax == 0.0f)
        return 0.0f;
    return fastAtanUnit(ay / ax);
}

// atan2(y, x) in radians, -pi..pi; (0, 0) gives 0. NaN inputs give NaN.
inline float fastAtan2(float y, float x) noexcept {
    const float r = fastAtanFirstQuadrant(std::fabs(x), std::fabs(y));
    const float a = x < 0.0f ? kPi - r : r;
    return y < 0.0f ? -a : a;
}

// The phase of (x, y) in turns, [0, 1], from the first-quadrant angle of fastAtan2: -0 counts
// as not below 0, so (-0, 0) and (0, -0) give 0.
inline float fastPhaseCycles(float x, float y) noexcept {
    const float turns = fastAtanFirstQuadrant(std::fabs(x), std::fabs(y)) * kInvTwoPi;
    if (x < 0.0f)
        return y < 0.0f ? 0.5f + turns : 0.5f - turns;
    return y < 0.0f ? 1.0f - turns : turns;
}

} // namespace spectral
