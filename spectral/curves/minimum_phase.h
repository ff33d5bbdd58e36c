// Minimum-phase spectra and impulse responses designed from magnitudes through a folded real
// cepstrum, shared by the minimum-phase frame effect and the zero-latency spectral filter.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// Writes the minimum-phase spectrum of magnitudes (n/2 + 1 per-bin gains, bins 0..n/2, n an FFT
// length) into spectrum (n + 2 floats, n/2 + 1 interleaved bins): bin k = magnitudes[k] times the
// unit phasor of the minimum phase of the gains, each taken plus logOffset inside the logarithm so
// that zeros stay finite. DC and Nyquist come out real. The log is fastLn, and the cepstrum is
// tapered to 0 between n/4 and n/2, so the phase is that of the true minimum-phase filter to about
// 0.01 rad wherever its cepstrum has died away by n/4. Other sizes leave spectrum untouched.
void minimumPhaseSpectrum(std::span<const float> magnitudes, float logOffset,
                          std::span<float> spectrum) noexcept;

// As minimumPhaseSpectrum, then back to time: response[0..n-1] is the impulse response whose plain
// (unscaled) DFT is that spectrum, so bin k of its DFT has magnitude magnitudes[k]. response holds
// n + 2 floats; the last two are scratch.
void minimumPhaseResponse(std::span<const float> magnitudes, float logOffset,
                          std::span<float> response) noexcept;

// In place: smooths per-bin gains (bins 0..n/2, real parts; imaginary parts come out 0) as the
// frame of their response times the raised cosine 0.5 (1 + cos(2 pi t / n)), which is the three
// taps 1/4, 1/2, 1/4 across the bins mirrored at DC and Nyquist; a flat gain stays flat. Fewer
// than 2 bins are left unchanged.
void smoothBinGains(std::span<ComplexBin> gains) noexcept;

} // namespace spectral
