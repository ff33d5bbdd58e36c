// Circular shifts of a frame's time signal, made on its bins.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// In place: delays the frame's time signal circularly by samples (negative advances it), bin k
// being multiplied by e^(-2 pi i k samples / N), N = 2 * bins - 2; the rotation is advanced by one
// complex product per bin in single precision, and each bin turned by complexProduct, so bins
// near the float range stay finite. Frames of fewer than 2 bins and non-finite shifts are left
// unchanged.
void timeShiftSpectrum(std::span<ComplexBin> frame, float samples) noexcept;

} // namespace spectral
