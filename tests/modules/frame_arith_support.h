// Frames for the frame arithmetic tests: built from a few chosen bins, read back from sends.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "host/part_fixture.h"
#include "spectral/frame.h"

namespace frame_arith {

using spectral::ComplexBin;

inline constexpr int kBins = 129; // N = 256, 1032 bytes: the smallest valid frame

// A frame of bins whose first entries are the given bins and the last, when given, the
// Nyquist bin; the bins between follow a fixed non-trivial pattern.
inline std::vector<float> frameFloats(const std::vector<ComplexBin> &first, int bins = kBins) {
    std::vector<float> f(static_cast<std::size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        f[static_cast<std::size_t>(2 * k)] = 0.25f * static_cast<float>(k % 7) - 0.5f;
        f[static_cast<std::size_t>(2 * k + 1)] = 0.125f * static_cast<float>(k % 5) + 0.0625f;
    }
    for (std::size_t k = 0; k < first.size() && k < static_cast<std::size_t>(bins); ++k) {
        f[2 * k] = first[k].re;
        f[2 * k + 1] = first[k].im;
    }
    return f;
}

inline std::vector<ComplexBin> binsOf(const std::vector<float> &f) {
    std::vector<ComplexBin> out(f.size() / 2);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = {f[2 * k], f[2 * k + 1]};
    return out;
}

inline std::vector<ComplexBin> binsOf(const host::SentValue &v) {
    return binsOf(v.asFloats());
}

inline bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline bool sameBits(ComplexBin a, ComplexBin b) {
    return sameBits(a.re, b.re) && sameBits(a.im, b.im);
}

} // namespace frame_arith
