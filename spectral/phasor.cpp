// Sinusoid kernels, fractional-bin spectrum shifts and circular time shifts.
#include "spectral/phasor.h"
#include "spectral/bin_arithmetic.h"

#include "spectral/bin_math.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace spectral {

namespace {

constexpr bool isUnitGain(ComplexBin g) {
    return g.re == 1.0f && g.im == 0.0f;
}

// Writes value at index i when the span has it: short tap spans keep the taps that exist.
void setIfPresent(std::span<ComplexBin> taps, std::ptrdiff_t i, ComplexBin value) {
    if (i >= 0 && i < std::ssize(taps))
        taps[static_cast<std::size_t>(i)] = value;
}

// Adds value at target j of the full spectrum: bins past DC or Nyquist fold back conjugated, as the
// spectrum of a real signal is conjugate-symmetric; targets beyond one fold are dropped.
void placeAt(std::span<ComplexBin> frame, std::ptrdiff_t j, ComplexBin value) {
    const std::ptrdiff_t bins = std::ssize(frame);
    const std::ptrdiff_t n = 2 * bins - 2;
    if (j >= 0 && j < bins)
        frame[static_cast<std::size_t>(j)] += value;
    else if (j < 0 && j >= -(bins - 1))
        frame[static_cast<std::size_t>(-j)] += conj(value);
    else if (j >= bins && j <= n)
        frame[static_cast<std::size_t>(n - j)] += conj(value);
}

constexpr int kShiftTaps = 33;
constexpr int kShiftCentre = kShiftTaps / 2;
using ShiftTaps = std::array<ComplexBin, kShiftTaps>;

// The Hann-tapered sinc interpolator for a shift of frac bins: tap k is w_k e^(i pi o_k) with
// o_k = 16 + frac - k and the real weights w_k proportional to hannWeights[k] sin(pi o_k) / (pi
// o_k), normalised to add up to 1. o_k is formed from the exact integer 16 - k so that small shifts
// keep their precision at the centre tap.
ShiftTaps buildShiftTaps(float frac) {
    const auto& hann = spectralTables().hannWeights;
    ComplexBin e = halfCyclePhasor(frac);
    ShiftTaps taps{};
    float sum = 0.0f;
    for (int k = 0; k < kShiftTaps; ++k) {
        const float angle = (static_cast<float>(kShiftCentre - k) + frac) * kPi;
        const float weight = (e.im / angle) * hann[static_cast<std::size_t>(k)];
        taps[static_cast<std::size_t>(k)] = scaled(e, weight);
        sum += weight;
        e = {-e.re, -e.im};
    }
    const float norm = 1.0f / sum;
    for (ComplexBin& t : taps)
        t = scaled(t, norm);
    return taps;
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
        placeAt(frame, first + i, taps[static_cast<std::size_t>(i)]);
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

void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, float frac, ComplexBin gain) noexcept {
    const bool unitGain = isUnitGain(gain);
    const std::ptrdiff_t bins = std::ssize(frame);
    if (!(std::fabs(frac) < 1.0f) || std::fabs(frac) < kNegligibleShiftBins) {
        for (std::ptrdiff_t s = 0; s < std::ssize(source); ++s) {
            const ComplexBin x = source[static_cast<std::size_t>(s)];
            placeAt(frame, startBin + s, unitGain ? x : x * gain);
        }
        return;
    }
    const ShiftTaps taps = buildShiftTaps(frac);
    for (std::ptrdiff_t s = 0; s < std::ssize(source); ++s) {
        const ComplexBin x = source[static_cast<std::size_t>(s)];
        const ComplexBin value = unitGain ? x : x * gain;
        const std::ptrdiff_t first = startBin + s - kShiftCentre;
        if (first >= 0 && first + kShiftTaps <= bins) {
            ComplexBin* out = frame.data() + first;
            for (std::size_t k = 0; k < taps.size(); ++k)
                out[k] += taps[k] * value;
        } else {
            for (std::ptrdiff_t k = 0; k < kShiftTaps; ++k)
                placeAt(frame, first + k, taps[static_cast<std::size_t>(k)] * value);
        }
    }
}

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
