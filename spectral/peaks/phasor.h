// Phases in cycles and unit phasors from the shared circle table, and the sinusoid kernels and
// spectrum shifts built from them without evaluating any trigonometric function.
#pragma once

#include <cmath>
#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/spectral_tables.h"

namespace spectral {

// Folds a phase in cycles into [0, 1): the integer part (toward zero) is removed when x is below -1
// or at least 1, then 1 is added to a negative result. NaN, infinities, and a tiny negative phase
// whose sum with 1 rounds to 1, give 0, so a running phase can never leave [0, 1) or stick at NaN.
inline float wrapCycles(float x) noexcept {
    if (x < -1.0f || x >= 1.0f)
        x -= std::trunc(x);
    if (x < 0.0f)
        x += 1.0f;
    return (x >= 0.0f && x < 1.0f) ? x : 0.0f;
}

// The unit phasor (cos, sin)(2 pi x) for 0 <= x < 1, linearly interpolated between neighbouring
// points of the 16384-point circle table, each component separately (not renormalised). Any x
// outside [0, 1), NaN included, gives (1, 0); callers fold phases with wrapCycles first.
inline ComplexBin phasorFromCycles(float x) noexcept {
    if (!(x >= 0.0f && x < 1.0f))
        return {1.0f, 0.0f};
    const auto& circle = spectralTables().unitCircle;
    const float scaled = x * static_cast<float>(kCircleSize); // exact: a power-of-two scale
    const int k = static_cast<int>(scaled);                   // 0..16383 since x < 1
    const float t = scaled - static_cast<float>(k);
    const ComplexBin a = circle[static_cast<std::size_t>(k)];
    const ComplexBin b = circle[static_cast<std::size_t>((k + 1) & (kCircleSize - 1))];
    return {(1.0f - t) * a.re + t * b.re, (1.0f - t) * a.im + t * b.im};
}

// e^(i pi frac) for any finite frac, read as the conjugate of the phasor of |frac| / 2 for negative
// frac so that tiny shifts keep their full relative precision (1 + frac / 2 would round them away).
inline ComplexBin halfCyclePhasor(float frac) noexcept {
    const ComplexBin p = phasorFromCycles(wrapCycles(0.5f * std::fabs(frac)));
    return frac < 0.0f ? ComplexBin{p.re, -p.im} : p;
}

// Shifts of fewer bins than this are treated as none: far below anything audible, and far above
// the range where the table sine of the shift underflows and the kernels' normalisation fails.
inline constexpr float kNegligibleShiftBins = 1e-12f;

// Overwrites every tap with the spectrum that a sinusoid of amplitude amp and phase phaseCycles at
// time 0 has in a periodic-Hann-windowed frame, the sinusoid lying frac bins above the centre tap
// taps.size() / 2 (callers use 33 or 17 taps). Any finite frac is exact: -0.5..0.5 around the
// nearest bin, 0..1 above the bin below, and farther for a peak measured away from its own bin; a
// whole-number frac puts P on its tap and -P/2 on that tap's neighbours. frac 0 gives P, -P/2 at
// the two neighbours and zeros elsewhere (P = amp * phasor of the phase, amp when the phase is
// outside [0, 1)); |frac| below kNegligibleShiftBins counts as 0, a NaN or infinite frac gives all
// zeros, and spans shorter than 3 taps keep the taps they have.
void writeSinusoidKernel(std::span<ComplexBin> taps, float frac, float amp,
                         float phaseCycles) noexcept;

// The longest kernel addSinusoidKernel writes; the kernels in use have 17 and 33 taps.
inline constexpr int kMaxKernelTaps = 33;

// Adds the tapCount-tap kernel of writeSinusoidKernel (frac, amp, phaseCycles) into frame with its
// centre tap on centreBin: tap i lands on bin centreBin - tapCount / 2 + i, and a tap past DC (bin
// -j) or Nyquist (bin N - j, N = 2 * bins - 2) adds its conjugate to bin j, as the spectrum of a
// real signal mirrors there. A centreBin outside 0 .. bins - 1 writes nothing, as do taps beyond
// one mirror; tapCount is held to 1 .. kMaxKernelTaps.
void addSinusoidKernel(std::span<ComplexBin> frame, int centreBin, float frac, float amp,
                       float phaseCycles, int tapCount) noexcept;

// Which bin carries a kernel's centre tap for a sinusoid at a fractional position: the nearest
// (trunc(position + 0.5), offsets -0.5..0.5) or the one at or below it (trunc(position), offsets
// 0..1).
enum class KernelCentre { Nearest, Below };

// addSinusoidKernel for a sinusoid at positionBins, centred as centre says. The position is
// tested as a float before it becomes a bin: when the centre would lie below bin 0 or at or above
// bins (huge, infinite and NaN positions included) nothing is written and the result is false.
bool addSinusoid(std::span<ComplexBin> frame, float positionBins, KernelCentre centre, float amp,
                 float phaseCycles, int tapCount) noexcept;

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

// In place: delays the frame's time signal circularly by samples (negative advances it), bin k
// being multiplied by e^(-2 pi i k samples / N), N = 2 * bins - 2; the rotation is advanced by one
// complex product per bin in single precision, and each bin turned by complexProduct, so bins
// near the float range stay finite. Frames of fewer than 2 bins and non-finite shifts are left
// unchanged.
void timeShiftSpectrum(std::span<ComplexBin> frame, float samples) noexcept;

} // namespace spectral
