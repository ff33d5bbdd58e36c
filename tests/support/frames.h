// Frames for the module tests: built bin by bin, read back as bins from what a part sent, and the
// send times, sizes and row names the frame tests check them with.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spectral/arithmetic/frame.h"
#include "support/part_fixture.h"
#include "support/table_rows.h"

namespace test_frames {

using spectral::ComplexBin;

// The bins of a frame of an n-point transform, DC to Nyquist.
constexpr int binsFor(int n) {
    return n / 2 + 1;
}

// N = 256, 1032 bytes: the smallest valid frame.
inline constexpr int kBins = binsFor(256);

// A frame as interleaved floats re, im, re, im, ...; bin k is binAt(k).
inline std::vector<float> frameOf(int bins, const std::function<ComplexBin(int)>& binAt) {
    std::vector<float> floats(static_cast<std::size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        const ComplexBin b = binAt(k);
        floats[static_cast<std::size_t>(2 * k)] = b.re;
        floats[static_cast<std::size_t>(2 * k + 1)] = b.im;
    }
    return floats;
}

// Every bin the same value.
inline std::vector<float> constantFrame(int bins, ComplexBin value) {
    return frameOf(bins, [value](int) { return value; });
}

// A frame silent but for bin k (every other bin +0).
inline std::vector<float> oneBin(int k, ComplexBin bin, int bins = kBins) {
    return frameOf(bins, [k, bin](int j) { return j == k ? bin : ComplexBin{}; });
}

// A frame whose bins all differ and that tells frames of different seeds apart.
inline std::vector<float> distinctFrame(int bins, float seed) {
    return frameOf(bins, [seed](int k) {
        const auto kf = static_cast<float>(k);
        return ComplexBin{seed + kf, seed - 0.5f * kf};
    });
}

// A frame whose first bins are the given ones (the last, when given, is the Nyquist bin); the bins
// after them follow a fixed non-trivial pattern, so that no bin is zero or equal by accident.
inline std::vector<float> patternFrame(const std::vector<ComplexBin>& first, int bins = kBins) {
    return frameOf(bins, [&first](int k) {
        if (static_cast<std::size_t>(k) < first.size())
            return first[static_cast<std::size_t>(k)];
        return ComplexBin{0.25f * static_cast<float>(k % 7) - 0.5f,
                          0.125f * static_cast<float>(k % 5) + 0.0625f};
    });
}

// The bins of interleaved frame floats (a trailing odd float is dropped).
inline std::vector<ComplexBin> binsOf(const std::vector<float>& floats) {
    std::vector<ComplexBin> bins(floats.size() / 2);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = {floats[2 * k], floats[2 * k + 1]};
    return bins;
}

inline std::vector<ComplexBin> binsOf(const host::SentValue& sent) {
    return binsOf(sent.asFloats());
}

// The bins of the only frame sent on pin so far (empty when there is not exactly one).
inline std::vector<ComplexBin> onlyFrame(const host::PartFixture& f, host::PinRef pin) {
    const auto sent = f.sentOn(pin);
    return sent.size() == 1 ? binsOf(sent[0]) : std::vector<ComplexBin>{};
}

// The floats sent on a pin, frame by frame.
inline std::vector<std::vector<float>> framesSent(const host::PartFixture& f, host::PinRef pin) {
    std::vector<std::vector<float>> out;
    for (const auto& s : f.sentOn(pin))
        out.push_back(s.asFloats());
    return out;
}

// The times of the given sends, in order.
inline std::vector<std::int64_t> timesOf(const std::vector<host::SentValue>& sent) {
    std::vector<std::int64_t> times;
    for (const auto& v : sent)
        times.push_back(v.time);
    return times;
}

// count times from first, step apart.
inline std::vector<std::int64_t> grid(std::int64_t first, std::int64_t step, int count) {
    std::vector<std::int64_t> times;
    for (int i = 0; i < count; ++i)
        times.push_back(first + i * step);
    return times;
}

// Byte sizes that fail the frame test: empty, not a multiple of 8, N not a power of two, N below
// 256, N above 16384.
inline const std::vector<int> kInvalidFrameBytes{0, 1036, 1040, 520, 65552};

inline host::Bytes zeroBytes(int count) {
    return host::Bytes(static_cast<std::size_t>(count));
}

// Bit-for-bit equality, so that -0 differs from 0 and a NaN equals the same NaN.
inline bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline bool sameBits(ComplexBin a, ComplexBin b) {
    return sameBits(a.re, b.re) && sameBits(a.im, b.im);
}

} // namespace test_frames
