// The pack's four in-place radix-2 FFTs: a real pair that defines the bin scaling of every frame,
// and a complex pair for the modules that work on full complex spectra.
#pragma once

#include "spectral/arithmetic/frame.h"

namespace spectral {

// True for the transform lengths the FFTs serve: powers of two from 4 to 16384.
constexpr bool isFftLength(unsigned n) {
    return n >= 4 && n <= 16384 && (n & (n - 1)) == 0;
}

// n real samples in buffer[0..n-1] to n/2 + 1 interleaved bins (re, im) in buffer[0..n+1], in
// place; the buffer is n + 2 floats (a span of n + 2, or a frame's bins viewed as floats), the last
// two need no initial value. Bin k (0 < k < n/2) = 2 X[k] / n; bins 0 and n/2 = (X / n, exactly 0),
// X[k] = sum x[t] exp(-2 pi i k t / n). Any n that fails isFftLength leaves the buffer untouched.
void realFftForward(float* buffer, unsigned n) noexcept;

// n/2 + 1 interleaved bins in buffer[0..n+1] back to n real samples in buffer[0..n-1], in place:
// the inverse of realFftForward (same scaling). The imaginary parts of bins 0 and n/2 are ignored;
// buffer[n] is left holding scratch and buffer[n + 1] is not touched. Any n that fails
// isFftLength leaves the buffer untouched.
void realFftInverse(float* buffer, unsigned n) noexcept;

// Inverse complex FFT of n bins in place (a span of exactly n bins): kernel exp(+2 pi i k t / n),
// result scaled by 1/n. Any n that fails isFftLength leaves the buffer untouched.
void complexFftInverse(ComplexBin* buffer, unsigned n) noexcept;

// Forward complex FFT of n bins in place (a span of exactly n bins): kernel exp(-2 pi i k t / n),
// unscaled, so it undoes complexFftInverse. Any n that fails isFftLength leaves the buffer
// untouched.
void complexFftForward(ComplexBin* buffer, unsigned n) noexcept;

} // namespace spectral
