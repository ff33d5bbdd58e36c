// The complex exponential, logarithm and power of frame bins, through the fast approximations;
// the power reads its phasor from the circle table.
#pragma once

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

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

} // namespace spectral
