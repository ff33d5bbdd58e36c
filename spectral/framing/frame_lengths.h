// Frames of a new transform length, or with part of their time signal rewritten: cutting samples
// out of a longer signal, zeroing a stretch, zero-padding, cropping, splitting, and respacing bins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// Writes out[j] = sample startSample + j of sampleBytes (32-bit floats as raw bytes, of any
// alignment; a trailing partial sample is ignored), or 0 where that index lies before the first or
// past the last sample (a negative startSample gives leading zeros). Indices are formed in 64 bits,
// so no start overflows.
void cutSamples(std::span<const std::byte> sampleBytes, std::int64_t startSample,
                std::span<float> out) noexcept;

// In place on a frame held as the n + 2 floats of a real transform (n a valid FFT length): zeroes
// min(zeroLength, n) time samples from zeroStart modulo n on, wrapping past the end (a negative
// start counts from the end). A negative zeroLength zeroes nothing; the frame then only passes
// both transforms (its DC and Nyquist imaginary parts become 0). Other n leave it untouched.
void zeroTimeStretch(std::span<float> transform, unsigned n, std::int32_t zeroStart,
                     std::int32_t zeroLength) noexcept;

// The frame of the signal of frame (bins of length n = 2 * (bins - 1)) followed by n zeros, into
// doubled, the 2n + 2 floats of a 2n-point transform (n + 1 bins). Bin 2k of the result is bin k of
// the input times 1/2. Needs 2n <= 16384 and a doubled span of at least 2n + 2 floats; otherwise
// returns false and writes nothing.
bool zeroPadToDouble(std::span<const ComplexBin> frame, std::span<float> doubled) noexcept;

// In place on a frame held as the n + 2 floats of a real transform: the frame of the n/2 samples
// from cropOffset on (clamped to 0..n/2). Returns its n/4 + 1 bins as the floats within transform
// where they now lie (from float cropOffset on); an empty span when n fails isFftLength or n / 2
// is below 4.
std::span<float> cropToHalf(std::span<float> transform, unsigned n,
                            std::int32_t cropOffset) noexcept;

// In place on a frame held as the n + 2 floats of a real transform: the frame of the first n/2
// samples in transform[0 .. n/2 + 1], and that of the last n/2 samples in secondHalf[0 .. n/2 + 1]
// (at least n/2 + 2 floats). Returns false and changes nothing when n fails isFftLength, n / 2 is
// below 4 or secondHalf is short.
bool splitInHalves(std::span<float> transform, unsigned n, std::span<float> secondHalf) noexcept;

// Bin k of frame to bin 2k of spread, the odd bins 0: the frame of length 2n whose signal is
// frame's signal twice over. spread needs 2 * frame.size() - 1 bins (only those are written); a
// shorter one is left untouched and false returned.
bool spreadToEvenBins(std::span<const ComplexBin> frame, std::span<ComplexBin> spread) noexcept;

// In place: bin k := bin 2k for k = 0 .. n/4, the frame of length n/2 whose signal is the mean of
// frame's two halves; returns those n/4 + 1 bins (an empty span for fewer than 3 bins).
std::span<ComplexBin> keepEvenBins(std::span<ComplexBin> frame) noexcept;

} // namespace spectral
