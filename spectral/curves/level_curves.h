// Level curves applied to frames: per-bin compression gains against a threshold curve, and the
// factor that moves a frame's peak onto a transfer curve.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// Compression gains of a frame against per-bin threshold level positions (same length as the
// frame): gain 1 at or below the threshold, else (T + (a - T) * ratio) / a with T the threshold
// amplitude; an infinite amplitude gets the limit, ratio. The gains are then smoothed so that they
// rise by at most a tenth of the gap per bin in both directions. gains has the frame's length.
void compressionGains(std::span<const ComplexBin> frame, std::span<const float> thresholds,
                      float ratio, std::span<float> gains) noexcept;

// Largest bin magnitude sqrt(re^2 + im^2) of the frame; NaN bins are passed over, 0 when empty.
float peakMagnitude(std::span<const ComplexBin> frame) noexcept;

// The factor g / m that brings a peak m to g, 0 for m = 0 and a NaN quotient, limited to the
// finite floats so that a tiny peak with a large target cannot make it infinite.
float transferFactor(float targetPeak, float peak) noexcept;

// In place: multiplies re and im of every bin by factor.
void scaleFrame(std::span<ComplexBin> frame, float factor) noexcept;

} // namespace spectral
