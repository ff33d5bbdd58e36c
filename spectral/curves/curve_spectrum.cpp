// Spectra drawn from curves.
#include "spectral/curves/curve_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/volts.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

float curveGeneratorGain(float gain, bool linearAmplitude) noexcept {
    if (linearAmplitude)
        return gain > 0.0f ? kUnitsPerVolt * gain : 0.0f;
    // The constant is ln(10) / 20, so this is 10^(gain / 20), computed in double: a gain of 20
    // gives exp(2.3026), which is 10.
    const double amplitude = std::exp(static_cast<double>(gain) * 0.115129255);
    return levelToPosition(static_cast<float>(amplitude));
}

void curveValuesToMagnitudes(std::span<float> values, float d, bool linearAmplitude) noexcept {
    for (float& value : values) {
        const float scaled = d * clampUnit(value);
        value = linearAmplitude ? scaled : positionToLevel(scaled);
    }
}

void fillPointMagnitudes(const CurvePoints& curve, float axisTop, FrequencyAxis axis, float d,
                         bool linearAmplitude, std::span<float> table) noexcept {
    // Zeroing first means a bin that no point lands on reads 0, and an empty table is only
    // cleared.
    std::fill(table.begin(), table.end(), 0.0f);
    if (table.empty())
        return;
    const std::size_t last = table.size() - 1;
    const auto m = static_cast<float>(last);
    // Clamping the count means an invalid parse (count 0) writes nothing, and indexing never
    // passes the array's 100 points.
    const int count = std::clamp(curve.count, 0, kMaxCurvePoints);
    for (int i = 0; i < count; ++i) {
        const CurvePoint point = curve.points[static_cast<std::size_t>(i)];
        const float position = point.x * axisTop;
        const float fraction =
            axis == FrequencyAxis::Logarithmic ? positionToFrequency(position) : position;
        const float index = std::trunc(fraction * m);
        // The negated test also drops a NaN index, such as one from a NaN x.
        if (!(index >= 0.0f && index <= m))
            continue;
        // Unlike curveValuesToMagnitudes, y is scaled without clampUnit.
        const float value = point.y * d;
        table[static_cast<std::size_t>(index)] = linearAmplitude ? value : positionToLevel(value);
    }
}

void curveValuesToPhasors(std::span<const float> values, std::span<ComplexBin> phasors) noexcept {
    const std::size_t bins = std::min(values.size(), phasors.size());
    for (std::size_t k = 0; k < bins; ++k) {
        const float c = clampUnit(values[k]);
        // A phase shifted by half a cycle: c = 0 gives 0.5 cycles and c = 0.75 gives 0.25.
        phasors[k] = phasorFromCycles(c < 0.5f ? c + 0.5f : c - 0.5f);
    }
}

void combineSpectrum(std::span<const float> magnitudes, std::span<const ComplexBin> phasors,
                     std::span<ComplexBin> frame) noexcept {
    const std::size_t bins = std::min({magnitudes.size(), phasors.size(), frame.size()});
    if (bins == 0)
        return;
    for (std::size_t k = 0; k < bins; ++k)
        frame[k] = {magnitudes[k] * phasors[k].re, magnitudes[k] * phasors[k].im};
    // The imaginary parts of the first and last bins are cleared, so that the DC and Nyquist bins
    // of a real signal's spectrum stay real.
    frame[0].im = 0.0f;
    frame[bins - 1].im = 0.0f;
}

} // namespace spectral
