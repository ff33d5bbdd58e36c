// The samples a module counts since its last frame, from which the modules that follow a stream's
// rate measure its overlap (spectral::measureOverlap).
#pragma once

#include <algorithm>
#include <cstdint>

#include "spectral/arithmetic/frame.h"

namespace kit {

// Use:
//   the block function calls count(sampleFrames) for every run;
//   a frame's handler reads samples(), measures with it, then calls restart().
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

private:
    std::int64_t samples_ = 0;
};

} // namespace kit
