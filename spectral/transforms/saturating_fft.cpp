// Real transforms that keep finite inputs finite.
#include "spectral/transforms/saturating_fft.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/fft_paths.h"

namespace spectral {

namespace {

// Below 2^100 every input is safe: a transform of n <= 2^14 points sums at most n values, and its
// real-input stages at most double them, so no intermediate passes 2^116.
constexpr std::uint32_t kSafeMagnitudeBits = std::bit_cast<std::uint32_t>(0x1p100f);
constexpr float kScaleDown = 0x1p-24f;
constexpr float kScaleUp = 0x1p24f;

// Every magnitude below 2^100, tested by the chosen path: a frame is read whole before every
// transform, so the test runs as wide as the transform does.
bool allSafe(std::span<const float> values) noexcept {
    return fftPaths().chosen().allMagnitudesBelow(values.data(), values.size(), kSafeMagnitudeBits);
}

// The transform at 2^-24 of the input's size, scaled back and held, when the input's largest part
// is 2^100 or more: the plain one otherwise.
template <typename Transform>
void transformComplexSaturating(ComplexBin* buffer, unsigned n, Transform transform) noexcept {
    if (!isFftLength(n))
        return;
    const std::span<float> parts = partsOf(std::span(buffer, n));
    if (allSafe(parts)) {
        transform(buffer, n);
        return;
    }
    scaleHeld(parts, kScaleDown);
    transform(buffer, n);
    scaleHeld(parts, kScaleUp);
}

} // namespace

void complexFftInverseSaturating(ComplexBin* buffer, unsigned n) noexcept {
    transformComplexSaturating(buffer, n, complexFftInverse);
}

void complexFftForwardSaturating(ComplexBin* buffer, unsigned n) noexcept {
    transformComplexSaturating(buffer, n, complexFftForward);
}

void realFftForwardSaturating(float* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
    const std::span<float> samples(buffer, n);
    if (allSafe(samples)) {
        realFftForward(buffer, n);
        return;
    }
    scaleHeld(samples, kScaleDown);
    realFftForward(buffer, n);
    scaleHeld(std::span(buffer, std::size_t{n} + 2), kScaleUp);
}

void realFftInverseSaturating(float* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
    // Read: DC's re, bins 1 .. n/2 - 1, Nyquist's re (buffer[n]).
    if (allSafe(std::span(buffer, 1)) && allSafe(std::span(buffer + 2, std::size_t{n} - 2)) &&
        allSafe(std::span(buffer + n, 1))) {
        realFftInverse(buffer, n);
        return;
    }
    scaleHeld(std::span(buffer, std::size_t{n} + 1), kScaleDown);
    realFftInverse(buffer, n);
    scaleHeld(std::span(buffer, n), kScaleUp);
}

} // namespace spectral
