// Cutting, zeroing, padding, cropping, splitting and respacing frames.
#include "spectral/framing/frame_lengths.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

void cutSamples(std::span<const std::byte> sampleBytes, std::int64_t startSample,
                std::span<float> out) noexcept {
    std::fill(out.begin(), out.end(), 0.0f);
    const auto count = static_cast<std::int64_t>(sampleBytes.size() / sizeof(float));
    const auto length = static_cast<std::int64_t>(out.size());
    if (startSample >= count || startSample <= -length)
        return;
    // The samples inside both the signal and out: j from first to last - 1.
    const std::int64_t first = std::clamp<std::int64_t>(-startSample, 0, length);
    // Example: 10 samples, 4 outputs: start 8 gives first 0, last 2, so out[0..1] take samples 8
    // and 9 and out[2..3] stay 0; start -2 gives first 2, last 4, so samples 0 and 1 land in
    // out[2..3].
    const std::int64_t last = std::clamp<std::int64_t>(count - startSample, first, length);
    // The copy goes byte-wise, so sampleBytes needs no float alignment, and first >= -startSample
    // keeps the byte offset nonnegative.
    if (last > first)
        std::memcpy(out.data() + first,
                    sampleBytes.data() +
                        (startSample + first) * static_cast<std::int64_t>(sizeof(float)),
                    static_cast<std::size_t>(last - first) * sizeof(float));
}

void zeroTimeStretch(std::span<float> transform, unsigned n, std::int32_t zeroStart,
                     std::int32_t zeroLength) noexcept {
    if (!isFftLength(n) || transform.size() < n + 2)
        return;
    // The inverse turns the n + 2 floats into n time samples in place, which the loop below
    // indexes directly.
    realFftInverseSaturating(transform.data(), n);
    if (zeroLength >= 0) {
        const std::uint32_t mask = n - 1;
        // Two's complement: the low bits of a negative start count back from the end.
        const std::uint32_t start = static_cast<std::uint32_t>(zeroStart) & mask;
        // Capped at n so an overlong stretch zeroes each sample once instead of wrapping round
        // again.
        const std::uint32_t count = std::min(static_cast<std::uint32_t>(zeroLength), n);
        for (std::uint32_t i = 0; i < count; ++i)
            transform[(start + i) & mask] = 0.0f;
    }
    realFftForwardSaturating(transform.data(), n);
}

bool zeroPadToDouble(std::span<const ComplexBin> frame, std::span<float> doubled) noexcept {
    if (frame.size() < 2)
        return false;
    // Example: 513 bins give n = 1024, so doubled must hold the 2050 floats of a 2048-point
    // transform.
    const auto n = static_cast<unsigned>(2 * (frame.size() - 1));
    if (!isFftLength(2 * n) || doubled.size() < 2 * n + 2)
        return false;
    std::memcpy(doubled.data(), frame.data(), frame.size_bytes());
    realFftInverseSaturating(doubled.data(), n);
    // Clears the n padding samples and the two trailing floats, so only the original signal feeds
    // the 2n-point transform.
    std::fill(doubled.begin() + n, doubled.begin() + 2 * n + 2, 0.0f);
    realFftForwardSaturating(doubled.data(), 2 * n);
    return true;
}

std::span<float> cropToHalf(std::span<float> transform, unsigned n,
                            std::int32_t cropOffset) noexcept {
    const unsigned half = n / 2;
    // Both lengths must be valid, since the crop is transformed at n/2.
    if (!isFftLength(n) || !isFftLength(half) || transform.size() < n + 2)
        return {};
    realFftInverseSaturating(transform.data(), n);
    // The last offset, n/2, leaves exactly the n/2 + 2 floats the shorter transform needs.
    const auto offset = static_cast<std::size_t>(
        std::clamp<std::int64_t>(cropOffset, 0, static_cast<std::int64_t>(half)));
    // The forward transform of the n/2 samples from offset writes n/2 + 2 floats from there; with
    // n = 16 and offset 8 those are floats 8..17 of 18.
    realFftForwardSaturating(transform.data() + offset, half);
    return transform.subspan(offset, half + 2);
}

bool splitInHalves(std::span<float> transform, unsigned n, std::span<float> secondHalf) noexcept {
    const unsigned half = n / 2;
    if (!isFftLength(n) || !isFftLength(half) || transform.size() < n + 2 ||
        secondHalf.size() < half + 2)
        return false;
    realFftInverseSaturating(transform.data(), n);
    // The second half is copied out before the first half's transform writes its two extra floats
    // over samples n/2 and n/2 + 1.
    std::copy_n(transform.begin() + half, half, secondHalf.begin());
    realFftForwardSaturating(transform.data(), half);
    realFftForwardSaturating(secondHalf.data(), half);
    return true;
}

bool spreadToEvenBins(std::span<const ComplexBin> frame, std::span<ComplexBin> spread) noexcept {
    if (frame.empty() || spread.size() < 2 * frame.size() - 1)
        return false;
    for (std::size_t k = 0; k < frame.size(); ++k) {
        // Example: 3 bins fill 5 as bin 0, 0, bin 1, 0, bin 2.
        spread[2 * k] = frame[k];
        // No odd bin follows the last one, so exactly 2 * frame.size() - 1 bins are written.
        if (k + 1 < frame.size())
            spread[2 * k + 1] = {};
    }
    return true;
}

std::span<ComplexBin> keepEvenBins(std::span<ComplexBin> frame) noexcept {
    if (frame.size() < 3)
        return {};
    // Example: 9 bins (n = 16) keep bins 0, 2, 4, 6 and 8 as the 5 bins of n = 8.
    const std::size_t bins = (frame.size() - 1) / 2 + 1;
    // Rising order: bin 2k is read before any write reaches it.
    for (std::size_t k = 0; k < bins; ++k)
        frame[k] = frame[2 * k];
    return frame.first(bins);
}

} // namespace spectral
