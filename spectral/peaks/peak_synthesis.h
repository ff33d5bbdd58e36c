// Frames rebuilt from their sinusoidal peaks: the peaks of a frame's bin powers measured as
// sinusoids, and frames written back from such peaks, once or held with running phases.
#pragma once

#include <array>
#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/peaks/peaks.h"

namespace spectral {

// A peak rises above its left neighbour, so no two neighbouring bins are both peaks.
inline constexpr int kMaxSinusoidPeaks = kMaxBins / 2 + 1;

// One measured sinusoid: the bin it was found on, its exact position in bins, its amplitude in
// the frame's scaling and its phase in cycles (the measured one, or the running one once held).
struct SinusoidPeak {
    int bin = 0;
    float positionBins = 0.0f;
    float amplitude = 0.0f;
    float phaseCycles = 0.0f;
};

// The peaks of one frame in rising bin order; a caller keeps one as a fixed member.
struct SinusoidPeaks {
    std::array<SinusoidPeak, kMaxSinusoidPeaks> peaks;
    int count = 0;
};

// Which peaks keepPeakRegions keeps: those at or above the limit, those at or below it, or none.
enum class RegionSelection { AtOrAbove, AtOrBelow, None };

// Clears out, then copies the region of every selected peak (its bins from the region's start to
// its end, unchanged) from frame, comparing the magnitude at the peak's bin with limit. out holds
// frame.size() bins and regions come from pickPeaks on frame.
void keepPeakRegions(std::span<const ComplexBin> frame, const PeakRegions& regions, float limit,
                     RegionSelection selection, std::span<ComplexBin> out) noexcept;

// Finds the bins whose power p = re^2 + im^2 tops its neighbours' l and r (0 beyond both ends):
// l < p, p >= r, 2p - l - r > 1e-8 and p >= minPower, and measures each with estimatePeak for a
// Hann-windowed frame (near the frame's ends the measure is taken around bin 2 or bins - 3, so a
// position may lie more than a bin from its peak's bin). Sets peaks.count and returns it; frames
// of more than kMaxBins bins give none. NaN powers are never peaks.
int findSinusoidPeaks(std::span<const ComplexBin> frame, float minPower,
                      SinusoidPeaks& peaks) noexcept;

// Clears frame and adds each peak of positive amplitude as a 33-tap kernel centred on the peak's
// own bin with the offset positionBins - bin, whatever its size, at the measured phase; the im
// parts of DC and Nyquist are then zeroed. Peaks whose bin lies outside the frame write nothing.
void synthesizeMeasuredPeaks(const SinusoidPeaks& peaks, std::span<ComplexBin> frame) noexcept;

// Held-peak resynthesis, one frame of a steady stream: clears frame, then, for each peak of
// positive amplitude in order, writes a 33-tap kernel at f = positionBins * ratio (centred on the
// nearest bin) with the peak's running phase and afterwards advances that phase by f *
// cyclesPerHopBin cycles (1 / overlap: a sinusoid of f bins turns f / overlap cycles in one hop),
// folded into [0, 1). A peak whose nearest bin lies outside the frame writes nothing but still
// advances; a non-finite advance leaves the phase at 0, so no phase stays NaN. The im parts of DC
// and Nyquist are zeroed at the end.
void synthesizeHeldPeaks(SinusoidPeaks& peaks, float ratio, float cyclesPerHopBin,
                         std::span<ComplexBin> frame) noexcept;

// Advances every running phase by one hop exactly as synthesizeHeldPeaks does, without writing.
void advanceHeldPhases(SinusoidPeaks& peaks, float ratio, float cyclesPerHopBin) noexcept;

} // namespace spectral
