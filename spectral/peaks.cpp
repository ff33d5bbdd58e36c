// Peak picking over a frame's magnitudes and the three-bin refinement of one peak.
#include "spectral/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/bin_math.h"
#include "spectral/fast_math.h"
#include "spectral/numeric.h"
#include "spectral/phasor.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// |X[k]| of every bin in one pass, four bins at a time: each lane squares, adds and takes the
// correctly rounded square root exactly as magnitude() does.
void computeMagnitudes(std::span<const ComplexBin> frame, float* mags) noexcept {
    const float* x = &frame.data()->re;
    const std::size_t bins = frame.size();
    std::size_t k = 0;
#ifdef __SSE2__
    for (; k + 4 <= bins; k += 4) {
        const __m128 lo = _mm_loadu_ps(x + 2 * k), hi = _mm_loadu_ps(x + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 squared = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
        _mm_storeu_ps(mags + k, _mm_sqrt_ps(squared));
    }
#endif
    for (; k < bins; ++k)
        mags[k] = magnitude(frame[k]);
}

} // namespace

int pickPeaks(std::span<const ComplexBin> frame, PeakRegions& regions) noexcept {
    regions.count = 0;
    if (frame.size() > static_cast<std::size_t>(kMaxBins))
        return 0;
    const auto bins = static_cast<int>(frame.size());
    auto& mags = regions.magnitudes;
    computeMagnitudes(frame, mags.data());
    int count = 0;
    int valley = 0;
    float lowest = kNoValleyYet;
    float previous = 0.0f;
    for (int k = 0; k < bins; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        const float m = mags[ku];
        const float next = k + 1 < bins ? mags[ku + 1] : 0.0f;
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

namespace {

// The bins an estimate reads: the frame, up to kMaxBins of it.
int estimatedBins(std::span<const ComplexBin> frame) noexcept {
    return static_cast<int>(std::min(frame.size(), static_cast<std::size_t>(kMaxBins)));
}

// The peak's offset v from bin k (2 <= k <= bins - 3), clamped so that k + v lies in the frame.
float peakOffset(std::span<const ComplexBin> frame, int bins, int k, bool hann) noexcept {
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
    return std::isnan(v) ? 0.0f : std::clamp(v, -kf, static_cast<float>(bins - 1) - kf);
}

} // namespace

float estimatePeakPosition(std::span<const ComplexBin> frame, int bin, bool hann) noexcept {
    const int bins = estimatedBins(frame);
    if (bins < 5)
        return static_cast<float>(std::clamp(bin, 0, std::max(bins - 1, 0)));
    const int k = std::clamp(bin, 2, bins - 3);
    return static_cast<float>(k) + peakOffset(frame, bins, k, hann);
}

PeakEstimate estimatePeak(std::span<const ComplexBin> frame, int bin, bool hann) noexcept {
    const int bins = estimatedBins(frame);
    if (bins < 5)
        return {static_cast<float>(std::clamp(bin, 0, std::max(bins - 1, 0))), 0.0f, 0.0f};
    const int k = std::clamp(bin, 2, bins - 3);
    const ComplexBin centre = frame[static_cast<std::size_t>(k)];
    const auto kf = static_cast<float>(k);
    const float v = peakOffset(frame, bins, k, hann);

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
