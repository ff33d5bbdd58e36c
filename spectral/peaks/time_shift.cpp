// Circular time shifts of a frame, one phasor step per bin.
#include "spectral/peaks/time_shift.h"

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

void timeShiftSpectrum(std::span<ComplexBin> frame, float samples) noexcept {
    if (frame.size() < 2)
        return;
    const auto n = static_cast<float>(2 * frame.size() - 2);
    const ComplexBin step = phasorFromCycles(wrapCycles(-samples / n));
    ComplexBin z{1.0f, 0.0f};
    for (ComplexBin& bin : frame) {
        bin = complexProduct(bin, z);
        z = z * step;
    }
}

} // namespace spectral
