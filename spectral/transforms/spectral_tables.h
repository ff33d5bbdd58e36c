// Read-only tables filled once at load: FFT twiddles and reordering, the unit circle, a Hann taper.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// Points on the circle of the shared tables; every twiddle and phasor look-up indexes into it.
inline constexpr int kCircleSize = 16384;

struct SpectralTables {
    // (cos, sin)(2 pi k / 16384), k = 0..4095: the first quarter of the circle.
    std::array<ComplexBin, kCircleSize / 4> quarterTwiddles;
    // i with its 13 bits reversed; a transform of n points reads it with stride 16384 / n.
    std::array<std::uint32_t, kCircleSize / 2> bitReversal;
    // (cos, sin)(2 pi k / 16384), k = 0..16383.
    std::array<ComplexBin, kCircleSize> unitCircle;
    // (1 - cos(2 pi (j + 1) / 34)) / 2, j = 0..32: periodic Hann of period 34 at points 1..33.
    std::array<float, 33> hannWeights;
};

// Fills all four tables in field order. Runs once at load; the tables never change afterwards.
void buildSpectralTables(SpectralTables& tables);

// The process-wide tables, built by a load-time initialiser before anything can call in.
const SpectralTables& spectralTables();

} // namespace spectral
