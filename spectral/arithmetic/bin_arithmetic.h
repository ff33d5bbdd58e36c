// Per-bin complex arithmetic of the frame arithmetic modules: products, quotients, magnitudes,
// fast exponential and logarithm, level inversion, with a guard that keeps finite bins finite.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

template <typename T> struct ComplexPair {
    T re;
    T im;
};

// An intermediate value as a rule may use it: in double precision always; in single precision
// only when it kept its precision (a normal float, or an exact 0 the rule expects). Otherwise NaN,
// which sends the rule to its double-precision evaluation.
template <typename T> T checkedValue(T value, bool exactZero) noexcept {
    if constexpr (std::is_same_v<T, float>) {
        if (!exactZero && !std::isnormal(value))
            return std::numeric_limits<float>::quiet_NaN();
    }
    return value;
}

// A squared magnitude x*x + y*y, checked: 0 is expected only from a zero bin.
template <typename T> T checkedSquare(T squared, T x, T y) noexcept {
    return checkedValue(squared, x == T(0) && y == T(0));
}

// Evaluates rule(T{}) -> ComplexPair<T> in single precision, in the order the rule writes it.
// Where that gives a part that is not finite (a square or product beyond the float range, or a
// divisor whose square underflows to 0), the rule is evaluated again in double precision, where
// no float input can overflow or underflow, and each part is saturated to +-FLT_MAX. Rules send
// squares that lost their precision there too (checkedSquare). Finite
// inputs therefore always give finite results; NaN inputs still give NaN.
template <typename Rule> ComplexBin evaluateGuarded(Rule rule) noexcept {
    const ComplexPair<float> single = rule(float{});
    if (std::isfinite(single.re) && std::isfinite(single.im))
        return {single.re, single.im};
    const ComplexPair<double> wide = rule(double{});
    return {holdToFloatRange(wide.re), holdToFloatRange(wide.im)};
}

// (x, y) * (a, b) = (x*a - y*b, x*b + y*a), each product rounded before the sum.
inline ComplexBin complexProduct(ComplexBin z, ComplexBin w) noexcept {
    return evaluateGuarded([z, w]<typename T>(T) {
        const T x = static_cast<T>(z.re), y = static_cast<T>(z.im), a = static_cast<T>(w.re),
                b = static_cast<T>(w.im);
        return ComplexPair<T>{x * a - y * b, x * b + y * a};
    });
}

// (a, b) / (c, d) = ((a*c + b*d) * t, (b*c - a*d) * t) with t = 1 / (c*c + d*d). An exactly zero
// divisor (either sign) gives (divByZero, 0), or (zeroByZero, 0) when the dividend is exactly zero
// too; a NaN part is not zero.
inline ComplexBin complexQuotient(ComplexBin z, ComplexBin w, float divByZero,
                                  float zeroByZero) noexcept {
    if (w.re == 0.0f && w.im == 0.0f)
        return (z.re == 0.0f && z.im == 0.0f) ? ComplexBin{zeroByZero, 0.0f}
                                              : ComplexBin{divByZero, 0.0f};
    return evaluateGuarded([z, w]<typename T>(T) {
        const T a = static_cast<T>(z.re), b = static_cast<T>(z.im), c = static_cast<T>(w.re),
                d = static_cast<T>(w.im);
        const T t = T(1) / checkedSquare(c * c + d * d, c, d);
        return ComplexPair<T>{(a * c + b * d) * t, (b * c - a * d) * t};
    });
}

// 1 / (x, y) = (x * f, (-y) * f) with f = 1 / (x*x + y*y); an exactly zero bin gives (zeroValue,
// 0).
inline ComplexBin complexReciprocal(ComplexBin z, float zeroValue) noexcept {
    if (z.re == 0.0f && z.im == 0.0f)
        return {zeroValue, 0.0f};
    return evaluateGuarded([z]<typename T>(T) {
        const T x = static_cast<T>(z.re), y = static_cast<T>(z.im);
        const T f = T(1) / checkedSquare(x * x + y * y, x, y);
        return ComplexPair<T>{x * f, (-y) * f};
    });
}

// The magnitude of m at the phase of p: (c*e, d*e) with e = sqrt((a*a + b*b) / (c*c + d*d)), or
// (|m|, 0) when p is exactly zero (either sign).
inline ComplexBin magnitudeWithPhaseOf(ComplexBin m, ComplexBin p) noexcept {
    return evaluateGuarded([m, p]<typename T>(T) {
        const T a = static_cast<T>(m.re), b = static_cast<T>(m.im), c = static_cast<T>(p.re),
                d = static_cast<T>(p.im);
        const T s = checkedSquare(a * a + b * b, a, b);
        if (c == T(0) && d == T(0))
            return ComplexPair<T>{std::sqrt(s), T(0)};
        const T e = std::sqrt(checkedValue(s / checkedSquare(c * c + d * d, c, d), s == T(0)));
        return ComplexPair<T>{c * e, d * e};
    });
}

// sqrt(x*x + y*y), finite for finite parts.
inline float binMagnitude(ComplexBin z) noexcept {
    return evaluateGuarded([z]<typename T>(T) {
               const T x = static_cast<T>(z.re), y = static_cast<T>(z.im);
               return ComplexPair<T>{std::sqrt(checkedSquare(x * x + y * y, x, y)), T(0)};
           })
        .re;
}

// The largest magnitude among count bins read by binAt(k): the square root of the largest
// re*re + im*im in single precision, as written; only when one of those squares overflows, the
// largest binMagnitude, held to the float range. Finite for finite bins; NaN bins are passed over.
template <typename BinAt> float peakMagnitude(std::size_t count, BinAt&& binAt) noexcept {
    float peakSquared = 0.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const ComplexBin z = binAt(k);
        peakSquared = std::max(peakSquared, z.re * z.re + z.im * z.im);
    }
    if (!std::isinf(peakSquared))
        return std::sqrt(peakSquared);
    float peak = 0.0f;
    for (std::size_t k = 0; k < count; ++k)
        peak = std::max(peak, binMagnitude(binAt(k)));
    return peak;
}

// The magnitude of a bin whose im may be 0: |re| then, binMagnitude otherwise.
inline float binMagnitudeRealFirst(ComplexBin z) noexcept {
    return z.im == 0.0f ? std::fabs(z.re) : binMagnitude(z);
}

// (x, y)^2 = (x*x - y*y, (x*y) + (x*y)).
inline ComplexBin complexSquare(ComplexBin z) noexcept {
    return evaluateGuarded([z]<typename T>(T) {
        const T x = static_cast<T>(z.re), y = static_cast<T>(z.im);
        return ComplexPair<T>{x * x - y * y, (x * y) + (x * y)};
    });
}

// (x, y)^3 = (x*a - y*b, y*a + x*b) with (a, b) the square.
inline ComplexBin complexCube(ComplexBin z) noexcept {
    return evaluateGuarded([z]<typename T>(T) {
        const T x = static_cast<T>(z.re), y = static_cast<T>(z.im);
        const T a = x * x - y * y;
        const T b = (x * y) + (x * y);
        return ComplexPair<T>{x * a - y * b, y * a + x * b};
    });
}

// e^(x + iy) with fastExp: (f, 0) for y == 0 and x >= 0, else (cos(y) * f, sin(y) * f). Arguments
// below about -87.3 give the floor 1.1755178e-38 rather than 0.
inline ComplexBin complexExpFast(ComplexBin z) noexcept {
    const float f = fastExp(z.re);
    if (z.im == 0.0f && z.re >= 0.0f)
        return {f, 0.0f};
    return {floatCos(z.im) * f, floatSin(z.im) * f};
}

// ln(x + iy) with fastLn and fastAtan2: (fastLn(x), 0) for y == 0 and x >= 0, else
// (fastLn(x*x + y*y) * 0.5, fastAtan2(y, x)). A zero bin gives about (-88.03, 0).
inline ComplexBin complexLogFast(ComplexBin z) noexcept {
    if (z.im == 0.0f && z.re >= 0.0f)
        return {fastLn(z.re), 0.0f};
    return {fastLn(z.re * z.re + z.im * z.im) * 0.5f, fastAtan2(z.im, z.re)};
}

// The phase of (x, y) in turns, [0, 1], from the first-quadrant angle of fastAtan2: -0 counts
// as not below 0, so (-0, 0) and (0, -0) give 0.
inline float fastPhaseCycles(float x, float y) noexcept {
    const float turns = fastAtanFirstQuadrant(std::fabs(x), std::fabs(y)) * kInvTwoPi;
    if (x < 0.0f)
        return y < 0.0f ? 0.5f + turns : 0.5f - turns;
    return y < 0.0f ? 1.0f - turns : turns;
}

// z^p with fastLn and fastPow2 for any p but the exact exponents: (x^p, 0) for y == 0 and x > 0,
// (0, 0) for a zero bin, else |z|^p at p times the phase in turns, folded with wrapCycles and read
// from the circle table. Powers below 2^-126 give 1.1755178e-38. A phase that is not finite (an
// infinite or NaN exponent, a NaN bin) folds to 0, so the result is never NaN.
inline ComplexBin complexPowerFast(ComplexBin z, float p) noexcept {
    const float x = z.re;
    const float y = z.im;
    if (y == 0.0f && x > 0.0f)
        return {fastPow2(fastLn(x) * p * kLog2E), 0.0f};
    if (y == 0.0f && x == 0.0f)
        return {0.0f, 0.0f};
    const float v = fastPow2(fastLn(x * x + y * y) * (p * 0.5f) * kLog2E);
    const ComplexBin u = phasorFromCycles(wrapCycles(fastPhaseCycles(x, y) * p));
    return {v * u.re, u.im * v};
}

// z^p: the exponents 1, 0, -1, 2 and 3 (compared exactly) by their exact rules, a zero bin to the
// power -1 giving (0, 0) as it does for every other negative exponent; any other p by
// complexPowerFast.
inline ComplexBin complexPower(ComplexBin z, float p) noexcept {
    if (p == 1.0f)
        return z;
    if (p == 0.0f)
        return {1.0f, 0.0f};
    if (p == -1.0f)
        return complexReciprocal(z, 0.0f);
    if (p == 2.0f)
        return complexSquare(z);
    if (p == 3.0f)
        return complexCube(z);
    return complexPowerFast(z, p);
}

// A magnitude turned over on the level position scale: positionToLevel(1 - levelToPosition(r)).
// Between 0.001 and about 0.316 this maps d dB to -70 - d dB; above, 1 - position falls below
// 1/7 and lands on the linear tail of positionToLevel. 0 or below gives exactly 1, above 1 gives 0.
inline float invertLevel(float r) noexcept {
    return positionToLevel(1.0f - levelToPosition(r));
}

} // namespace spectral
