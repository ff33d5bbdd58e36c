// Levels in decibels turned into amplitudes and powers: ten to a power, taken in double precision
// and held to the float range.
#pragma once

#include <cmath>

#include "spectral/arithmetic/float_range.h"

namespace spectral {

// 10^exponent in double precision, as the nearest float held to +-kLargestFloat (an exponent above
// about 38.53 gives kLargestFloat, one below about -45.2 gives 0); NaN stays NaN.
inline float powerOfTenHeld(double exponent) noexcept {
    return holdToFloatRange(std::pow(10.0, exponent));
}

// The amplitude of a level in dB, 10^(levelDb / 20), its exponent formed in double precision
// (0.05 * levelDb) so that the result is rounded once; about 770.6 dB and above give the largest
// float. Two forms elsewhere round differently and keep their bits: the curve generator's gain
// takes e^(levelDb * 0.115129255), and the noise generator keeps its amplitude in double.
inline float amplitudeOfDecibels(float levelDb) noexcept {
    return powerOfTenHeld(0.05 * static_cast<double>(levelDb));
}

} // namespace spectral
