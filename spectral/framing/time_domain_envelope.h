// Shaping a frame in time: its time signal multiplied by an envelope and transformed back.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// In place on a frame of n = 2 * (bins - 1) samples held as n + 2 floats: back to time samples,
// sample j times envelope[j] * gain (symmetric: samples k and n - 1 - k times envelope[k] * gain
// for k < n / 2), and forward again. envelope holds at least n entries (n / 2 when symmetric).
// Finite bins, envelope and gain give finite bins, held to +-FLT_MAX where the result leaves the
// float range. Lengths that are not FFT lengths leave the buffer untouched.
void applyTimeEnvelope(std::span<float> buffer, unsigned n, std::span<const float> envelope,
                       float gain, bool symmetric) noexcept;

} // namespace spectral
