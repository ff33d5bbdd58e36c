// Time-domain windows of the analysis and overlap-add resynthesis framing.
#pragma once

#include <span>

namespace spectral {

// Fills window (N = window.size() entries) with the periodic Hann window
// (1 - cos(i * (1/N) * 2pi)) * 0.5, every step in single precision, so entry 0 is 0 and the
// window repeats with period N. An empty span is left as it is.
void fillPeriodicHann(std::span<float> window) noexcept;

// Fills window (N entries) with the synthesis window that, multiplied by the periodic Hann
// analysis window and overlapped `overlap` times per N samples, sums to 1:
// (1 - x) * (2/overlap) / (x*x + 1), x = cos(i * (1/N) * 2pi), in single precision.
// Exact unity needs an even overlap (2, 4 or 8 in use); overlap <= 0 or an empty span leaves the
// window as it is.
void fillOverlapAddWindow(std::span<float> window, int overlap) noexcept;

// out[i] = samples[i] * window[i] for every i of samples (window and out at least as long; out may
// be samples itself but not overlap it otherwise): one rounded product per sample, as a plain loop.
void applyWindow(std::span<const float> samples, std::span<const float> window,
                 std::span<float> out) noexcept;

// out[i] += samples[i] * weights[i] for every i of samples (weights and out at least as long, out
// apart from both): the product rounded, then the sum, as a plain loop.
void addWindowed(std::span<const float> samples, std::span<const float> weights,
                 std::span<float> out) noexcept;

} // namespace spectral
