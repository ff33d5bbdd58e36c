// Whole-bin and exact frequency shifts.
#include "spectral/peaks/frequency_shift.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/peaks/phasor.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

namespace {

// A real signal's frame has real DC and Nyquist bins; a shifted spectrum leaves them complex.
void makeEndsReal(std::span<ComplexBin> frame) {
    frame.front().im = 0.0f;
    frame.back().im = 0.0f;
}

} // namespace

void shiftWholeBins(std::span<const ComplexBin> input, std::span<ComplexBin> output, int shiftBins,
                    ComplexBin rotation) noexcept {
    // Signed 64-bit so that i - shiftBins cannot overflow for any int shift; a short output is
    // caught before anything is written.
    const auto bins = static_cast<std::int64_t>(input.size());
    if (bins == 0 || std::ssize(output) < bins)
        return;
    for (std::int64_t i = 0; i < bins; ++i) {
        // j is the source bin: with shiftBins 3, output[5] takes input[2] and output[0..2] are
        // zero, while a negative shift zeroes the top bins instead.
        const std::int64_t j = i - shiftBins;
        output[static_cast<std::size_t>(i)] =
            (j >= 0 && j < bins) ? complexProduct(input[static_cast<std::size_t>(j)], rotation)
                                 : ComplexBin{};
    }
    // Only the first input.size() bins were written, so the ends made real are those of that
    // prefix, not of a longer output.
    makeEndsReal(output.first(input.size()));
}

bool shiftExactly(std::span<const ComplexBin> input, std::span<ComplexBin> work, float shiftBins,
                  ComplexBin rotation) noexcept {
    if (input.size() < 2 || !std::isfinite(shiftBins))
        return false;
    const std::size_t bins = input.size();
    // n is the real length whose half spectrum has bins bins: 5 bins give n = 8, and work must
    // hold all 8 points.
    const std::size_t n = 2 * (bins - 1);
    if (!isFftLength(static_cast<unsigned>(n)) || work.size() < n)
        return false;
    for (std::size_t k = 0; k < bins; ++k)
        work[k] = complexProduct(input[k], rotation);
    // Zeroing the bins past Nyquist leaves no negative frequencies, so the inverse transform
    // yields the analytic signal rather than a real one.
    std::fill(work.begin() + static_cast<std::ptrdiff_t>(bins),
              work.begin() + static_cast<std::ptrdiff_t>(n), ComplexBin{});
    complexFftInverseSaturating(work.data(), static_cast<unsigned>(n));
    // A running product, one rounding per sample, rather than a table read per sample.
    const ComplexBin step = phasorFromCycles(wrapCycles(shiftBins / static_cast<float>(n)));
    // c starts at 1, so sample 0 keeps its value; each later sample multiplies c by step, turning
    // it shiftBins / n cycles further.
    ComplexBin c{1.0f, 0.0f};
    for (std::size_t t = 0; t < n; ++t) {
        work[t] = complexProduct(work[t], c);
        c = c * step;
    }
    complexFftForwardSaturating(work.data(), static_cast<unsigned>(n));
    makeEndsReal(work.first(bins));
    return true;
}

} // namespace spectral
