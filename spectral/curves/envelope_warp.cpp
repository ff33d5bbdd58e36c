// Moving a magnitude envelope along the frequency axis.
#include "spectral/curves/envelope_warp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <cstdint>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/curve.h"

namespace spectral {

namespace {

// Warp targets are held within +-2^40: exact integers in a float and in 64 bits, and so far from
// any frame that the ramps towards them are flat to within rounding.
constexpr float kFarTarget = 1099511627776.0f;

// Clamps the product to ±kFarTarget before truncating toward zero, so an infinite factor lands on
// the bound and a NaN product gives 0. Factor 1.5 at bin 3 gives 4.5, so the target is 4; factor
// -0.3 at bin 5 gives -1.5, so the target is -1.
std::int64_t warpTarget(float factor, std::size_t bin) noexcept {
    const float position = factor * static_cast<float>(bin);
    if (std::isnan(position))
        return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(position, -kFarTarget, kFarTarget)));
}

} // namespace

void fillRangeTable(std::span<float> table, float rangeA) noexcept {
    if (table.empty())
        return;
    // The step 2/(size - 1) as the single-precision constant it is for 4096 entries.
    const float step = table.size() > 1 ? 1.0f / static_cast<float>(table.size() - 1) : 0.0f;
    // i + i times 1/(size - 1), minus 1, runs from -1 to +1. For 5 entries with A = 4 the table is
    // 0.25, 0.5, 1, 2, 4. A single entry gets step 0, so exponent -1 gives 1/A.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float exponent = static_cast<float>(i + i) * step - 1.0f;
        // The power is taken in double and only then held to the float range, so a large A
        // saturates rather than overflowing in float.
        const double power = std::pow(static_cast<double>(rangeA), static_cast<double>(exponent));
        table[i] = holdToFloatRange(power);
    }
}

void curveValuesToWarpFactors(std::span<float> values, std::span<const float> rangeTable) noexcept {
    for (float& value : values)
        value = holdToFloatRange(readTableAt(rangeTable, value));
}

void binMagnitudes(std::span<const ComplexBin> frame, std::span<float> magnitudes) noexcept {
    // Only as many bins as both spans hold are written; any further magnitudes keep their
    // contents.
    const std::size_t bins = std::min(frame.size(), magnitudes.size());
    for (std::size_t k = 0; k < bins; ++k)
        magnitudes[k] = binMagnitudeRealFirst(frame[k]);
}

float readMagnitudeAt(std::span<const float> magnitudes, float p) noexcept {
    const auto size = static_cast<float>(magnitudes.size());
    // The negated test also rejects NaN, since every comparison with NaN is false.
    if (!(p > -1.0f && p < size))
        return 0.0f;
    const float whole = std::trunc(p);
    const auto j = static_cast<std::size_t>(whole);
    const float f = std::fabs(p - whole);
    // p = 2.3 with size 4 gives 0.7*m[2] + 0.3*m[3]. At p = 3.5 there is no upper neighbour, so
    // 0.5*m[3] fades the last bin out. At p = -0.25, j is 0 and f is 0.25, giving 0.75*m[0].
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
        // Negative positions and NaN are zeroed here, so bin 0 gets no fade-in. Factor 2 at bin 3
        // reads bin 6, pulling the envelope towards DC.
        output[i] = p >= 0.0f ? readMagnitudeAt(magnitudes, p) : 0.0f;
    }
}

void warpByMoving(std::span<const float> magnitudes, std::span<const float> factors,
                  std::span<float> output) noexcept {
    const std::size_t bins = std::min({magnitudes.size(), factors.size(), output.size()});
    // The whole output is cleared, beyond bins too, because ramps only add into it.
    std::fill(output.begin(), output.end(), 0.0f);
    if (bins == 0)
        return;
    const auto last = static_cast<std::int64_t>(bins) - 1;
    // Bin 0 is copied without a walk and seeds v and previous at position 0, whatever its factor.
    output[0] = magnitudes[0];
    float v = magnitudes[0];
    std::int64_t previous = 0;
    for (std::size_t j = 1; j < bins; ++j) {
        const std::int64_t target = warpTarget(factors[j], j);
        // A repeated target leaves v at the last ramp's end, so this bin's magnitude is not used.
        if (target == previous)
            continue;
        const std::int64_t direction = target > previous ? 1 : -1;
        const std::int64_t distance = (target - previous) * direction;
        // From previous 2 to target 5, with v = 1 and magnitudes[j] = 4, the step is 1, and
        // positions 3, 4 and 5 get 2, 3 and 4 added.
        const float step = (magnitudes[j] - v) / static_cast<float>(distance);
        // The walk covers previous + direction .. target; only its part inside 0..last is visited
        // position by position, the stretches outside are stepped over as a whole.
        const std::int64_t first = previous + direction;
        // With last 7, a walk from previous 10 to target 3 starts at first 9, so lo is 3 and hi is
        // 7. lo > hi means the whole walk lies outside the frame.
        const std::int64_t lo = std::max(std::min(first, target), std::int64_t{0});
        const std::int64_t hi = std::min(std::max(first, target), last);
        if (lo > hi) {
            // v still reaches this ramp's end value, so the next ramp starts from this bin's
            // magnitude.
            v += step * static_cast<float>(distance);
        } else {
            const std::int64_t entry = direction > 0 ? lo : hi;
            const std::int64_t exit = direction > 0 ? hi : lo;
            // In the example above, entry 7 lies 2 steps past first 9. v advances those 2 steps,
            // so position 7 gets the value a full walk would give it.
            const std::int64_t before = (entry - first) * direction;
            if (before > 0)
                v += step * static_cast<float>(before);
            // The loop stops on equality with exit, which works in both directions; p stays within
            // 0..last.
            for (std::int64_t p = entry;; p += direction) {
                v += step;
                output[static_cast<std::size_t>(p)] += v;
                if (p == exit)
                    break;
            }
            const std::int64_t after = (target - exit) * direction;
            if (after > 0)
                v += step * static_cast<float>(after);
        }
        // previous follows the target even outside the frame, so the next ramp starts there.
        previous = target;
    }
}

} // namespace spectral
