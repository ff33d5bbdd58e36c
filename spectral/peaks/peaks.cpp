// Peak picking over a frame's magnitudes and the three-bin refinement of one peak.
#include "spectral/peaks/peaks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/vector_lanes.h"
#include "spectral/peaks/phasor.h"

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
// correctly rounded square root exactly as magnitude() does. True when every magnitude lies below
// kNoValleyYet (so none is NaN either).
bool computeMagnitudes(std::span<const ComplexBin> frame, float* mags) noexcept {
    if (frame.empty())
        return true;
    const float* x = &frame.data()->re;
    const std::size_t bins = frame.size();
    std::size_t k = 0;
    bool ordinary = true;
    const Vec4 limit(kNoValleyYet);
    int below = 0xF;
    for (; k + 4 <= bins; k += 4) {
        Vec4 re, im;
        loadSplit(x + 2 * k, re, im);
        const Vec4 m = squareRoot(re * re + im * im);
        m.store(mags + k);
        below &= laneBits(lessThan(m, limit));
    }
    ordinary = below == 0xF;
    for (; k < bins; ++k) {
        mags[k] = magnitude(frame[k]);
        ordinary = ordinary && mags[k] < kNoValleyYet;
    }
    return ordinary;
}

// Bin k is a peak: above its left neighbour, not below its right one, rising enough in total.
bool isPeakBin(float previous, float m, float next) noexcept {
    return (m > previous) & (m >= next) & (2.0f * m - previous - next >= kMinPeakRise);
}

// The peaks of the magnitudes in rising order into peakBins (0 taken beyond both ends); returns
// their count. Four bins at a time where both neighbours lie in the frame, each lane testing
// exactly as isPeakBin does.
int findPeaks(const float* mags, int bins, int* peakBins) noexcept {
    int count = 0;
    const auto test = [&](int k) {
        const float previous = k > 0 ? mags[k - 1] : 0.0f;
        const float next = k + 1 < bins ? mags[k + 1] : 0.0f;
        if (isPeakBin(previous, mags[k], next))
            peakBins[count++] = k;
    };
    int k = 0;
    if (bins > 0)
        test(k++);
    const Vec4 two(2.0f), rise(kMinPeakRise);
    for (; k + 5 <= bins; k += 4) {
        const Vec4 m = Vec4::load(mags + k);
        const Vec4 previous = Vec4::load(mags + k - 1), next = Vec4::load(mags + k + 1);
        const Vec4 total = two * m - previous - next;
        const Vec4 peak = greaterThan(m, previous) & atLeast(m, next) & atLeast(total, rise);
        for (int bits = laneBits(peak); bits != 0; bits &= bits - 1)
            peakBins[count++] = k + std::countr_zero(static_cast<unsigned>(bits));
    }
    for (; k < bins; ++k)
        test(k);
    return count;
}

// The first bin of [from, to) with the lowest magnitude; `otherwise` for an empty range. For
// magnitudes below kNoValleyYet, as pickPeaks has them.
int firstLowest(const float* mags, int from, int to, int otherwise) noexcept {
    int lowestBin = otherwise;
    float lowest = kNoValleyYet;
    for (int k = from; k < to; ++k) {
        const bool lower = mags[k] < lowest;
        lowest = lower ? mags[k] : lowest;
        lowestBin = lower ? k : lowestBin;
    }
    return lowestBin;
}

// firstLowest for a range of 1 to 8 bins whose first 8 bins from `from` all lie in the frame,
// without a branch on the data: lanes past the range count as kNoValleyYet, the lowest value is
// found, and the first lane holding it wins. The gaps between the many peaks of a noisy frame are
// a few bins each, of lengths no branch predicts.
int firstLowestOfEight(const float* mags, int from, int to) noexcept {
    const Vec4 none(kNoValleyYet);
    const Vec4 lo = select(lanesBelow(0, to - from), Vec4::load(mags + from), none);
    const Vec4 hi = select(lanesBelow(4, to - from), Vec4::load(mags + from + 4), none);
    const Vec4 lowest = minimumAcross(minimum(lo, hi));
    const int at = laneBits(equalTo(lo, lowest)) | (laneBits(equalTo(hi, lowest)) << 4);
    return from + std::countr_zero(static_cast<unsigned>(at));
}

// firstLowest between two neighbouring peaks (or before the first), the short ranges of up to 8
// bins without a branch where the frame holds 8 bins from `from` on.
int valleyBetween(const float* mags, int bins, int from, int to, int otherwise) noexcept {
    if (to > from && to - from <= 8 && from + 8 <= bins)
        return firstLowestOfEight(mags, from, to);
    return firstLowest(mags, from, to, otherwise);
}

// One pass that tracks the valley bin by bin, for frames holding magnitudes of kNoValleyYet or
// more, or NaN, where a stretch between peaks may hold no bin that lowers the valley.
int pickPeaksBinByBin(const float* mags, int bins, PeakRegions& regions) noexcept {
    int count = 0;
    int valley = 0;
    float lowest = kNoValleyYet;
    float previous = 0.0f;
    for (int k = 0; k < bins; ++k) {
        const float m = mags[k];
        const float next = k + 1 < bins ? mags[k + 1] : 0.0f;
        if (isPeakBin(previous, m, next)) {
            if (count > 0) {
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
    return count;
}

} // namespace

int pickPeaks(std::span<const ComplexBin> frame, PeakRegions& regions) noexcept {
    regions.count = 0;
    if (frame.size() > static_cast<std::size_t>(kMaxBins))
        return 0;
    const auto bins = static_cast<int>(frame.size());
    const float* mags = regions.magnitudes.data();
    if (!computeMagnitudes(frame, regions.magnitudes.data())) {
        regions.count = pickPeaksBinByBin(mags, bins, regions);
        return regions.count;
    }
    // With every magnitude below kNoValleyYet, the valley between two peaks is the first lowest
    // bin between them (there is at least one: peaks are never neighbours), and that before the
    // first peak the first lowest bin before it, or bin 0.
    const int count = findPeaks(mags, bins, regions.peakBins.data());
    int previousPeak = -1;
    for (int i = 0; i < count; ++i) {
        const auto iu = static_cast<std::size_t>(i);
        const int peak = regions.peakBins[iu];
        const int valley = valleyBetween(mags, bins, previousPeak + 1, peak, 0);
        if (i == 0) {
            regions.regionStarts[iu] = valley;
        } else {
            regions.regionEnds[iu - 1] = valley;
            regions.regionStarts[iu] = valley + 1;
        }
        previousPeak = peak;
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
