// The one way the modules read an audio-rate control input: its sample at a block position, in
// volts or as a phase.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/volts.h"

namespace kit {

// The volts a control input carries at a block position (-1: the current one, the time of the
// event group being handled): a sample v stands for 10 v volts. Pitches in volts per octave,
// shifts in Hz and scales in volts are all read this way.
inline float voltsAt(const MpBase2& part, const AudioInPin& pin,
                     std::int32_t blockPosition = -1) noexcept {
    return spectral::kVoltsPerUnit * part.audioSampleAt(pin, blockPosition);
}

// The phase in cycles a control input gives at a block position: a sample v stands for 10 v
// degrees, so v / 36 cycles, divided once rather than turned into degrees first. A NaN or infinite
// sample gives 0, so no phase built on it is ever NaN.
inline float phaseCyclesAt(const MpBase2& part, const AudioInPin& pin,
                           std::int32_t blockPosition = -1) noexcept {
    const float v = part.audioSampleAt(pin, blockPosition);
    return std::isfinite(v) ? v / 36.0f : 0.0f;
}

} // namespace kit
