// Peak measurement on bin powers and the resynthesis of frames from measured or held peaks.
#include "spectral/peaks/peak_synthesis.h"

#include <algorithm>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/sinusoid_kernel.h"

namespace spectral {

namespace {

// The least curvature 2p - l - r a peak needs, so a bin standing only a rounding error above its
// neighbours is not taken.
constexpr float kMinPowerRise = 1e-8f;
constexpr int kPeakTaps = 33;

bool isPowerPeak(float left, float p, float right, float minPower) {
    // left < p is strict but p >= right is not, so on a two-bin plateau only the first bin counts;
    // any NaN makes a comparison false.
    return left < p && p >= right && 2.0f * p - left - right > kMinPowerRise && p >= minPower;
}

// The real signal's DC and Nyquist bins carry no imaginary part; folded kernels leave some there.
void clearEndImaginaryParts(std::span<ComplexBin> frame) {
    // front() and back() need a bin, so an empty frame is left alone.
    if (frame.empty())
        return;
    frame.front().im = 0.0f;
    frame.back().im = 0.0f;
}

float heldPosition(const SinusoidPeak& peak, float ratio) {
    return peak.positionBins * ratio;
}

void advancePhase(SinusoidPeak& peak, float positionBins, float cyclesPerHopBin) {
    // Example: a peak held at 20.5 bins with cyclesPerHopBin 0.25 turns 5.125 cycles, and
    // wrapCycles keeps 0.125.
    peak.phaseCycles = wrapCycles(peak.phaseCycles + positionBins * cyclesPerHopBin);
}

} // namespace

void keepPeakRegions(std::span<const ComplexBin> frame, const PeakRegions& regions, float limit,
                     RegionSelection selection, std::span<ComplexBin> out) noexcept {
    // Cleared first, so the bins of unselected peaks stay zero.
    std::fill(out.begin(), out.end(), ComplexBin{});
    const auto bins = static_cast<int>(std::min(frame.size(), out.size()));
    for (int i = 0; i < regions.count; ++i) {
        const auto iu = static_cast<std::size_t>(i);
        // The magnitude comes from regions, as pickPeaks measured it, not from frame; with
        // RegionSelection::None neither test matches and nothing is copied.
        const float m = regions.magnitudes[static_cast<std::size_t>(regions.peakBins[iu])];
        const bool selected = (selection == RegionSelection::AtOrAbove && m >= limit) ||
                              (selection == RegionSelection::AtOrBelow && m <= limit);
        // Regions are clamped to the bins both spans hold, so a shorter out or frame is never read
        // or written past its end.
        const int start = std::max(regions.regionStarts[iu], 0);
        const int end = std::min(regions.regionEnds[iu], bins - 1);
        if (selected && start <= end)
            std::copy(frame.begin() + start, frame.begin() + end + 1, out.begin() + start);
    }
}

int findSinusoidPeaks(std::span<const ComplexBin> frame, float minPower,
                      SinusoidPeaks& peaks) noexcept {
    peaks.count = 0;
    if (frame.size() > static_cast<std::size_t>(kMaxBins))
        return 0;
    const auto bins = static_cast<int>(frame.size());
    // left, p and right slide along the frame so each power is computed once; left starts as the 0
    // taken before bin 0.
    float left = 0.0f;
    float p = bins > 0 ? squaredMagnitude(frame[0]) : 0.0f;
    int count = 0;
    for (int k = 0; k < bins; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        const float right = k + 1 < bins ? squaredMagnitude(frame[ku + 1]) : 0.0f;
        // Once kMaxSinusoidPeaks are stored, further peaks are skipped while the scan still runs
        // to the end.
        if (isPowerPeak(left, p, right, minPower) && count < kMaxSinusoidPeaks) {
            const PeakEstimate e = estimatePeak(frame, k, true);
            peaks.peaks[static_cast<std::size_t>(count)] = {k, e.position, e.amplitude, e.phase};
            ++count;
        }
        left = p;
        p = right;
    }
    peaks.count = count;
    return count;
}

void synthesizeMeasuredPeaks(const SinusoidPeaks& peaks, std::span<ComplexBin> frame) noexcept {
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    for (int i = 0; i < peaks.count; ++i) {
        const SinusoidPeak& peak = peaks.peaks[static_cast<std::size_t>(i)];
        // Also skips NaN amplitudes, which fail the comparison.
        if (peak.amplitude > 0.0f)
            addSinusoidKernel(frame, peak.bin, peak.positionBins - static_cast<float>(peak.bin),
                              peak.amplitude, peak.phaseCycles, kPeakTaps);
    }
    clearEndImaginaryParts(frame);
}

void synthesizeHeldPeaks(SinusoidPeaks& peaks, float ratio, float cyclesPerHopBin,
                         std::span<ComplexBin> frame) noexcept {
    std::fill(frame.begin(), frame.end(), ComplexBin{});
    for (int i = 0; i < peaks.count; ++i) {
        SinusoidPeak& peak = peaks.peaks[static_cast<std::size_t>(i)];
        // Negated so that a NaN amplitude is skipped too, its phase left unadvanced.
        if (!(peak.amplitude > 0.0f))
            continue;
        const float position = heldPosition(peak, ratio);
        // The phase is read before the advance: this frame is written at the current phase and the
        // next frame starts one hop later.
        const float phase = peak.phaseCycles;
        advancePhase(peak, position, cyclesPerHopBin);
        addSinusoid(frame, position, KernelCentre::Nearest, peak.amplitude, phase, kPeakTaps);
    }
    clearEndImaginaryParts(frame);
}

void advanceHeldPhases(SinusoidPeaks& peaks, float ratio, float cyclesPerHopBin) noexcept {
    for (int i = 0; i < peaks.count; ++i) {
        SinusoidPeak& peak = peaks.peaks[static_cast<std::size_t>(i)];
        // Same condition and position as synthesizeHeldPeaks, so phases stay in step whether or
        // not a frame is written.
        if (peak.amplitude > 0.0f)
            advancePhase(peak, heldPosition(peak, ratio), cyclesPerHopBin);
    }
}

} // namespace spectral
