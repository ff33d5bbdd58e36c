// The real transforms for frames and samples of any finite size: finite values in give finite
// values out, as every frame module promises, at no cost to ordinary signals.
#pragma once

#include "spectral/arithmetic/frame.h"

namespace spectral {

// realFftForward and realFftInverse (same buffer, layout, scaling and valid n) for inputs up to
// the float range. Inputs whose magnitudes all stay below 2^100 take the plain transform and give
// its results to the bit. Larger ones are transformed at 2^-24 of their size, where no partial sum
// of up to 16384 values can leave the float range, and scaled back with every result held to
// +-FLT_MAX. Infinite inputs take that road as +-FLT_MAX; a NaN input may give NaN anywhere. The
// inverse tests only the values the plain inverse reads (not the im parts of DC and Nyquist).
void realFftForwardSaturating(float* buffer, unsigned n) noexcept;
void realFftInverseSaturating(float* buffer, unsigned n) noexcept;

// complexFftInverse and complexFftForward (same buffer, scaling and valid n) for bins up to the
// float range, by the same rule: bins whose parts all stay below 2^100 take the plain transform
// and give its results to the bit; larger ones are transformed at 2^-24 of their size and scaled
// back, every result held to +-FLT_MAX.
void complexFftInverseSaturating(ComplexBin* buffer, unsigned n) noexcept;
void complexFftForwardSaturating(ComplexBin* buffer, unsigned n) noexcept;

} // namespace spectral
