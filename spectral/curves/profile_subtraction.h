// Spectral subtraction of a noise profile: the per-bin gain that takes a bin's magnitude down by
// a scaled profile magnitude, applied to the frame or given out as a gain frame.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// The profile scale a = percent * 0.01, held to the float range (an infinite amount would turn a
// profile magnitude of 0 into NaN); NaN stays NaN, which like any a <= 0 leaves the profile unused.
float profileScale(float percent) noexcept;

// The gain (m - p) / m that takes a magnitude m down by p, 0 when p >= m. A silent bin (m = 0)
// gets 0 whatever p is, where a negative p would give an infinite gain. A negative p raises the
// bin (gain above 1); the gain is held to the float range.
float profileGain(float m, float p) noexcept;

// In place: every bin times profileGain(|bin|, a * re of the profile bin), its phase kept, each
// part held to the float range.
// profile is at least as long as frame.
void subtractProfile(std::span<ComplexBin> frame, std::span<const ComplexBin> profile,
                     float a) noexcept;

// In place: every bin becomes the gain (profileGain(|bin|, a * re of the profile bin), 0).
void profileGains(std::span<ComplexBin> frame, std::span<const ComplexBin> profile,
                  float a) noexcept;

} // namespace spectral
