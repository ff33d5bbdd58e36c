// Filters drawn as curves over the frequency position scale: gains sampled from a magnitude curve,
// and the short-time kernel and hop filtering of the three-way split filter.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"

namespace spectral {

// The largest gain a drawn filter takes (200 dB): far above any use, and low enough that a
// response designed from such gains, and audio through it, stay finite floats.
inline constexpr float kMaxFilterGain = 1e10f;

// Fills gains (M + 1 entries, 0 Hz to Nyquist) from curve: the frequency sweep over the position
// scale ending at axisTop (fillFrequencySweep), each value clamped to 0..1 and scaled by the gain
// factor of gain (curveGeneratorGain: dB on the level scale, else a factor gain / 10), through
// positionToLevel on the level scale, and limited to 0..kMaxFilterGain. Leaves gains untouched
// when the curve has fewer than 2 points.
void sampleFilterGains(const CurvePoints& curve, CurveInterpolation mode, float axisTop, float gain,
                       bool levelScale, std::span<float> gains) noexcept;

// The split filter's kernel magnitudes (spans of M + 1, the kernel having 2M taps):
// with V[j] = gains[j] for even j and -gains[j] for odd j, magnitudes[j] = V[j] - (V[j - 1] +
// V[j + 1]) / 2, V mirrored at both ends and the two end entries halved. The alternating sign
// centres the kernel in its taps; the three taps multiply it by the Hann taper 1 - cos.
void centreAndTaperGains(std::span<const float> gains, std::span<float> magnitudes) noexcept;

// The hop filter's kernel spectrum for transform length n (an FFT length of at least 8): bins
// j = 0..n/4 of magnitudes[j] * phasors[j] * offset (n/4 + 1 each) back to the n/2 kernel taps,
// zero-padded to n and transformed forward into kernelSpectrum (n + 2 floats), DC and Nyquist
// doubled so that filterHop applies the kernel at the gains given. Other lengths leave
// kernelSpectrum untouched.
void buildHopKernel(std::span<const float> magnitudes, std::span<const ComplexBin> phasors,
                    ComplexBin offset, std::span<float> kernelSpectrum, unsigned n) noexcept;

// One hop of the split filter: the n samples of history (oldest first) through the kernel in one
// n-point transform into block (n + 2 floats); samples n/2 + i (the linear convolution, free of
// wrap-around) are then weighted by window[i], i < n/2. Other lengths leave block untouched.
// Transforms and products are held to +-FLT_MAX (finite in, finite out) and are the plain ones
// wherever nothing leaves the float range.
void filterHop(std::span<const float> history, std::span<const float> kernelSpectrum,
               std::span<const float> window, std::span<float> block, unsigned n) noexcept;

} // namespace spectral
