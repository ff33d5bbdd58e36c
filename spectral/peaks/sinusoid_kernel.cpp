// The spectrum of a windowed sinusoid as a kernel of bins, written without evaluating any
// trigonometric function.
#include "spectral/peaks/sinusoid_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/peaks/phasor.h"

namespace spectral {

namespace {

// Writes value at index i when the span has it: short tap spans keep the taps that exist.
void setIfPresent(std::span<ComplexBin> taps, std::ptrdiff_t i, ComplexBin value) {
    if (i >= 0 && i < std::ssize(taps))
        taps[static_cast<std::size_t>(i)] = value;
}

} // namespace

void writeSinusoidKernel(std::span<ComplexBin> taps, float frac, float amp,
                         float phaseCycles) noexcept {
    std::fill(taps.begin(), taps.end(), ComplexBin{});
    if (!std::isfinite(frac))
        return;
    const ComplexBin p = scaled(phasorFromCycles(phaseCycles), amp);
    const auto g = static_cast<std::ptrdiff_t>(taps.size() / 2);
    if (std::fabs(frac) < kNegligibleShiftBins) {
        setIfPresent(taps, g, p);
        setIfPresent(taps, g - 1, scaled(p, -0.5f));
        setIfPresent(taps, g + 1, scaled(p, -0.5f));
        return;
    }
    // (t, r) = e^(i pi o) for o = g - i + frac; it changes sign from one tap to the next.
    ComplexBin e = halfCyclePhasor(frac);
    if (g % 2 == 1)
        e = {-e.re, -e.im};
    for (std::ptrdiff_t i = 0; i < std::ssize(taps); ++i) {
        const auto d = static_cast<float>(g - i);
        const float o = d + frac;
        // 1 - o^2 factored as (1 - o)(1 + o), each factor from the exact integer d, so that taps
        // next to a near-integer o keep their precision.
        const float u = (((1.0f - d) - frac) * ((1.0f + d) + frac)) * (o * kPi);
        float v = 0.0f;
        if (u != 0.0f)
            v = e.im / u;
        else
            v = std::fabs(o) < 0.5f ? 1.0f : 0.5f;
        taps[static_cast<std::size_t>(i)] = {(e.re * p.re - p.im * e.im) * v,
                                             (e.im * p.re + p.im * e.re) * v};
        e = {-e.re, -e.im};
    }
}

void addSinusoidKernel(std::span<ComplexBin> frame, int centreBin, float frac, float amp,
                       float phaseCycles, int tapCount) noexcept {
    const std::ptrdiff_t bins = std::ssize(frame);
    if (centreBin < 0 || centreBin >= bins)
        return;
    std::array<ComplexBin, kMaxKernelTaps> kernel;
    const auto count = static_cast<std::size_t>(std::clamp(tapCount, 1, kMaxKernelTaps));
    const std::span<ComplexBin> taps = std::span(kernel).first(count);
    writeSinusoidKernel(taps, frac, amp, phaseCycles);
    const std::ptrdiff_t first = centreBin - static_cast<std::ptrdiff_t>(count / 2);
    if (first >= 0 && first + std::ssize(taps) <= bins) {
        ComplexBin* out = frame.data() + first;
        for (std::size_t i = 0; i < count; ++i)
            out[i] += taps[i];
        return;
    }
    for (std::ptrdiff_t i = 0; i < std::ssize(taps); ++i)
        addFolded(frame, first + i, taps[static_cast<std::size_t>(i)]);
}

bool addSinusoid(std::span<ComplexBin> frame, float positionBins, KernelCentre centre, float amp,
                 float phaseCycles, int tapCount) noexcept {
    const float centreAt = centre == KernelCentre::Nearest ? positionBins + 0.5f : positionBins;
    // Compared as floats first: only a value inside the frame may become an integer.
    if (!(centreAt >= 0.0f && centreAt < static_cast<float>(frame.size())))
        return false;
    const int centreBin = static_cast<int>(centreAt);
    addSinusoidKernel(frame, centreBin, positionBins - static_cast<float>(centreBin), amp,
                      phaseCycles, tapCount);
    return true;
}

} // namespace spectral
