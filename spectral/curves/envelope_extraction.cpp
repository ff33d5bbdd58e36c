// The envelope extractor's steps and the pass loop that joins them.
#include "spectral/curves/envelope_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/curves/scales.h"

namespace spectral {

void binLevels(std::span<const ComplexBin> frame, std::span<float> levels) noexcept {
    // levels must be at least as long as frame.
    for (std::size_t k = 0; k < frame.size(); ++k)
        levels[k] = levelToPosition(binMagnitude(frame[k]));
}

void markLevelPeaks(std::span<const float> levels, std::span<std::uint8_t> peakFlags) noexcept {
    const std::size_t bins = levels.size();
    for (std::size_t k = 0; k < bins; ++k) {
        // With levels 0, 3, 3, 1, bin 1 is flagged (3 > 0 and 3 >= 3) but bin 2 is not (3 > 3
        // fails), so a plateau is marked only at its first bin.
        const float before = k > 0 ? levels[k - 1] : 0.0f;
        const bool rises = levels[k] > before;
        const bool holds = k + 1 == bins || levels[k] >= levels[k + 1];
        peakFlags[k] = rises && holds ? 1 : 0;
    }
}

void smoothForwardAboveLevels(std::span<float> envelope, std::span<const float> levels,
                              float a) noexcept {
    if (envelope.empty())
        return;
    // Starting t at the first value makes bin 0's step move towards itself, so only the level
    // floor can change it.
    float t = envelope[0];
    for (std::size_t k = 0; k < envelope.size(); ++k) {
        const float x = onePoleStep(envelope[k], t, a);
        // A NaN step fails x > levels[k] and takes the level.
        envelope[k] = x > levels[k] ? x : levels[k];
        t = envelope[k];
    }
}

void smoothBackward(std::span<float> envelope, float a) noexcept {
    if (envelope.empty())
        return;
    // This starts from the last value, so the last bin's step moves towards itself as well.
    float t = envelope.back();
    for (std::size_t k = envelope.size(); k-- > 0;) {
        envelope[k] = onePoleStep(envelope[k], t, a);
        t = envelope[k];
    }
}

namespace {

// Multiplies bins from to to (inclusive) by factors running linearly from v at `from` towards e
// at `end` (exclusive of end unless to == end).
void rampFactors(std::span<float> envelope, std::size_t from, std::size_t to, std::size_t end,
                 float v, float e) noexcept {
    // span is never 0 where it is called: from <= to < end before a peak, and from < last at the
    // end. From 2 to 4 with end 5, v 1 and e 3, the factors are 1, 1.667 and 2.333. Bin 5 itself
    // gets e later, as the from of the next ramp.
    const auto span = static_cast<float>(end - from);
    for (std::size_t q = from; q <= to; ++q)
        envelope[q] *= v + (e - v) * static_cast<float>(q - from) / span;
}

} // namespace

void liftOntoPeaks(std::span<float> envelope, std::span<const float> levels,
                   std::span<const std::uint8_t> peakFlags) noexcept {
    const std::size_t bins = envelope.size();
    if (bins == 0)
        return;
    const std::size_t last = bins - 1;
    std::size_t i0 = 0;
    float v = 1.0f;
    for (std::size_t k = 0; k < bins; ++k) {
        // The negated comparison also skips a NaN level or envelope.
        if (peakFlags[k] == 0 || !(levels[k] > envelope[k]))
            continue;
        const float e = levels[k] / envelope[k];
        if (!std::isfinite(e))
            continue;
        // A peak at bin 0 has nothing before it to ramp, so it only sets where the next ramp
        // starts.
        if (k > 0)
            rampFactors(envelope, i0, k - 1, k, v, e);
        i0 = k;
        v = e;
    }
    // The last ramp runs from the last lifted peak's factor back to 1 at the last bin; when that
    // peak is the last bin itself, no ramp runs.
    if (i0 < last)
        rampFactors(envelope, i0, last, last, v, 1.0f);
}

void addMaximumSpacings(std::span<const float> envelope, std::span<const float> levels,
                        std::span<float> spacingLevels,
                        std::span<std::int32_t> spacingCounts) noexcept {
    // With fewer than 3 bins there is no inner bin that could be a maximum.
    if (envelope.size() < 3)
        return;
    bool seen = false;
    std::size_t previous = 0;
    for (std::size_t j = 1; j + 1 < envelope.size(); ++j) {
        if (!(envelope[j] > envelope[j - 1] && envelope[j] > envelope[j + 1]))
            continue;
        if (seen) {
            const std::size_t d = j - previous;
            // d is at most bins - 2, so spacingLevels always has its entry, while counts are
            // bounded by their own span.
            spacingLevels[d] += levels[j];
            if (d < spacingCounts.size())
                ++spacingCounts[d];
        }
        seen = true;
        previous = j;
    }
}

float meanSpacing(std::span<const float> spacingLevels) noexcept {
    float weighted = 0.0f;
    float total = 0.0f;
    for (std::size_t d = 0; d < spacingLevels.size(); ++d) {
        weighted += static_cast<float>(d) * spacingLevels[d];
        total += spacingLevels[d];
    }
    // The quotient is checked after it is formed, so an empty total (0 / 0) or overflow gives 0.
    // For example, S[2] = 1 and S[4] = 3 give (2 + 12) / 4 = 3.5.
    const float h = weighted / total;
    return total > 0.0f && std::isfinite(h) ? h : 0.0f;
}

float recurrenceMeasure(std::span<const float> spacingLevels,
                        std::span<const std::int32_t> spacingCounts) noexcept {
    float recurring = 0.0f;
    float total = 0.0f;
    for (std::size_t k = 1; k + 1 < spacingCounts.size(); ++k) {
        const float s2 = spacingLevels[k] * spacingLevels[k];
        // The fourth power lets the heaviest spacings decide the measure. If only S[3] has weight
        // and this pass counted one spacing among 2, 3 and 4, r is 1.
        const float weight = s2 * s2;
        const auto near = spacingCounts[k - 1] + spacingCounts[k] + spacingCounts[k + 1];
        recurring += weight * static_cast<float>(near);
        total += weight;
    }
    const float r = recurring / total;
    return total > 0.0f && std::isfinite(r) ? r : 0.0f;
}

ComplexBin envelopeBin(float p) noexcept {
    return {p > 0.0f ? positionToLevel(p) : 0.0f, 0.0f};
}

ComplexBin inverseEnvelopeBin(float p) noexcept {
    if (!(p > 0.0f))
        return {1.0f, 0.0f};
    const float e = positionToLevel(p);
    if (e >= 1e-5f)
        return {1.0f / e, 0.0f};
    // Below 1e-5 a straight line from 1 at e = 0 that meets 1 / e at e = 1e-5, so that a nearly
    // silent band is left alone instead of being raised by up to the float range.
    return {1.0f + e * 0.99999f / 9.9999994e-11f, 0.0f};
}

namespace {

// Starting coefficient: the spacing of (bins - 1) / 256, wider for larger frames.
float firstSpacing(std::size_t last) noexcept {
    // (bins - 1) * 4 / 1024, which is (bins - 1) / 256; 512 bins give about 2.
    return static_cast<float>(last) * 4.0f * 0.0009765625f;
}

// One pass: smoothing both ways, the lift onto the peaks and this pass's maxima. Returns whether
// the statistics ask for another pass, with the spacing for it in h.
bool envelopePass(EnvelopeWorkspace& w, std::size_t bins, float& h) noexcept {
    const std::span<float> envelope(w.envelope.data(), bins);
    const std::span<const float> levels(w.levels.data(), bins);
    const std::span<float> spacingLevels(w.spacingLevels.data(), bins);
    const std::span<std::int32_t> spacingCounts(w.spacingCounts.data(), bins / 2 + 1);

    // h = 2 gives a = 2 / 8.283, about 0.241.
    const float a = h / (h + kTwoPi);
    smoothForwardAboveLevels(envelope, levels, a);
    smoothBackward(envelope, a);
    liftOntoPeaks(envelope, levels, std::span(w.peakFlags.data(), bins));
    addMaximumSpacings(envelope, levels, spacingLevels, spacingCounts);
    h = meanSpacing(spacingLevels);
    const float r = recurrenceMeasure(spacingLevels, spacingCounts);
    // The counts are cleared after each pass, while spacingLevels keeps adding up over all of the
    // frame's passes.
    std::fill(spacingCounts.begin(), spacingCounts.end(), 0);
    // Without a mean spacing or a stop measure there is nothing to steer another pass by.
    return h > 0.0f && r > 0.999f;
}

} // namespace

int extractEnvelope(std::span<const ComplexBin> frame, EnvelopeWorkspace& workspace,
                    std::span<ComplexBin> envelopeOut, std::span<ComplexBin> inverseOut) noexcept {
    const std::size_t bins = frame.size();
    // The bound keeps every span within the workspace's fixed arrays.
    if (bins < 2 || bins > static_cast<std::size_t>(kMaxBins))
        return 0;
    EnvelopeWorkspace& w = workspace;
    const std::span<float> levels(w.levels.data(), bins);
    binLevels(frame, levels);
    markLevelPeaks(levels, std::span(w.peakFlags.data(), bins));
    // The envelope starts as the levels themselves.
    std::copy(levels.begin(), levels.end(), w.envelope.begin());
    // The statistics are reset for each frame, because a pass only adds to them.
    std::fill_n(w.spacingLevels.begin(), bins, 0.0f);
    std::fill_n(w.spacingCounts.begin(), bins / 2 + 1, 0);

    // bins >= 2 here, so max_element has an element to read; a frame with no level above 0 zeroes
    // both outputs, so its inverse is 0 rather than 1.
    if (!(*std::max_element(levels.begin(), levels.end()) > 0.0f)) {
        std::fill_n(envelopeOut.begin(), bins, ComplexBin{});
        if (!inverseOut.empty())
            std::fill_n(inverseOut.begin(), bins, ComplexBin{});
        return 0;
    }

    float h = firstSpacing(bins - 1);
    int passes = 0;
    // The pass that asks for no more is still counted, so a frame with a level reports at least
    // one pass.
    while (passes < kMaxEnvelopePasses) {
        ++passes;
        if (!envelopePass(w, bins, h))
            break;
    }
    for (std::size_t k = 0; k < bins; ++k)
        envelopeOut[k] = envelopeBin(w.envelope[k]);
    if (!inverseOut.empty())
        for (std::size_t k = 0; k < bins; ++k)
            inverseOut[k] = inverseEnvelopeBin(w.envelope[k]);
    return passes;
}

} // namespace spectral
