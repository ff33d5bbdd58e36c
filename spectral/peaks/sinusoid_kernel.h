// The spectrum of a windowed sinusoid as a short kernel of bins, written or added into a frame.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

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

} // namespace spectral
