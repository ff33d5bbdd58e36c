// Running a part for a stretch of time in blocks of a chosen size, with audio inputs that follow
// absolute time, so a test can show that the block size changes nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "spectral/arithmetic/frame.h"
#include "spectral/peaks/peaks.h"
#include "support/part_fixture.h"
#include "tests/spectral/oracle_frames.h"

namespace block_runs {

// Runs total samples in blocks of at most block samples; an audio input, when given, holds
// signal(t) at absolute sample t.
inline void runFor(host::PartFixture& f, std::int64_t total, int block,
                   const char* audioPin = nullptr,
                   const std::function<float(std::int64_t)>& signal = {}) {
    for (std::int64_t done = 0; done < total;) {
        const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - done));
        if (audioPin != nullptr) {
            auto buffer = f.audio(audioPin);
            for (std::int32_t i = 0; i < frames; ++i)
                buffer[static_cast<std::size_t>(i)] = signal(f.now() + i);
        }
        f.runBlock(frames);
        done += frames;
    }
}

// A frame of bins as the interleaved floats a blob pin carries.
inline std::vector<float> floatsOf(const oracle::Frame& frame) {
    std::vector<float> floats;
    for (const spectral::ComplexBin& b : frame) {
        floats.push_back(b.re);
        floats.push_back(b.im);
    }
    return floats;
}

// The frame of n samples of a Hann-windowed cosine a cos(2 pi position t / n + phi).
inline std::vector<float> hannCosine(std::size_t n, double position, double a, double phi) {
    return floatsOf(oracle::toFrame(oracle::cosineFrame(n, position, a, phi, true)));
}

// The exact position of the strongest peak of a sent frame, measured as a Hann sinusoid.
inline float strongestPeakPosition(const host::SentValue& frame) {
    const std::vector<float> floats = frame.asFloats();
    std::vector<spectral::ComplexBin> bins(floats.size() / 2);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = {floats[2 * k], floats[2 * k + 1]};
    std::size_t top = 0;
    for (std::size_t k = 1; k < bins.size(); ++k)
        if (std::hypot(bins[k].re, bins[k].im) > std::hypot(bins[top].re, bins[top].im))
            top = k;
    return spectral::estimatePeak(bins, static_cast<int>(top), true).position;
}

inline bool allZero(const host::SentValue& frame) {
    const std::vector<float> floats = frame.asFloats();
    return std::all_of(floats.begin(), floats.end(), [](float x) { return x == 0.0f; });
}

} // namespace block_runs
