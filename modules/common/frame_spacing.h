// The samples a module counts since its last frame, from which the modules that follow a stream's
// rate measure its overlap (spectral::measureOverlap).
#pragma once

#include <algorithm>
#include <cstdint>

#include "spectral/arithmetic/frame.h"

namespace kit {

// Use:
//   the block function calls count(sampleFrames) for every run;
//   a frame's handler reads samples() or overlap(n), then calls restart().
class FrameSpacing {
public:
    // Counts are held here. Past the longest frame every count measures no overlap, so holding
    // one changes no measurement, and a stream that stops for good can never overflow it.
    static constexpr std::int64_t kMaxCountedSamples = std::int64_t{1} << 24;
    static_assert(kMaxCountedSamples > spectral::kMaxFrameLength);

    void count(int sampleFrames) noexcept {
        samples_ = std::min(samples_ + sampleFrames, kMaxCountedSamples);
    }
    void restart() noexcept { samples_ = 0; }
    std::int64_t samples() const noexcept { return samples_; }
    // The overlap of frames of length n this far apart: 2, 4 or 8, or 0 for any other spacing.
    int overlap(int n) const noexcept {
        const int q = spectral::measureOverlap(n, samples_);
        return spectral::isValidOverlap(q) ? q : 0;
    }

private:
    std::int64_t samples_ = 0;
};

} // namespace kit
