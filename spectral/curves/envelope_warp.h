// Moving a magnitude envelope along the frequency axis: shifted and scaled, or warped bin by bin by
// factors read from a range table.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// Fills the warp range table: entry i = A^(2i / (size - 1) - 1), 1/A at entry 0 up to A at the
// last (exponent in single precision, power in double). Entries are limited to the largest finite
// float, so any finite A >= 1 gives finite positive factors; A = 1 gives all ones.
void fillRangeTable(std::span<float> table, float rangeA) noexcept;

// In place: each curve value c becomes the warp factor read from the range table at c
// (readTableAt: entry 0 for c <= 0 or NaN, the last entry above 1), limited to the finite floats.
void curveValuesToWarpFactors(std::span<float> values, std::span<const float> rangeTable) noexcept;

// Writes |X[k]| of every bin into magnitudes (same length; |re| where im is 0), finite for finite
// bins (binMagnitudeRealFirst).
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

} // namespace spectral
