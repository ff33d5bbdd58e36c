// The per-bin work of the curve-driven effects and generators.
#include "spectral/curve_effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "spectral/fft.h"
#include "spectral/phasor.h"
#include "spectral/scales.h"

namespace spectral {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

// Warp targets are held within +-2^40: exact integers in a float and in 64 bits, and so far from
// any frame that the ramps towards them are flat to within rounding.
constexpr float kFarTarget = 1099511627776.0f;

// Infinities become plus or minus FLT_MAX. A NaN compares false both ways and passes through
// unchanged, so callers screen it first, as transferFactor does.
float limitFinite(float x) noexcept {
    return std::clamp(x, -kLargest, kLargest);
}

// A purely real bin takes fabs(re). Its magnitude is then exact, and re = 1e30 does not overflow
// to infinity by squaring.
float magnitudeOf(ComplexBin b) noexcept {
    return b.im == 0.0f ? std::fabs(b.re) : std::sqrt(b.re * b.re + b.im * b.im);
}

// Example: factor 1.5 at bin 3 gives 4.5, truncated to 4; factor -0.5 at bin 3 gives -1.5,
// truncated toward zero to -1. An infinite product is held at 2^40.
std::int64_t warpTarget(float factor, std::size_t bin) noexcept {
    const float position = factor * static_cast<float>(bin);
    if (std::isnan(position))
        return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(position, -kFarTarget, kFarTarget)));
}

} // namespace

float clampUnit(float u) noexcept {
    // The negated test sends NaN, zero and negatives alike to 0.
    if (!(u > 0.0f))
        return 0.0f;
    return u < 1.0f ? u : 1.0f;
}

float readTableAt(std::span<const float> table, float u) noexcept {
    if (table.empty())
        return 0.0f;
    const std::size_t last = table.size() - 1;
    if (!(u > 0.0f))
        return table[0];
    if (u > 1.0f)
        return table[last];
    // Example with 5 entries (last = 4) and u = 0.3: q = 1.2, j = 1, f = 0.2, giving 0.8 * t[1] +
    // 0.2 * t[2]. At u = 1, j = 4 and f = 0, and the guard skips the read past the end.
    const float q = static_cast<float>(last) * u;
    const auto j = static_cast<std::size_t>(q);
    const float f = q - static_cast<float>(j);
    float value = (1.0f - f) * table[j];
    if (j + 1 <= last)
        value += f * table[j + 1];
    return value;
}

void fillRangeTable(std::span<float> table, float rangeA) noexcept {
    if (table.empty())
        return;
    // The step 2/(size - 1) as the single-precision constant it is for 4096 entries.
    const float step = table.size() > 1 ? 1.0f / static_cast<float>(table.size() - 1) : 0.0f;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Example with 5 entries: step = 0.25. Entry 2 gets exponent 0, so A^0 = 1 sits in the
        // middle; entry 4 gets exponent 1, giving A. A one-entry table gets exponent -1, giving
        // 1/A.
        const float exponent = static_cast<float>(i + i) * step - 1.0f;
        const double power = std::pow(static_cast<double>(rangeA), static_cast<double>(exponent));
        // The power is capped in double before narrowing, so a large A cannot turn into infinity
        // in the float.
        table[i] = static_cast<float>(std::min(power, static_cast<double>(kLargest)));
    }
}

void curveValuesToWarpFactors(std::span<float> values, std::span<const float> rangeTable) noexcept {
    for (float& value : values)
        value = std::min(readTableAt(rangeTable, value), kLargest);
}

void compressionGains(std::span<const ComplexBin> frame, std::span<const float> thresholds,
                      float ratio, std::span<float> gains) noexcept {
    const std::size_t bins = std::min({frame.size(), thresholds.size(), gains.size()});
    if (bins == 0)
        return;
    float previous = 1.0f;
    for (std::size_t k = 0; k < bins; ++k) {
        // The amplitude is compared on the level-position scale and then converted back: t is the
        // threshold as an amplitude.
        const float a = std::sqrt(frame[k].re * frame[k].re + frame[k].im * frame[k].im);
        const float h = thresholds[k];
        float g = 1.0f;
        if (levelToPosition(a) > h) {
            const float t = positionToLevel(h);
            // Example: t = 1, a = 3, ratio 0.5 gives (1 + 1) / 3, about 0.667. For infinite a the
            // general formula would be inf/inf, so its limit, ratio, is used directly.
            g = std::isinf(a) ? ratio : (t + (a - t) * ratio) / a;
        }
        // A gain may fall at once but recovers by only a tenth of the gap per bin.
        const float s = (previous - g) * 0.9f + g;
        gains[k] = g > s ? s : g;
        previous = gains[k];
    }
    // A second pass runs from the top bin down with the same rule, so a dip also recovers
    // gradually toward lower bins. The top bin keeps its value because c starts at it.
    float c = gains[bins - 1];
    for (std::size_t k = bins; k-- > 0;) {
        const float d = gains[k];
        const float s = (c - d) * 0.9f + d;
        gains[k] = d > s ? s : d;
        c = gains[k];
    }
}

float peakMagnitude(std::span<const ComplexBin> frame) noexcept {
    float largest = 0.0f;
    for (const ComplexBin& b : frame) {
        // Powers are compared instead of magnitudes, so only one sqrt is taken. A NaN power fails
        // the comparison and is skipped.
        const float power = b.re * b.re + b.im * b.im;
        if (power > largest)
            largest = power;
    }
    return std::sqrt(largest);
}

float transferFactor(float targetPeak, float peak) noexcept {
    // A zero peak would give infinity or 0/0, so it yields 0. An infinite target over an infinite
    // peak is NaN and also yields 0. Example: target 2 over peak 0.5 gives 4.
    if (peak == 0.0f)
        return 0.0f;
    const float factor = targetPeak / peak;
    return std::isnan(factor) ? 0.0f : limitFinite(factor);
}

void scaleFrame(std::span<ComplexBin> frame, float factor) noexcept {
    for (ComplexBin& b : frame) {
        b.re *= factor;
        b.im *= factor;
    }
}

void binMagnitudes(std::span<const ComplexBin> frame, std::span<float> magnitudes) noexcept {
    const std::size_t bins = std::min(frame.size(), magnitudes.size());
    for (std::size_t k = 0; k < bins; ++k)
        magnitudes[k] = magnitudeOf(frame[k]);
}

float readMagnitudeAt(std::span<const float> magnitudes, float p) noexcept {
    const auto size = static_cast<float>(magnitudes.size());
    // The negated range test also rejects NaN.
    if (!(p > -1.0f && p < size))
        return 0.0f;
    // trunc rounds toward zero. p = -0.25 gives j = 0 and f = 0.25, so 0.75 * m[0] with no second
    // term. p = 2.5 gives 0.5 * m[2] + 0.5 * m[3].
    const float whole = std::trunc(p);
    const auto j = static_cast<std::size_t>(whole);
    const float f = std::fabs(p - whole);
    float value = (1.0f - f) * magnitudes[j];
    if (p >= 0.0f && j + 1 < magnitudes.size())
        value += f * magnitudes[j + 1];
    return value;
}

void shiftScaleEnvelope(std::span<const float> magnitudes, float shiftBins, float scale,
                        std::span<float> output) noexcept {
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] = readMagnitudeAt(magnitudes, (static_cast<float>(i) - shiftBins) * scale);
}

void warpByReading(std::span<const float> magnitudes, std::span<const float> factors,
                   std::span<float> output) noexcept {
    const std::size_t bins = std::min({magnitudes.size(), factors.size(), output.size()});
    for (std::size_t i = 0; i < bins; ++i) {
        const float p = factors[i] * static_cast<float>(i);
        // Negative and NaN positions give 0 here, so the fade-in that readMagnitudeAt gives for -1
        // < p < 0 is not used.
        output[i] = p >= 0.0f ? readMagnitudeAt(magnitudes, p) : 0.0f;
    }
}

void warpByMoving(std::span<const float> magnitudes, std::span<const float> factors,
                  std::span<float> output) noexcept {
    const std::size_t bins = std::min({magnitudes.size(), factors.size(), output.size()});
    // The whole output is zeroed, including any part beyond the bins being warped, because ramps
    // are added into it with +=.
    std::fill(output.begin(), output.end(), 0.0f);
    if (bins == 0)
        return;
    const auto last = static_cast<std::int64_t>(bins) - 1;
    output[0] = magnitudes[0];
    // v is the ramp's running value. It carries over from one bin's ramp to the next.
    float v = magnitudes[0];
    std::int64_t previous = 0;
    for (std::size_t j = 1; j < bins; ++j) {
        const std::int64_t target = warpTarget(factors[j], j);
        // A repeated target leaves v where it is, so that bin's magnitude is never reached.
        if (target == previous)
            continue;
        const std::int64_t direction = target > previous ? 1 : -1;
        const std::int64_t distance = (target - previous) * direction;
        // v steps to magnitudes[j] over distance positions. Example: factor 2 at j = 1 gives
        // target 2, step (m1 - m0) / 2, output[1] += m0 + step and output[2] += m1.
        const float step = (magnitudes[j] - v) / static_cast<float>(distance);
        // The walk covers previous + direction .. target; only its part inside 0..last is visited
        // position by position, the stretches outside are stepped over as a whole.
        const std::int64_t first = previous + direction;
        const std::int64_t lo = std::max(std::min(first, target), std::int64_t{0});
        const std::int64_t hi = std::min(std::max(first, target), last);
        if (lo > hi) {
            v += step * static_cast<float>(distance);
        } else {
            const std::int64_t entry = direction > 0 ? lo : hi;
            const std::int64_t exit = direction > 0 ? hi : lo;
            // Example walking down: previous 10, target 2, last 5. first = 9 and entry = 5, so
            // before = 4 covers positions 9..6; then positions 5..2 are visited.
            const std::int64_t before = (entry - first) * direction;
            if (before > 0)
                v += step * static_cast<float>(before);
            for (std::int64_t p = entry;; p += direction) {
                v += step;
                // Ramps that fold back over the same position add together.
                output[static_cast<std::size_t>(p)] += v;
                if (p == exit)
                    break;
            }
            const std::int64_t after = (target - exit) * direction;
            if (after > 0)
                v += step * static_cast<float>(after);
        }
        previous = target;
    }
}

void applyTimeEnvelope(std::span<float> buffer, unsigned n, std::span<const float> envelope,
                       float gain, bool symmetric) noexcept {
    const std::size_t length = n;
    // The buffer must hold the n + 2 floats of the bins' re/im pairs, and the envelope must have
    // enough entries; otherwise nothing is changed.
    if (!isFftLength(n) || buffer.size() < length + 2 ||
        envelope.size() < (symmetric ? length / 2 : length))
        return;
    realFftInverse(buffer.data(), n);
    if (symmetric) {
        // For n = 8 the weight pairs are (0,7), (1,6), (2,5) and (3,4).
        for (std::size_t k = 0; k < length / 2; ++k) {
            const float weight = envelope[k] * gain;
            buffer[k] *= weight;
            buffer[length - 1 - k] *= weight;
        }
    } else {
        for (std::size_t j = 0; j < length; ++j)
            buffer[j] = envelope[j] * gain * buffer[j];
    }
    realFftForward(buffer.data(), n);
}

float curveGeneratorGain(float gain, bool linearAmplitude) noexcept {
    if (linearAmplitude)
        return gain > 0.0f ? 0.1f * gain : 0.0f;
    // 0.115129255 is ln(10)/20, so the exp gives 10^(gain/20). For example, gain 20 gives
    // amplitude 10.
    const double amplitude = std::exp(static_cast<double>(gain) * 0.115129255);
    return levelToPosition(static_cast<float>(amplitude));
}

void curveValuesToMagnitudes(std::span<float> values, float d, bool linearAmplitude) noexcept {
    for (float& value : values) {
        // Example: a value of 1.4 is clamped to 1 and becomes d before any level conversion.
        const float scaled = d * clampUnit(value);
        value = linearAmplitude ? scaled : positionToLevel(scaled);
    }
}

void fillPointMagnitudes(const CurvePoints& curve, float axisTop, FrequencyAxis axis, float d,
                         bool linearAmplitude, std::span<float> table) noexcept {
    std::fill(table.begin(), table.end(), 0.0f);
    if (table.empty())
        return;
    const std::size_t last = table.size() - 1;
    const auto m = static_cast<float>(last);
    // A negative count reads no points, and a count above kMaxCurvePoints reads only that many.
    const int count = std::clamp(curve.count, 0, kMaxCurvePoints);
    for (int i = 0; i < count; ++i) {
        const CurvePoint point = curve.points[static_cast<std::size_t>(i)];
        const float position = point.x * axisTop;
        const float fraction =
            axis == FrequencyAxis::Logarithmic ? positionToFrequency(position) : position;
        // Example: 513 entries (m = 512), linear axis, axisTop 1 and x = 0.25 give bin 128.
        const float index = std::trunc(fraction * m);
        // The negated test also drops a NaN index.
        if (!(index >= 0.0f && index <= m))
            continue;
        const float value = point.y * d;
        table[static_cast<std::size_t>(index)] = linearAmplitude ? value : positionToLevel(value);
    }
}

void curveValuesToPhasors(std::span<const float> values, std::span<ComplexBin> phasors) noexcept {
    const std::size_t bins = std::min(values.size(), phasors.size());
    for (std::size_t k = 0; k < bins; ++k) {
        const float c = clampUnit(values[k]);
        // The phase is moved half a cycle: 0.2 becomes 0.7 cycles and 0.75 becomes 0.25.
        phasors[k] = phasorFromCycles(c < 0.5f ? c + 0.5f : c - 0.5f);
    }
}

void combineSpectrum(std::span<const float> magnitudes, std::span<const ComplexBin> phasors,
                     std::span<ComplexBin> frame) noexcept {
    const std::size_t bins = std::min({magnitudes.size(), phasors.size(), frame.size()});
    // Returning early keeps frame[bins - 1] from indexing below 0.
    if (bins == 0)
        return;
    for (std::size_t k = 0; k < bins; ++k)
        frame[k] = {magnitudes[k] * phasors[k].re, magnitudes[k] * phasors[k].im};
    // The first and last bins of a real signal's spectrum are real, so their im parts are cleared.
    frame[0].im = 0.0f;
    frame[bins - 1].im = 0.0f;
}

} // namespace spectral
