// The per-bin work of the curve-driven effects and generators: table look-ups, compression gains,
// level transfer, envelope shifting and warping, time-domain envelopes and curve spectra.
#pragma once

#include <cstdint>
#include <span>

#include "spectral/curve.h"
#include "spectral/frame.h"

namespace spectral {

// u clamped to 0..1, a NaN u giving 0, so a curve value can always be used as a fraction.
float clampUnit(float u) noexcept;

// Reads a table of M + 1 entries at fraction u of its length: entry 0 for u <= 0 (and NaN), entry
// M for u > 1, else (1 - f) * entry j + f * entry j + 1 with q = M * u, j = trunc(q), f = q - j
// (the second term only while j + 1 <= M). An empty table gives 0.
float readTableAt(std::span<const float> table, float u) noexcept;

// Fills the warp range table: entry i = A^(2i / (size - 1) - 1), 1/A at entry 0 up to A at the
// last (exponent in single precision, power in double). Entries are limited to the largest finite
// float, so any finite A >= 1 gives finite positive factors; A = 1 gives all ones.
void fillRangeTable(std::span<float> table, float rangeA) noexcept;

// In place: each curve value c becomes the warp factor read from the range table at c
// (readTableAt: entry 0 for c <= 0 or NaN, the last entry above 1), limited to the finite floats.
void curveValuesToWarpFactors(std::span<float> values, std::span<const float> rangeTable) noexcept;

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

// Writes |X[k]| of every bin into magnitudes (same length; |re| where im is 0).
void binMagnitudes(std::span<const ComplexBin> frame, std::span<float> magnitudes) noexcept;

// Magnitude read at fractional bin position p: with j = trunc(p) and f = |p - j|, (1 - f) * m[j]
// plus f * m[j + 1] when 0 <= p and j + 1 < size. Positions with j outside 0..size - 1 (p <= -1 or
// p >= size) and NaN give 0, so -1 < p < 0 fades bin 0 in.
float readMagnitudeAt(std::span<const float> magnitudes, float p) noexcept;

// Shift and scale: output bin i = magnitude read at (i - shiftBins) * scale for every output bin,
// so the envelope is stretched by 1 / scale and moved up by shiftBins. Any shift or scale, NaN
// and infinities included, reads only within magnitudes.
void shiftScaleEnvelope(std::span<const float> magnitudes, float shiftBins, float scale,
                        std::span<float> output) noexcept;

// Warp by reading: output bin i = magnitude read at factors[i] * i. All spans the same length.
void warpByReading(std::span<const float> magnitudes, std::span<const float> factors,
                   std::span<float> output) noexcept;

// Warp by moving: input bin j goes to target trunc(factors[j] * j) and consecutive targets are
// joined by linear ramps ending at each bin's magnitude, added into the output (overwritten). A
// target repeated from the bin before is skipped. Targets outside the frame receive nothing and
// their stretch of a ramp is stepped over in one multiplication, so the work per bin is bounded by
// the frame length whatever the factors; targets beyond +-2^40 (and infinite ones) are held there.
void warpByMoving(std::span<const float> magnitudes, std::span<const float> factors,
                  std::span<float> output) noexcept;

// In place on a frame of n = 2 * (bins - 1) samples held as n + 2 floats: back to time samples,
// sample j times envelope[j] * gain (symmetric: samples k and n - 1 - k times envelope[k] * gain
// for k < n / 2), and forward again. envelope holds at least n entries (n / 2 when symmetric).
// Lengths that are not FFT lengths leave the buffer untouched.
void applyTimeEnvelope(std::span<float> buffer, unsigned n, std::span<const float> envelope,
                       float gain, bool symmetric) noexcept;

// Magnitude gain d of the curve generator: 0.1 * gain (0 for gain <= 0 or NaN) for linear
// amplitudes, else the level position of the amplitude 10^(gain / 20).
float curveGeneratorGain(float gain, bool linearAmplitude) noexcept;

// In place over curve values: each becomes clampUnit(value) * d, converted with positionToLevel
// on the level scale.
void curveValuesToMagnitudes(std::span<float> values, float d, bool linearAmplitude) noexcept;

// Single spectral lines at the curve's points (M = table.size() - 1): the table is zeroed, then
// for each point bin trunc(positionToFrequency(x * axisTop) * M) (linear axis: trunc(x * axisTop *
// M)) gets y * d, through positionToLevel on the level scale; later points overwrite. Points
// whose bin lies outside 0..M (past the last bin when the axis top exceeds Nyquist) are dropped.
void fillPointMagnitudes(const CurvePoints& curve, float axisTop, FrequencyAxis axis, float d,
                         bool linearAmplitude, std::span<float> table) noexcept;

// Curve values (same length as phasors) to unit phasors: c = clampUnit(value), phase c + 0.5
// cycles below 0.5, else c - 0.5, so 0.5 gives (1, 0).
void curveValuesToPhasors(std::span<const float> values, std::span<ComplexBin> phasors) noexcept;

// Bin k = magnitudes[k] * phasors[k] (both parts); the im parts of the first and last bins are 0.
// All spans the same length.
void combineSpectrum(std::span<const float> magnitudes, std::span<const ComplexBin> phasors,
                     std::span<ComplexBin> frame) noexcept;

} // namespace spectral
