// Frames of known time signals for the module tests, from the double-precision references of the
// spectral tests, and streams of frames fed to a part at chosen sample times in blocks of any size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/part_fixture.h"
#include "tests/spectral/oracle_frames.h"

namespace test_streams {

// Samples x[start .. start + n - 1], times the periodic Hann window when asked.
inline oracle::Signal slice(const oracle::Signal& x, std::size_t start, std::size_t n, bool hann) {
    oracle::Signal s(x.begin() + static_cast<std::ptrdiff_t>(start),
                     x.begin() + static_cast<std::ptrdiff_t>(start + n));
    if (hann)
        for (std::size_t t = 0; t < n; ++t)
            s[t] *= oracle::hannAt(static_cast<double>(t), static_cast<double>(n));
    return s;
}

// A frame's bins as the interleaved floats of a frame blob.
inline std::vector<float> floatsOf(const oracle::Spectrum& frame) {
    std::vector<float> f;
    f.reserve(2 * frame.size());
    for (const auto& b : frame) {
        f.push_back(static_cast<float>(b.real()));
        f.push_back(static_cast<float>(b.imag()));
    }
    f[1] = 0.0f;
    f.back() = 0.0f;
    return f;
}

// The frame blob of a time signal.
inline std::vector<float> frameFloats(const oracle::Signal& x) {
    return floatsOf(oracle::frameOf(x));
}

// A stream of Hann frames of one signal: frame i covers samples i * hop .. i * hop + n - 1.
struct HannStream {
    std::size_t n;
    std::size_t hop;
    oracle::Signal x;

    std::vector<float> frame(std::size_t i) const {
        return frameFloats(slice(x, i * hop, n, true));
    }
    // The frame without its window, its first sample kept or made 0.
    std::vector<float> unwindowed(std::size_t i, bool firstSampleKept) const {
        oracle::Signal s = slice(x, i * hop, n, false);
        if (!firstSampleKept)
            s[0] = 0.0;
        return frameFloats(s);
    }
};

// The largest difference between two float vectors of one size (infinite when the sizes differ).
inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double e = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        e = std::max(e, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return e;
}

// Queues frames[i] on pin at absolute sample times[i] and runs blocks of blockSize samples until
// totalSamples have run (the fixture carries events past a block's end into the next blocks).
// before(f, blockStart, frames) may fill audio inputs for each block.
template <typename BeforeBlock>
void runStream(host::PartFixture& f, host::PinRef pin,
               const std::vector<std::vector<float>>& frames,
               const std::vector<std::int64_t>& times, std::int32_t blockSize,
               std::int64_t totalSamples, BeforeBlock&& before) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        f.setFloats(pin, frames[i], static_cast<std::int32_t>(times[i] - f.now()));
    while (f.now() < totalSamples) {
        const auto length =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, totalSamples - f.now()));
        before(f, f.now(), length);
        f.runBlock(length);
    }
}

inline void runStream(host::PartFixture& f, host::PinRef pin,
                      const std::vector<std::vector<float>>& frames,
                      const std::vector<std::int64_t>& times, std::int32_t blockSize,
                      std::int64_t totalSamples) {
    runStream(f, pin, frames, times, blockSize, totalSamples,
              [](host::PartFixture&, std::int64_t, std::int32_t) {});
}

} // namespace test_streams
