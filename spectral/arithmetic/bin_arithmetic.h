// Arithmetic on frame bins, in two kinds: the plain formulas, as written in single precision, so
// the spectral code reads like the formulas it carries out; and the guarded rules of the frame
// arithmetic modules (products, quotients, magnitudes, squares), which keep finite bins finite.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>

#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"

namespace spectral {

// The plain formulas: single precision as written, no guard against leaving the float range.

constexpr ComplexBin conj(ComplexBin a) noexcept {
    return {a.re, -a.im};
}

constexpr ComplexBin scaled(ComplexBin a, float s) noexcept {
    return {a.re * s, a.im * s};
}

constexpr ComplexBin operator+(ComplexBin a, ComplexBin b) noexcept {
    return {a.re + b.re, a.im + b.im};
}

constexpr ComplexBin operator-(ComplexBin a, ComplexBin b) noexcept {
    return {a.re - b.re, a.im - b.im};
}

constexpr ComplexBin operator*(ComplexBin a, ComplexBin b) noexcept {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

constexpr ComplexBin& operator+=(ComplexBin& a, ComplexBin b) noexcept {
    a.re += b.re;
    a.im += b.im;
    return a;
}

constexpr float squaredMagnitude(ComplexBin a) noexcept {
    return a.re * a.re + a.im * a.im;
}

// Largest bin power re^2 + im^2 of a frame; 0 for an empty frame. NaN powers are passed over.
inline float largestPower(std::span<const ComplexBin> frame) noexcept {
    float largest = 0.0f;
    for (const ComplexBin& bin : frame) {
        const float power = squaredMagnitude(bin);
        if (power > largest)
            largest = power;
    }
    return largest;
}

// Single-precision magnitude, the square root of re^2 + im^2 as written (no overflow guard).
inline float magnitude(ComplexBin a) noexcept {
    return std::sqrt(squaredMagnitude(a));
}

// The guarded rules.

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

// Adds value at bin j of the full spectrum of the frame's N = 2 * bins - 2 points: a j past DC
// (-j) or Nyquist (N - j) adds its conjugate there, as the spectrum of a real signal is
// conjugate-symmetric; a j beyond one fold (below -(bins - 1) or above N) adds nothing.
inline void addFolded(std::span<ComplexBin> frame, std::ptrdiff_t j, ComplexBin value) noexcept {
    const std::ptrdiff_t bins = std::ssize(frame);
    const std::ptrdiff_t n = 2 * bins - 2;
    if (j >= 0 && j < bins)
        frame[static_cast<std::size_t>(j)] += value;
    else if (j < 0 && j >= -(bins - 1))
        frame[static_cast<std::size_t>(-j)] += conj(value);
    else if (j >= bins && j <= n)
        frame[static_cast<std::size_t>(n - j)] += conj(value);
}

} // namespace spectral
