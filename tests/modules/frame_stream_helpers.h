// Frames and send records for the frame stream module tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/part_fixture.h"

namespace frame_tests {

// Frame sizes by bin count: N = 256, 512, 1024.
inline constexpr int kBins256 = 129;
inline constexpr int kBins512 = 257;
inline constexpr int kBins1024 = 513;

// A frame as interleaved floats re, im, re, im, ...; bin k is f(k).
struct Bin {
    float re;
    float im;
};
inline std::vector<float> makeFrame(int bins, const std::function<Bin(int)> &f) {
    std::vector<float> v;
    v.reserve(static_cast<std::size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        const Bin b = f(k);
        v.push_back(b.re);
        v.push_back(b.im);
    }
    return v;
}

// Every bin (re, im).
inline std::vector<float> constantFrame(int bins, float re, float im = 0.0f) {
    return makeFrame(bins, [=](int) { return Bin{re, im}; });
}

// A frame whose bins all differ and that tells frames of different seeds apart.
inline std::vector<float> distinctFrame(int bins, float seed) {
    return makeFrame(bins, [=](int k) {
        const auto kf = static_cast<float>(k);
        return Bin{seed + kf, seed - 0.5f * kf};
    });
}

// Byte sizes that fail the frame test: empty, not a multiple of 8, N not a power of two, N below
// 256, N above 16384.
inline const std::vector<int> kInvalidFrameBytes{0, 1036, 1040, 520, 65552};

inline host::Bytes zeroBytes(int count) {
    return host::Bytes(static_cast<std::size_t>(count));
}

// The floats sent on a pin, frame by frame.
inline std::vector<std::vector<float>> framesSent(const host::PartFixture &f, std::int32_t pin) {
    std::vector<std::vector<float>> out;
    for (const auto &s : f.sentOn(pin))
        out.push_back(s.asFloats());
    return out;
}

inline std::vector<std::int64_t> sendTimes(const host::PartFixture &f, std::int32_t pin) {
    std::vector<std::int64_t> out;
    for (const auto &s : f.sentOn(pin))
        out.push_back(s.time);
    return out;
}

// Names the rows of a case table by their `name` member.
struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row> &row) const {
        return row.param.name;
    }
};

} // namespace frame_tests
