// The spectral frame format shared by every module: N/2 + 1 complex bins from DC to Nyquist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace spectral {

// One bin of a frame: two 32-bit floats, re then im, exactly as they travel in a frame blob.
struct ComplexBin {
    float re = 0.0f;
    float im = 0.0f;
};
static_assert(sizeof(ComplexBin) == 8);

// The bins' parts as floats, re then im of each bin, as they lie in memory.
inline std::span<float> partsOf(std::span<ComplexBin> bins) noexcept {
    return {reinterpret_cast<float*>(bins.data()), 2 * bins.size()};
}
inline std::span<const float> partsOf(std::span<const ComplexBin> bins) noexcept {
    return {reinterpret_cast<const float*>(bins.data()), 2 * bins.size()};
}

inline constexpr int kMinFrameLength = 256;
inline constexpr int kMaxFrameLength = 16384;
// Largest frame: 8193 bins, 65544 bytes. Every fixed frame buffer is this size.
inline constexpr int kMaxBins = kMaxFrameLength / 2 + 1;
inline constexpr std::size_t kMaxFrameBytes = kMaxBins * sizeof(ComplexBin);
// The transform buffer of the largest real transform: N + 2 floats.
inline constexpr int kMaxTransformFloats = kMaxFrameLength + 2;

constexpr bool isPowerOfTwo(std::int64_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Transform length N of a frame of sizeBytes bytes: N = 2 * (bins - 1), bins = sizeBytes / 8.
// Only meaningful for sizes that pass isValidFrameSize.
constexpr int frameLengthFromSize(std::int64_t sizeBytes) {
    return static_cast<int>(2 * (sizeBytes / 8 - 1));
}

// The frame test every frame module applies before any work: a non-zero multiple of 8 bytes whose
// transform length is a power of two from 256 to 16384 (1032 to 65544 bytes).
constexpr bool isValidFrameSize(std::int64_t sizeBytes) {
    if (sizeBytes <= 0 || sizeBytes % 8 != 0)
        return false;
    const std::int64_t n = 2 * (sizeBytes / 8 - 1);
    return n >= kMinFrameLength && n <= kMaxFrameLength && isPowerOfTwo(n);
}

// Frame-size choice v to N = 2^(v + 8) (0..6 give 256..16384); any other choice gives 0.
constexpr int frameLengthFromCode(int v) {
    return (v >= 0 && v <= 6) ? (1 << (v + 8)) : 0;
}

// Overlap choice v to 2^(v + 1) frames per transform length (0..2 give 2, 4, 8); any other gives 0.
constexpr int overlapFromCode(int v) {
    return (v >= 0 && v <= 2) ? (2 << v) : 0;
}

constexpr bool isValidOverlap(int k) {
    return k == 2 || k == 4 || k == 8;
}

// Overlap measured from the samples counted between two frames of length n: n / spacing, or 0
// when the spacing is not positive. Callers accept only 2, 4 or 8 (isValidOverlap).
constexpr int measureOverlap(int n, std::int64_t spacingSamples) {
    return spacingSamples > 0 ? static_cast<int>(n / spacingSamples) : 0;
}

} // namespace spectral
