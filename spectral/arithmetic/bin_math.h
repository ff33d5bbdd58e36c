// Small complex helpers on frame bins, so the spectral code reads like the formulas it carries out.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/frame.h"

namespace spectral {

// The bins' parts as floats, re then im of each bin, as they lie in memory.
inline std::span<float> partsOf(std::span<ComplexBin> bins) noexcept {
    return {reinterpret_cast<float*>(bins.data()), 2 * bins.size()};
}
inline std::span<const float> partsOf(std::span<const ComplexBin> bins) noexcept {
    return {reinterpret_cast<const float*>(bins.data()), 2 * bins.size()};
}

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
