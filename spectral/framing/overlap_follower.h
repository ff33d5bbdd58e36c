// The overlap of a stream of frames, measured from the samples counted between them, and what it
// means for a phase that runs from frame to frame.
#pragma once

#include <cstdint>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// What a running phase must do when a frame arrives.
enum class PhaseChange {
    keep,            // the overlap is unchanged, or two frames came without a sample between
    reset,           // a new frame size, a gap giving no overlap of 2, 4 or 8, or a new overlap
    divideByOverlap, // first measurement: phases kept as shifts in bins become cycles per frame
};

// Follows the measured overlap: unmeasured (0) at first, after a new size, after a gap that gives
// none of 2, 4, 8 and after a change of a measured overlap; measured from the first valid gap.
class OverlapFollower {
public:
    PhaseChange follow(int bins, std::int64_t samplesSinceFrame) noexcept {
        if (bins != lastBinCount_) {
            lastBinCount_ = bins;
            overlap_ = 0;
            return PhaseChange::reset;
        }
        if (samplesSinceFrame == 0) {
            overlap_ = 0;
            return PhaseChange::keep;
        }
        const int q = measureOverlap(2 * (bins - 1), samplesSinceFrame);
        if (!isValidOverlap(q)) {
            overlap_ = 0;
            return PhaseChange::reset;
        }
        if (q == overlap_)
            return PhaseChange::keep;
        if (overlap_ != 0) {
            overlap_ = 0;
            return PhaseChange::reset;
        }
        overlap_ = q;
        return PhaseChange::divideByOverlap;
    }

    // 2, 4 or 8 once measured, else 0.
    int overlap() const noexcept { return overlap_; }

private:
    int overlap_ = 0;
    int lastBinCount_ = 0;
};

} // namespace spectral
