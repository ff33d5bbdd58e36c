// The synthesis steps of the spectrum generators: harmonic series, peak lists and windowed noise.
#include "spectral/curves/spectrum_generators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"

namespace spectral {

namespace {

constexpr int kPartialTaps = 17;
constexpr int kListPeakTaps = 33;
// Beyond this a geometric series has long left every frame; stopping there bounds the work.
constexpr float kLastGeometricPosition = 1000000.0f;

// Keeps the end bins real, dropping any imaginary part the kernels added there.
void clearEndImaginaryParts(std::span<ComplexBin> frame) {
    // front() and back() need a non-empty span.
    if (frame.empty())
        return;
    frame.front().im = 0.0f;
    frame.back().im = 0.0f;
}

bool hasPartials(const HarmonicSeries& s) {
    // A geometric series needs spacing above 1 for its positions to grow; an arithmetic one needs
    // it above 0. A NaN field fails both comparisons, so nothing is written.
    const float lowestSpacing = s.geometric ? 1.0f : 0.0f;
    return s.fundamentalBins > 0.0f && s.spacing > lowestSpacing;
}

// Calls visit(k, position, amplitude) for partial k = 0, 1, ... of the series, until the last.
template <typename Visit> void forEachPartial(const HarmonicSeries& series, Visit&& visit) {
    const float p0 = series.fundamentalBins;
    const float d = series.spacing;
    float position = p0;
    float amplitude = series.amplitude;
    // At most kMaxPartials are visited, so k always indexes phases within range.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxPartials); ++k) {
        visit(k, position, amplitude);
        if (!series.geometric) {
            // With p0 = 10 and d = 1 the partials lie at 10, 20, 30. Roll-off gives partial k the
            // amplitude amplitude / (1 + k d): 1, 1/2, 1/3.
            position = position + p0 * d;
            if (series.rollOff)
                amplitude = series.amplitude / (1.0f + static_cast<float>(k + 1) * d);
        } else {
            // With p0 = 10 and d = 2 the partials lie at 10, 20, 40; roll-off divides the
            // amplitude by d each time. A position past the limit breaks before it is visited.
            position = position * d;
            if (position > kLastGeometricPosition)
                break;
            if (series.rollOff)
                amplitude = amplitude / d;
        }
    }
}

void writePartials(const HarmonicSeries& series, std::span<const float, kMaxPartials> phases,
                   std::span<ComplexBin> frame) {
    forEachPartial(series, [&](std::size_t k, float position, float amplitude) {
        addSinusoid(frame, position, KernelCentre::Below, amplitude, phases[k], kPartialTaps);
    });
}

} // namespace

void synthesizeHarmonics(const HarmonicSeries& series, float cyclesPerHopBin,
                         std::span<float, kMaxPartials> phases,
                         std::span<ComplexBin> frame) noexcept {
    // The frame is cleared because partials are added into it.
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    if (hasPartials(series)) {
        writePartials(series, phases, frame);
        // When a sum left the float range, the series is written again at amplitude times
        // kHeadroom and scaled back with scaleHeld.
        if (!allFinite(partsOf(frame))) [[unlikely]] {
            HarmonicSeries quieter = series;
            quieter.amplitude *= kHeadroom;
            std::fill(frame.begin(), frame.end(), ComplexBin{});
            writePartials(quieter, phases, frame);
            scaleHeld(partsOf(frame), 1.0f / kHeadroom);
        }
        // The same walk as the writing keeps k aligned with its partial. Phases advance only when
        // the series has partials.
        forEachPartial(series, [&](std::size_t k, float position, float) {
            phases[k] = wrapCycles(phases[k] + position * cyclesPerHopBin);
        });
    }
    clearEndImaginaryParts(frame);
}

void synthesizePeakList(const CurvePoints& points, float axisTop, float ratio,
                        float cyclesPerHopBin, std::span<float, kMaxCurvePoints> phases,
                        std::span<ComplexBin> frame) noexcept {
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    // Clamping keeps a negative or oversized count from indexing past points or phases.
    const auto count = static_cast<std::size_t>(std::clamp(points.count, 0, kMaxCurvePoints));
    // The index of the last bin, 0 for an empty frame, so Nyquist maps onto it.
    const auto topBin = static_cast<float>(std::max<std::ptrdiff_t>(std::ssize(frame) - 1, 0));
    for (std::size_t k = 0; k < count; ++k) {
        const CurvePoint point = points.points[k];
        // Such a point writes nothing, and its phase does not advance.
        if (point.y <= 0.0f)
            continue;
        const float fractionOfNyquist = positionToFrequency(point.x * axisTop);
        // The first point above Nyquist ends the list; later points are neither written nor
        // advanced.
        if (fractionOfNyquist > 1.0f)
            break;
        // Half of Nyquist with 513 bins and ratio 1 gives position 256.
        const float position = fractionOfNyquist * topBin * ratio;
        addSinusoid(frame, position, KernelCentre::Below, positionToLevel(point.y), phases[k],
                    kListPeakTaps);
        phases[k] = wrapCycles(phases[k] + position * cyclesPerHopBin);
    }
    clearEndImaginaryParts(frame);
}

double noiseAmplitude(float level, bool levelInDb, bool sizeGain, int n) noexcept {
    // In dB, -20 gives 0.1; otherwise the level is divided by ten, so 10 gives 1.
    double a = levelInDb ? std::pow(10.0, static_cast<double>(level) / 20.0)
                         : static_cast<double>(level) * 0.1;
    if (sizeGain) {
        // For n = 1024, countr_zero is 10 and the factor is 2^(10/2 - 1) = 16. Only trailing zeros
        // count, and n <= 0 gives 0.5.
        const int lengthShift = std::countr_zero(static_cast<unsigned>(std::max(n, 1)));
        a *= std::ldexp(1.0, lengthShift / 2 - 1);
    }
    // Far beyond the float range every sample is held to it all the same; here the mapping of
    // the states onto samples still stays finite in double precision.
    constexpr double kLargestAmplitude = std::numeric_limits<double>::max() / 4.0;
    return std::clamp(a, -kLargestAmplitude, kLargestAmplitude);
}

NoiseMapping noiseMapping(double amplitude) noexcept {
    // The 2^32 states map linearly onto -amplitude up to just below +amplitude: state 0 gives
    // -amplitude, 2^31 gives 0.
    return {2.0 * amplitude / 4294967296.0, -amplitude};
}

void fillNoiseFrame(std::uint32_t& state, int hopSamples, NoiseMapping mapping,
                    std::span<const float> window, std::span<float> samples) noexcept {
    // Samples past the window's length are left as they are.
    const std::size_t n = std::min(window.size(), samples.size());
    std::uint32_t s = state;
    for (std::size_t j = 0; j < n; ++j) {
        // The state that produced sample hopSamples is kept, so the next frame starts with this
        // frame's sample hopSamples. If hopSamples is not below n, the state is left unchanged.
        if (static_cast<std::ptrdiff_t>(j) == hopSamples)
            state = s;
        // A 32-bit xorshift step with shifts 13, 17 and 5; a zero state stays zero.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const double value = static_cast<double>(s) * mapping.scale + mapping.offset;
        // The value is held to the float range before the window scales it.
        samples[j] = holdToFloatRange(value) * window[j];
    }
}

} // namespace spectral
