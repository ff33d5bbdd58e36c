// The exponential gain taper that the gain and cross-fade modules share for their exponential
// curve.
#pragma once

#include "spectral/arithmetic/fast_math.h"

namespace spectral {

// (e^(3(v - 1)) - e^-3) / (1 - e^-3) through fastPow2, for a control v >= 0: exactly 1 at v = 1,
// about 0.1824 at 0.5, about -1.07e-6 (not 0) at 0, rising on past 1 (about 21.085 at 2).
// Evaluated left to right in single precision; 1.0523957 is 1 / (1 - e^-3). Negative v follow the
// same formula; NaN gives about -0.0524 (fastPow2's floor), so callers screen NaN themselves.
inline float exponentialTaper(float v) noexcept {
    const float p = (v - 1.0f) * 3.0f * kLog2E;
    return 1.0f - (1.0f - fastPow2(p)) * 1.0523957f;
}

} // namespace spectral
