// Phases in cycles and unit phasors from the shared circle table, without evaluating any
// trigonometric function; the sinusoid kernels, the spectrum shift and the time shift build on
// them.
#pragma once

#include <cmath>

#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/spectral_tables.h"

namespace spectral {

// Folds a phase in cycles into [0, 1): the integer part (toward zero) is removed when x is below -1
// or at least 1, then 1 is added to a negative result. NaN, infinities, and a tiny negative phase
// whose sum with 1 rounds to 1, give 0, so a running phase can never leave [0, 1) or stick at NaN.
inline float wrapCycles(float x) noexcept {
    if (x < -1.0f || x >= 1.0f)
        x -= std::trunc(x);
    if (x < 0.0f)
        x += 1.0f;
    return (x >= 0.0f && x < 1.0f) ? x : 0.0f;
}

// The unit phasor (cos, sin)(2 pi x) for 0 <= x < 1, linearly interpolated between neighbouring
// points of the 16384-point circle table, each component separately (not renormalised). Any x
// outside [0, 1), NaN included, gives (1, 0); callers fold phases with wrapCycles first.
inline ComplexBin phasorFromCycles(float x) noexcept {
    if (!(x >= 0.0f && x < 1.0f))
        return {1.0f, 0.0f};
    const auto& circle = spectralTables().unitCircle;
    const float scaled = x * static_cast<float>(kCircleSize); // exact: a power-of-two scale
    const int k = static_cast<int>(scaled);                   // 0..16383 since x < 1
    const float t = scaled - static_cast<float>(k);
    const ComplexBin a = circle[static_cast<std::size_t>(k)];
    const ComplexBin b = circle[static_cast<std::size_t>((k + 1) & (kCircleSize - 1))];
    return {(1.0f - t) * a.re + t * b.re, (1.0f - t) * a.im + t * b.im};
}

// e^(i pi frac) for any finite frac, read as the conjugate of the phasor of |frac| / 2 for negative
// frac so that tiny shifts keep their full relative precision (1 + frac / 2 would round them away).
inline ComplexBin halfCyclePhasor(float frac) noexcept {
    const ComplexBin p = phasorFromCycles(wrapCycles(0.5f * std::fabs(frac)));
    return frac < 0.0f ? ComplexBin{p.re, -p.im} : p;
}

// Shifts of fewer bins than this are treated as none: far below anything audible, and far above
// the range where the table sine of the shift underflows and the kernels' normalisation fails.
inline constexpr float kNegligibleShiftBins = 1e-12f;

} // namespace spectral
