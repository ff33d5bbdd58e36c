// Gains from drawn curves, and the split filter's kernel and hop.
#include "spectral/curves/curve_filters.h"

#include <algorithm>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/curve_spectrum.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

void sampleFilterGains(const CurvePoints& curve, CurveInterpolation mode, float axisTop, float gain,
                       bool levelScale, std::span<float> gains) noexcept {
    // fillFrequencySweep already skips such a curve, but the conversion below would still rewrite
    // gains, so this return is what keeps them untouched.
    if (curve.count < 2)
        return;
    fillFrequencySweep(curve, mode, axisTop, FrequencyAxis::Logarithmic, gains);
    // levelScale false is passed on as linear amplitude, so the gain factor and the conversion are
    // both chosen by the scale.
    curveValuesToMagnitudes(gains, curveGeneratorGain(gain, !levelScale), !levelScale);
    // A NaN fails g > 0 and becomes 0, as do negative values.
    for (float& g : gains)
        g = g > 0.0f ? std::min(g, kMaxFilterGain) : 0.0f;
}

// With count 3 and every gain 1, V is 1, -1, 1 and the magnitudes come out 1, -2, 1: the ends take
// 0.5 * 1 - 0.5 * -1, the middle -1 - 0.5 - 0.5.
void centreAndTaperGains(std::span<const float> gains, std::span<float> magnitudes) noexcept {
    const std::size_t count = std::min(gains.size(), magnitudes.size());
    // The end formulas each need a neighbour, so fewer than two entries leave magnitudes
    // untouched.
    if (count < 2)
        return;
    const auto v = [&](std::size_t j) { return j % 2 == 0 ? gains[j] : -gains[j]; };
    const std::size_t last = count - 1;
    // Mirroring puts V[1] on both sides of bin 0, so V0 - (V1 + V1) / 2 halved becomes 0.5 * V0 -
    // 0.5 * V1; the last bin is handled the same way.
    magnitudes[0] = 0.5f * v(0) - 0.5f * v(1);
    for (std::size_t j = 1; j < last; ++j)
        magnitudes[j] = v(j) - 0.5f * v(j - 1) - 0.5f * v(j + 1);
    magnitudes[last] = 0.5f * v(last) - 0.5f * v(last - 1);
}

void buildHopKernel(std::span<const float> magnitudes, std::span<const ComplexBin> phasors,
                    ComplexBin offset, std::span<float> kernelSpectrum, unsigned n) noexcept {
    const unsigned quarter = n / 4;
    // A bin j up to n / 4 is read from both input spans, and n + 2 floats are written, so shorter
    // spans or lengths outside the FFT set leave the kernel untouched.
    if (n < 8 || !isFftLength(n) || magnitudes.size() <= quarter || phasors.size() <= quarter ||
        kernelSpectrum.size() < n + 2)
        return;
    // The n / 4 + 1 bins are the complex product phasors[j] * offset scaled by magnitudes[j],
    // giving the spectrum of an n / 2 point real frame.
    for (unsigned j = 0; j <= quarter; ++j) {
        const ComplexBin p = phasors[j];
        const ComplexBin rotated{p.re * offset.re - p.im * offset.im,
                                 p.re * offset.im + p.im * offset.re};
        kernelSpectrum[2 * j] = magnitudes[j] * rotated.re;
        kernelSpectrum[2 * j + 1] = magnitudes[j] * rotated.im;
    }
    realFftInverse(kernelSpectrum.data(), n / 2);
    // Clearing every float from n / 2 up to n + 1 zero-pads the n / 2 taps to length n before the
    // forward transform.
    std::fill(kernelSpectrum.begin() + n / 2, kernelSpectrum.begin() + n + 2, 0.0f);
    realFftForward(kernelSpectrum.data(), n);
    // The product of two frames carries the scale 2/n once too often; DC and Nyquist doubled
    // bring them to the inner bins' footing so the whole kernel keeps one gain.
    kernelSpectrum[0] *= 2.0f;
    kernelSpectrum[n] *= 2.0f;
}

void filterHop(std::span<const float> history, std::span<const float> kernelSpectrum,
               std::span<const float> window, std::span<float> block, unsigned n) noexcept {
    if (!isFftLength(n) || history.size() < n || kernelSpectrum.size() < n + 2 ||
        window.size() < n / 2 || block.size() < n + 2)
        return;
    std::copy_n(history.begin(), n, block.begin());
    realFftForwardSaturating(block.data(), n);
    for (unsigned k = 0; k <= n / 2; ++k) {
        const ComplexBin y = complexProduct({block[2 * k], block[2 * k + 1]},
                                            {kernelSpectrum[2 * k], kernelSpectrum[2 * k + 1]});
        block[2 * k] = y.re;
        block[2 * k + 1] = y.im;
    }
    realFftInverseSaturating(block.data(), n);
    // The kernel has n / 2 taps, so only samples from n / 2 on are free of wrap-around and get the
    // window; the first half is left as the inverse transform wrote it.
    for (unsigned i = 0; i < n / 2; ++i)
        block[n / 2 + i] = saturatingProduct(block[n / 2 + i], window[i]);
}

} // namespace spectral
