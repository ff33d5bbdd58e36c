// Peak picking with one region of bins per peak, and the refinement of a peak to the frequency,
// amplitude and phase of the sinusoid behind it.
#pragma once

#include <array>
#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// The peaks of a frame and the regions between the valleys that separate them. Sized for the
// largest frame; a caller keeps one as a fixed member. Entries past count (or past the frame's bins
// for magnitudes) keep what they held.
struct PeakRegions {
    std::array<float, kMaxBins> magnitudes; // |X[k]| of every bin
    std::array<int, kMaxBins> peakBins;     // bin of each peak, rising
    std::array<int, kMaxBins> regionStarts; // first bin of each peak's region
    std::array<int, kMaxBins> regionEnds;   // last bin of each peak's region
    int count = 0;
};

// Finds the local maxima of the frame's magnitudes (a bin above its left neighbour, not below its
// right one, rising at least 0.00005 in total; 0 is taken beyond both ends) and splits the frame
// into one region per peak at the lowest bin between peaks: regions are contiguous, cover every
// bin, and each holds its peak. Sets regions.count and returns it. A frame of more than kMaxBins
// bins gives 0 peaks and writes nothing; NaN magnitudes are never peaks or valleys.
int pickPeaks(std::span<const ComplexBin> frame, PeakRegions& regions) noexcept;

struct PeakEstimate {
    // In bins, always within 0 .. bins - 1.
    float position = 0.0f;
    // In the frame's scaling: a Hann frame holds half the analysed cosine's amplitude.
    float amplitude = 0.0f;
    // At time sample 0, in cycles, in [0, 1).
    float phase = 0.0f;
};

// Refines the peak at bin (clamped to 2 .. bins - 3) to a fractional position from the three bins
// around it, and estimates the amplitude and phase of the sinusoid there, for a frame taken with
// the periodic Hann window (hann) or with none. The position is exact for one sinusoid without
// leakage from others. NaN offsets count as 0 and the position is clamped to the frame; frames of
// fewer than 5 bins give position = bin clamped to the frame, amplitude 0 and phase 0. Frames
// longer than kMaxBins are read as their first kMaxBins bins.
PeakEstimate estimatePeak(std::span<const ComplexBin> frame, int bin, bool hann) noexcept;

// estimatePeak(frame, bin, hann).position alone, without the amplitude and phase.
float estimatePeakPosition(std::span<const ComplexBin> frame, int bin, bool hann) noexcept;

} // namespace spectral
