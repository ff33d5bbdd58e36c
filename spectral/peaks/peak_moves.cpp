// Peak regions moved through the spectrum shift, their interpolators made a group at a time.
#include "spectral/peaks/peak_moves.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "spectral/peaks/phasor.h"
#include "spectral/peaks/shift_kernel.h"
#include "spectral/peaks/spectrum_shift.h"

namespace spectral {

void addMovedPeakRegions(std::span<const ComplexBin> input, const PeakRegions& regions,
                         std::span<const PeakMove> moves, std::span<ComplexBin> output) noexcept {
    constexpr auto kGroup = static_cast<std::size_t>(kMaxShiftGroup);
    const auto bins = static_cast<int>(input.size());
    std::array<float, kGroup> fracs{};
    std::array<ShiftInterpolator, kGroup> interpolators;
    // Each pass handles one group; the last may be shorter, of size moves.size() - first, which
    // cannot underflow because first < moves.size().
    for (std::size_t first = 0; first < moves.size(); first += kGroup) {
        const std::size_t group = std::min(kGroup, moves.size() - first);
        for (std::size_t j = 0; j < group; ++j)
            fracs[j] = moves[first + j].fracBins;
        // Only the first group entries are rewritten, and only those are read below, so
        // interpolators left from an earlier group are never used.
        makeShiftInterpolators(std::span(fracs).first(group), interpolators);
        for (std::size_t j = 0; j < group; ++j) {
            const std::size_t i = first + j;
            const PeakMove& move = moves[i];
            const int start = regions.regionStarts[i];
            // Tested on the peak's own bin, not its region: with 512 bins, a peak at 500 moved 12
            // bins is skipped, while one moved 11 adds its whole region, and addShiftedSpectrum
            // folds or drops what runs past Nyquist.
            if (regions.peakBins[i] + move.wholeBins < bins) {
                // regionEnds is inclusive, hence the + 1.
                const auto region =
                    input.subspan(static_cast<std::size_t>(start),
                                  static_cast<std::size_t>(regions.regionEnds[i] - start + 1));
                addShiftedSpectrum(region, output, start + move.wholeBins, interpolators[j],
                                   move.gain);
            }
        }
    }
}

} // namespace spectral
