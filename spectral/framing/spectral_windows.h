// Raised-cosine time windows applied to, and the Hann window removed from, a frame without leaving
// the frequency domain: each window is a short convolution across the bins.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// In place: the frame of the time signal times the periodic Hann window 0.5 (1 - cos(2 pi t / N))
// (0 at t = 0, 1 at t = N/2), N = 2 * (frame.size() - 1), under the frame's bin scaling. The
// imaginary parts of DC and Nyquist are ignored and come out 0. Frames of fewer than 2 bins are
// left unchanged. Finite frames give finite frames, held to +-FLT_MAX.
void applyHannSpectral(std::span<ComplexBin> frame) noexcept;

// In place: as applyHannSpectral with the window 0.5 (1 + cos(2 pi t / N)) (1 at t = 0, 0 at N/2).
void applyRaisedCosineSpectral(std::span<ComplexBin> frame) noexcept;

// Writes into result the frame of source's time signal times cos^8(pi t / N), a 9-tap binomial
// filter across the bins; source is not changed and must not overlap result. result needs at least
// source.size() bins (only those are written); a shorter result is left untouched. A source of
// fewer than 2 bins is copied unchanged. Finite frames give finite frames: one whose largest part
// reaches 2^125 is windowed by the raised cosine four times over, each pass held to +-FLT_MAX.
void applyCos8Spectral(std::span<const ComplexBin> source, std::span<ComplexBin> result) noexcept;

// In place: undoes applyHannSpectral on a frame of at least 3 bins. The window erases the sample at
// t = 0, so the caller gives it as sample0; the result's time signal starts with exactly sample0.
// Returns the windowed signal's sample at t = N/2 (where the window is 1). Smaller frames are left
// unchanged and give 0. The sums run in double, so where the window is large (the middle half of
// the signal) the result is as accurate as the frame it was given. The window is near 0 around
// t = 0 and t = N, so rounding in the frame is magnified there, up to about N^2 / pi^2 times: the
// samples next to the frame's edges stay ill-conditioned whatever the precision of the sums.
// Results beyond the float range are held to +-FLT_MAX.
float removeHannSpectral(std::span<ComplexBin> frame, float sample0) noexcept;

} // namespace spectral
