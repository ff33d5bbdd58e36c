// Shaping of magnitude frames (re parts carry magnitudes, im parts 0): one-pole smoothing across
// the bins with an optional peak hold, and a running per-bin maximum.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// One step of a one-pole smoother: x moved towards the previous output p by the fraction c
// ((p - x) * c + x, so c = 0 keeps x and c = 1 gives p).
inline float onePoleStep(float x, float p, float c) noexcept {
    return (p - x) * c + x;
}

// Upward pass over the bins, in place: each re moves towards the previous result by e
// ((p - x) * e + x, starting from bin 0's own re). With riseOnly a bin takes the moved value only
// when it is larger, which holds peaks and lets them decay by e per bin. Every im becomes 0.
void smoothMagnitudesUpward(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept;

// The same pass from the last bin down to bin 0.
void smoothMagnitudesDownward(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept;

// Both passes, upward then downward, with e clamped to 0..1 and a NaN e taken as 0 (the frame's
// re parts pass and its im parts become 0). Without riseOnly a single bin of value 1 spreads
// as (1 - e) / (1 + e) * e^|k - j| away from the frame's ends; with it, as e^|k - j|.
void smoothMagnitudes(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept;

// maxima[k].re becomes |frame[k]| (binMagnitude) where that is larger; a NaN bin never is.
// maxima's im parts are left as they are. Both spans have the same length.
void holdMaximumMagnitudes(std::span<ComplexBin> maxima,
                           std::span<const ComplexBin> frame) noexcept;

} // namespace spectral
