// Fractional-bin shifts of a spectrum through a Hann-tapered sinc interpolator of 33 taps.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

// Adds source[s] * gain into frame at bin startBin + s + frac for every s (source and frame must
// not overlap), through a 33-tap Hann-tapered sinc interpolator when frac != 0. With N = 2 * bins -
// 2, a target j < 0 adds its conjugate to bin -j and j >= bins its conjugate to bin N - j; targets
// beyond -(bins - 1) .. N are dropped. frac must lie in (-1, 1): NaN, values outside and |frac|
// below kNegligibleShiftBins count as 0 (a whole-bin shift). Nothing is written outside the frame.
void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, float frac, ComplexBin gain) noexcept;

inline constexpr int kShiftTaps = 33;
inline constexpr int kShiftCentre = kShiftTaps / 2;
// Zeros on both sides of the 33 taps, for vector reads that run past either end.
inline constexpr int kShiftTapPad = 8;

// The interpolator's taps, re and im parts apart: tap k at index kShiftTapPad + k.
struct ShiftTaps {
    alignas(16) float re[kShiftTaps + 2 * kShiftTapPad];
    alignas(16) float im[kShiftTaps + 2 * kShiftTapPad];
};

// What addShiftedSpectrum spreads each source bin with for one shift: its 33 taps, or nothing
// for a frac that counts as 0 (a whole-bin shift). Made once, it serves any number of regions.
struct ShiftInterpolator {
    bool wholeBins = true;
    ShiftTaps taps;
};

// The interpolators for the shifts fracs, into the first fracs.size() entries of out (which must
// hold them). Several are made at once, each exactly as it would be alone.
void makeShiftInterpolators(std::span<const float> fracs,
                            std::span<ShiftInterpolator> out) noexcept;

// addShiftedSpectrum with the interpolator made for its frac.
void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, const ShiftInterpolator& shift, ComplexBin gain) noexcept;

} // namespace spectral
