// Moving every peak's region of bins to a new place in the spectrum, as a pitch shift does.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/peaks/peaks.h"

namespace spectral {

// Where one peak's region goes: wholeBins up (negative: down), then fracBins more through the
// spectrum shift's interpolator (0, or any value that counts as whole bins, moves by whole bins
// alone), every bin multiplied by gain.
struct PeakMove {
    int wholeBins = 0;
    float fracBins = 0.0f;
    ComplexBin gain{};
};

// For each peak i < moves.size() of regions, adds bins regionStarts[i] .. regionEnds[i] of input
// into output from regionStarts[i] + moves[i].wholeBins on, as addShiftedSpectrum does (output
// must hold input.size() bins and not overlap it); a peak whose own bin would land at or past
// the last bin + 1 adds nothing. The interpolators are made kMaxShiftGroup at a time, so that
// the processor's lanes make several side by side; each is exactly as it would be alone.
void addMovedPeakRegions(std::span<const ComplexBin> input, const PeakRegions& regions,
                         std::span<const PeakMove> moves, std::span<ComplexBin> output) noexcept;

} // namespace spectral
