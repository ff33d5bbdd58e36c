// The peak test the analyser's readouts and its frame dump share: a bin's magnitude against its
// neighbours', bins beyond the frame counting as silence.
#pragma once

#include <cstddef>
#include <span>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/frame.h"

namespace display {

// |bin k| (binMagnitude, finite for finite bins), 0 for a k outside the frame.
inline float magnitudeAt(std::span<const spectral::ComplexBin> frame, std::ptrdiff_t k) noexcept {
    if (k < 0 || k >= static_cast<std::ptrdiff_t>(frame.size()))
        return 0.0f;
    return spectral::binMagnitude(frame[static_cast<std::size_t>(k)]);
}

// Which of two equal neighbouring bins is a peak: the left one, so that a marker on a plateau's
// first bin reads the peak there (the readouts), or neither, so that the table marks each peak
// once, at a bin that stands out (the dump).
enum class Plateau { leftBinIsPeak, noBinIsPeak };

// Whether bin k is a peak: above its left neighbour, and above its right one or, with
// leftBinIsPeak, not below it. A NaN magnitude is no peak and lets its neighbours be none.
inline bool isPeakBin(std::span<const spectral::ComplexBin> frame, std::ptrdiff_t k,
                      Plateau plateau) noexcept {
    const float m = magnitudeAt(frame, k);
    const float right = magnitudeAt(frame, k + 1);
    if (!(m > magnitudeAt(frame, k - 1)))
        return false;
    return plateau == Plateau::leftBinIsPeak ? m >= right : m > right;
}

} // namespace display
