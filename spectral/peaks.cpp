// Peak picking over a frame's magnitudes and the three-bin refinement of one peak.
#include "spectral/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/bin_math.h"
#include "spectral/fast_math.h"
#include "spectral/numeric.h"
#include "spectral/phasor.h"

namespace spectral {

namespace {

constexpr float kMinPeakRise = 0.00005f;
constexpr float kNoValleyYet = 1e30f;

// Angle of a bin in cycles, -0.5..0.5; (0, 0) gives 0.
float argCycles(ComplexBin x) {
    return fastAtan2(x.im, x.re) * kInvTwoPi;
}

// The factor that turns the magnitude at a bin lying |v| bins from the sinusoid into its amplitude:
// 1 / K(|v|) with K the window's kernel, sin(pi v) / (pi v (1 - v^2)) for Hann and
// sin(pi v) / (pi v) for none. The sine is read for |v| itself, so a slightly negative offset keeps
// its precision; where the kernel has a finite limit (v at 0, and 1 for Hann) the limit is used.
float amplitudeFactor(float offsetBins, bool hann) {
    const float a = std::fabs(offsetBins);
    constexpr float kNearLimit = 1e-6f; // the factor differs from its limit by ~3e-6 at most here
    if (a < kNearLimit)
        return 1.0f;
    if (hann && std::fabs(1.0f - a) < kNearLimit)
        return 2.0f;
    const float s = std::fabs(phasorFromCycles(0.5f * a).im);
    if (hann)
        return std::fabs(kPi * a * ((1.0f - a) * (1.0f + a))) / s;
    // Without a window the kernel is 0 one bin away; the floor keeps that ill-posed case finite.
    return kPi * a / std::max(s, 1e-7f);
}

} // namespace

int pickPeaks(std::span<const ComplexBin> frame, PeakRegions& regions) noexcept {
    regions.count = 0;
    if (frame.size() > static_cast<std::size_t>(kMaxBins))
        return 0;
    const auto bins = static_cast<int>(frame.size());
    auto& mags = regions.magnitudes;
    int count = 0;
    int valley = 0;
    float lowest = kNoValleyYet;
    float previous = 0.0f;
    if (bins > 0)
        mags[0] = magnitude(frame[0]);
    for (int k = 0; k < bins; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        const float m = mags[ku];
        const float next = k + 1 < bins ? magnitude(frame[ku + 1]) : 0.0f;
        if (k + 1 < bins)
            mags[ku + 1] = next;
        const bool isPeak = m > previous && m >= next && 2.0f * m - previous - next >= kMinPeakRise;
        if (isPeak) {
            if (count > 0) {
                // A valley lies between two peaks: at the latest the bin before this peak, which
                // is finite (this peak rises above it) and no peak itself, lowered `lowest`.
                regions.regionEnds[static_cast<std::size_t>(count - 1)] = valley;
                ++valley;
            }
            const auto c = static_cast<std::size_t>(count);
            regions.peakBins[c] = k;
            regions.regionStarts[c] = valley;
            ++count;
            lowest = kNoValleyYet;
        } else if (m < lowest) {
            lowest = m;
            valley = k;
        }
        previous = m;
    }
    if (count > 0)
        regions.regionEnds[static_cast<std::size_t>(count - 1)] = bins - 1;
    regions.count = count;
    return count;
}

PeakEstimate estimatePeak(std::span<const ComplexBin> frame, int bin, bool hann) noexcept {
    const auto bins = static_cast<int>(std::min(frame.size(), static_cast<std::size_t>(kMaxBins)));
    if (bins < 5)
        return {static_cast<float>(std::clamp(bin, 0, std::max(bins - 1, 0))), 0.0f, 0.0f};
    const int k = std::clamp(bin, 2, bins - 3);
    const auto ku = static_cast<std::size_t>(k);
    const ComplexBin left = frame[ku - 1];
    const ComplexBin centre = frame[ku];
    const ComplexBin right = frame[ku + 1];

    // The three bins of one sinusoid satisfy a fixed ratio in its offset v; this solves it exactly.
    const ComplexBin d = scaled(centre, 2.0f) - left - right;
    const float d2 = squaredMagnitude(d);
    float v = 0.0f;
    if (d2 != 0.0f) {
        const ComplexBin diff = left - right;
        v = (diff.re * d.re + diff.im * d.im) / d2;
        if (hann)
            v *= 2.0f;
    }
    if (k > 2 && k < bins - 3 && std::fabs(v) > 0.6f) {
        const float ml = magnitude(left);
        const float mr = magnitude(right);
        v = 0.5f * (ml - mr) / (ml + mr - 2.0f * magnitude(centre));
    }
    const auto kf = static_cast<float>(k);
    v = std::isnan(v) ? 0.0f : std::clamp(v, -kf, static_cast<float>(bins - 1) - kf);

    PeakEstimate peak;
    peak.position = kf + v;
    if (std::fabs(v) < 1.25f)
        peak.amplitude = magnitude(centre) * amplitudeFactor(v, hann);
    else
        peak.amplitude = magnitude(v < 0.0f ? frame[0] : frame[static_cast<std::size_t>(bins - 1)]);

    // The phase at bin j of a sinusoid at position p is its phase at t = 0 plus (p - j) / 2 cycles.
    // A peak beyond a clamped bin's neighbour reads its phase from bin 1 or bins - 2 instead.
    const float w = (1.0f + v) / 2.0f;
    float phase = 0.0f;
    if (v < -1.25f)
        phase = argCycles(frame[1]) - w;
    else if (v > 1.25f)
        phase = argCycles(frame[static_cast<std::size_t>(bins - 2)]) - w;
    else
        phase = argCycles(centre) - v / 2.0f;
    peak.phase = wrapCycles(phase);
    return peak;
}

} // namespace spectral
