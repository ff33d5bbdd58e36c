// The synthesis steps of the spectrum generators: harmonic series, peak lists and windowed noise.
#include "spectral/curves/spectrum_generators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "spectral/curves/scales.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"

namespace spectral {

namespace {

constexpr int kPartialTaps = 17;
constexpr int kListPeakTaps = 33;
// Beyond this a geometric series has long left every frame; stopping there bounds the work.
constexpr float kLastGeometricPosition = 1000000.0f;

void clearEndImaginaryParts(std::span<ComplexBin> frame) {
    if (frame.empty())
        return;
    frame.front().im = 0.0f;
    frame.back().im = 0.0f;
}

bool hasPartials(const HarmonicSeries& s) {
    const float lowestSpacing = s.geometric ? 1.0f : 0.0f;
    return s.fundamentalBins > 0.0f && s.spacing > lowestSpacing;
}

} // namespace

void synthesizeHarmonics(const HarmonicSeries& series, float cyclesPerHopBin,
                         std::span<float, kMaxPartials> phases,
                         std::span<ComplexBin> frame) noexcept {
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    if (hasPartials(series)) {
        const float p0 = series.fundamentalBins;
        const float d = series.spacing;
        float position = p0;
        float amplitude = series.amplitude;
        for (std::size_t k = 0; k < phases.size(); ++k) {
            addSinusoid(frame, position, KernelCentre::Below, amplitude, phases[k], kPartialTaps);
            phases[k] = wrapCycles(phases[k] + position * cyclesPerHopBin);
            if (!series.geometric) {
                position = position + p0 * d;
                if (series.rollOff)
                    amplitude = series.amplitude / (1.0f + static_cast<float>(k + 1) * d);
            } else {
                position = position * d;
                if (position > kLastGeometricPosition)
                    break;
                if (series.rollOff)
                    amplitude = amplitude / d;
            }
        }
    }
    clearEndImaginaryParts(frame);
}

void synthesizePeakList(const CurvePoints& points, float axisTop, float ratio,
                        float cyclesPerHopBin, std::span<float, kMaxCurvePoints> phases,
                        std::span<ComplexBin> frame) noexcept {
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    const auto count = static_cast<std::size_t>(std::clamp(points.count, 0, kMaxCurvePoints));
    const auto topBin = static_cast<float>(std::max<std::ptrdiff_t>(std::ssize(frame) - 1, 0));
    for (std::size_t k = 0; k < count; ++k) {
        const CurvePoint point = points.points[k];
        if (point.y <= 0.0f)
            continue;
        const float fractionOfNyquist = positionToFrequency(point.x * axisTop);
        if (fractionOfNyquist > 1.0f)
            break;
        const float position = fractionOfNyquist * topBin * ratio;
        addSinusoid(frame, position, KernelCentre::Below, positionToLevel(point.y), phases[k],
                    kListPeakTaps);
        phases[k] = wrapCycles(phases[k] + position * cyclesPerHopBin);
    }
    clearEndImaginaryParts(frame);
}

double noiseAmplitude(float level, bool levelInDb, bool sizeGain, int n) noexcept {
    double a = levelInDb ? std::pow(10.0, static_cast<double>(level) / 20.0)
                         : static_cast<double>(level) * 0.1;
    if (sizeGain) {
        const int lengthShift = std::countr_zero(static_cast<unsigned>(std::max(n, 1)));
        a *= std::ldexp(1.0, lengthShift / 2 - 1);
    }
    return a;
}

NoiseMapping noiseMapping(double amplitude) noexcept {
    return {2.0 * amplitude / 4294967296.0, -amplitude};
}

void fillNoiseFrame(std::uint32_t& state, int hopSamples, NoiseMapping mapping,
                    std::span<const float> window, std::span<float> samples) noexcept {
    const std::size_t n = std::min(window.size(), samples.size());
    std::uint32_t s = state;
    for (std::size_t j = 0; j < n; ++j) {
        if (static_cast<std::ptrdiff_t>(j) == hopSamples)
            state = s;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const double value = static_cast<double>(s) * mapping.scale + mapping.offset;
        samples[j] = static_cast<float>(value) * window[j];
    }
}

} // namespace spectral
