// Spectra drawn from curves: magnitudes and phases over frequency combined into one frame.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"

namespace spectral {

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
