// Raised-cosine windows as convolutions across the bins, and the Hann window's inverse.
#include "spectral/framing/spectral_windows.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <bit>
#include <cstdint>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"

namespace spectral {

namespace {

// Bin j of the full N-point spectrum at the inner bins' scale, for any j: the spectrum repeats
// every N bins and is conjugate-symmetric, and DC and Nyquist (taken as real) count twice because
// they carry half the scale of the inner bins. Needs at least 2 bins.
ComplexBin fullScaleBin(std::span<const ComplexBin> frame, std::ptrdiff_t j) {
    const std::ptrdiff_t half = std::ssize(frame) - 1;
    const std::ptrdiff_t n = 2 * half;
    j %= n;
    if (j < 0)
        j += n;
    if (j == 0 || j == half)
        return {2.0f * frame[static_cast<std::size_t>(j)].re, 0.0f};
    if (j > half)
        return conj(frame[static_cast<std::size_t>(n - j)]);
    return frame[static_cast<std::size_t>(j)];
}

// Bin k of the windowed frame for a window whose taps across the bins are taps[|j|], j = -R..R:
// the general form, with every neighbour folded and scaled by fullScaleBin, used near DC and
// Nyquist. DC and Nyquist come out real and at their own half scale.
template <std::size_t Taps>
ComplexBin windowedBin(std::span<const ComplexBin> frame, std::ptrdiff_t k,
                       const std::array<float, Taps>& taps) {
    ComplexBin acc = scaled(fullScaleBin(frame, k), taps[0]);
    for (std::size_t j = 1; j < Taps; ++j) {
        const auto offset = static_cast<std::ptrdiff_t>(j);
        acc += scaled(fullScaleBin(frame, k - offset) + fullScaleBin(frame, k + offset), taps[j]);
    }
    const std::ptrdiff_t half = std::ssize(frame) - 1;
    if (k == 0 || k == half)
        return {0.5f * acc.re, 0.0f};
    return acc;
}

// The Hann (side = -1) or raised-cosine (side = +1) window: taps 0.5 and side * 0.25. New values
// are computed from the old ones; the old left neighbour is carried along the pass.
void applyThreeTapWindowPlain(std::span<ComplexBin> frame, float side) {
    const std::array<float, 2> taps{0.5f, side * 0.25f};
    const std::size_t half = frame.size() - 1;
    const ComplexBin dc = windowedBin<2>(frame, 0, taps);
    const ComplexBin nyquist = windowedBin<2>(frame, static_cast<std::ptrdiff_t>(half), taps);
    ComplexBin left = fullScaleBin(frame, 0);
    for (std::size_t k = 1; k < half; ++k) {
        const ComplexBin centre = frame[k];
        const ComplexBin right =
            k + 1 == half ? fullScaleBin(frame, static_cast<std::ptrdiff_t>(half)) : frame[k + 1];
        frame[k] = scaled(centre, taps[0]) + scaled(left + right, taps[1]);
        left = centre;
    }
    frame[0] = dc;
    frame[half] = nyquist;
}

// The window's partial sums reach four times the largest part (two neighbours, DC and Nyquist
// counted twice), so from 2^125 on a frame is windowed at a quarter of its size, which is exact,
// and scaled back with every part held to the float range; smaller frames take the plain pass.
void applyThreeTapWindow(std::span<ComplexBin> frame, float side) {
    if (frame.size() < 2)
        return;
    const std::span<float> parts = partsOf(frame);
    if (allMagnitudesBelow(parts, std::bit_cast<std::uint32_t>(0x1p125f))) {
        applyThreeTapWindowPlain(frame, side);
        return;
    }
    for (float& x : parts)
        x *= 0.25f;
    applyThreeTapWindowPlain(frame, side);
    scaleHeld(parts, 4.0f);
}

// Binomial taps of ((z^1/2 + z^-1/2) / 2)^8: the spectrum of cos^8(pi t / N).
constexpr std::array<float, 5> kCos8Taps{0.2734375f, 0.21875f, 0.109375f, 0.03125f, 0.00390625f};

} // namespace

void applyHannSpectral(std::span<ComplexBin> frame) noexcept {
    applyThreeTapWindow(frame, -1.0f);
}

void applyRaisedCosineSpectral(std::span<ComplexBin> frame) noexcept {
    applyThreeTapWindow(frame, 1.0f);
}

void applyCos8Spectral(std::span<const ComplexBin> source, std::span<ComplexBin> result) noexcept {
    const std::size_t bins = source.size();
    if (result.size() < bins)
        return;
    if (bins < 2) {
        std::copy(source.begin(), source.end(), result.begin());
        return;
    }
    // From 2^125 on the neighbour sums may leave the float range. cos^8 is the raised cosine
    // cos^2 taken four times, and that window saturates, so such a frame takes it four times.
    if (largestMagnitudeBits(partsOf(source)) >= std::bit_cast<std::uint32_t>(0x1p125f)) {
        const std::span<ComplexBin> windowed = result.first(bins);
        std::copy(source.begin(), source.end(), windowed.begin());
        for (int pass = 0; pass < 4; ++pass)
            applyRaisedCosineSpectral(windowed);
        return;
    }
    const std::size_t half = bins - 1;
    const auto& c = kCos8Taps;
    for (std::size_t k = 0; k < bins; ++k) {
        if (k >= 5 && k + 5 <= half) {
            const ComplexBin* f = source.data() + k;
            result[k] = scaled(f[0], c[0]) + scaled(f[-1] + f[1], c[1]) +
                        scaled(f[-2] + f[2], c[2]) + scaled(f[-3] + f[3], c[3]) +
                        scaled(f[-4] + f[4], c[4]);
        } else {
            result[k] = windowedBin(source, static_cast<std::ptrdiff_t>(k), c);
        }
    }
}

float removeHannSpectral(std::span<ComplexBin> frame, float sample0) noexcept {
    if (frame.size() < 3)
        return 0.0f;
    const std::size_t half = frame.size() - 1;
    const auto n = static_cast<double>(2 * half);

    // Every sum runs in double and only the results are rounded to float: the inverse is a double
    // running sum over N/2 bins, and float sums would leave errors of 3e-5 (N = 1024) to 2e-4
    // (N = 16384) on a signal of +-1 even where the window is large.

    // First pass, reading only: the sample at t = N/2 of the windowed signal, the slope that makes
    // the imaginary parts 0 at both ends, and the real parts' sum and Nyquist before the level is
    // fixed (the window is a second difference across the bins, so the unwindowed frame is a
    // double running sum of the windowed one, starting from DC).
    double middleSample = static_cast<double>(frame[0].re);
    double weighted = 0.0;
    double slopeRe = -4.0 * static_cast<double>(frame[0].re);
    double runRe = 0.0;
    double innerSum = 0.0;
    for (std::size_t k = 1; k < half; ++k) {
        const auto re = static_cast<double>(frame[k].re);
        middleSample += (k % 2 == 1) ? -re : re;
        weighted += static_cast<double>(half - k) * static_cast<double>(frame[k].im);
        runRe += slopeRe;
        innerSum += runRe;
        slopeRe -= 4.0 * re;
    }
    const auto nyquistIn = static_cast<double>(frame[half].re);
    middleSample += (half % 2 == 1) ? -nyquistIn : nyquistIn;
    const double nyquist = (runRe + slopeRe) / 2.0;

    // An impulse at t = 0 (c at DC and Nyquist, 2c in between) is invisible through the window;
    // choose it so that the signal starts with sample0.
    const double c = (static_cast<double>(sample0) - nyquist - innerSum) / n;

    // Second pass: the same running sums again, written with the level added.
    double slopeIm = (8.0 / n) * weighted;
    double runIm = 0.0;
    slopeRe = -4.0 * static_cast<double>(frame[0].re);
    runRe = 0.0;
    for (std::size_t k = 1; k < half; ++k) {
        const ComplexBin g = frame[k];
        runIm += slopeIm;
        runRe += slopeRe;
        frame[k] = {holdToFloatRange(runRe + 2.0 * c), holdToFloatRange(runIm)};
        slopeIm -= 4.0 * static_cast<double>(g.im);
        slopeRe -= 4.0 * static_cast<double>(g.re);
    }
    // Held to the float range: the double sums of a frame near it pass it.
    frame[0].re = holdToFloatRange(c);
    frame[half].re = holdToFloatRange(nyquist + c);
    return holdToFloatRange(middleSample);
}

} // namespace spectral
