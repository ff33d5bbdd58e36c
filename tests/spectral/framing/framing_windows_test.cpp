// The analysis and synthesis windows against their formulas and the overlap-add unity they exist
// for.
#include "spectral/framing/framing_paths.h"
#include "spectral/framing/framing_windows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_numbers.h"

namespace {

// Both windows evaluate a float cosine of a float argument; against the exact formula the
// argument's rounding (relative 2^-24 of up to 2pi) and the cosine's error stay below 1e-6.
constexpr double kFormulaTolerance = 1e-6;

double exactCosine(std::size_t i, std::size_t n) {
    return std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n));
}

TEST(FramingWindows, PeriodicHannFollowsItsFormulaAndStartsAtZero) {
    for (std::size_t n = 256; n <= 16384; n *= 2) {
        std::vector<float> w(n);
        spectral::fillPeriodicHann(w);
        EXPECT_EQ(w[0], 0.0f) << n;
        EXPECT_EQ(w[n / 2], 1.0f) << n;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(w[i], (1.0 - exactCosine(i, n)) / 2.0, kFormulaTolerance) << n << " " << i;
    }
}

TEST(FramingWindows, SynthesisWindowFollowsItsFormula) {
    for (int overlap : {2, 4, 8}) {
        std::vector<float> w(1024);
        spectral::fillOverlapAddWindow(w, overlap);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const double x = exactCosine(i, w.size());
            ASSERT_NEAR(w[i], (1.0 - x) * (2.0 / overlap) / (x * x + 1.0), kFormulaTolerance)
                << overlap << " " << i;
        }
    }
}

// Analysis times synthesis window, overlapped K times per N samples, sums to 1 at every sample;
// a handful of float roundings per term bound the error well below 1e-5.
TEST(FramingWindows, AnalysisTimesSynthesisOverlapsToUnity) {
    for (std::size_t n = 256; n <= 16384; n *= 4) {
        for (int overlap : {2, 4, 8}) {
            std::vector<float> analysis(n);
            std::vector<float> synthesis(n);
            spectral::fillPeriodicHann(analysis);
            spectral::fillOverlapAddWindow(synthesis, overlap);
            const std::size_t hop = n / static_cast<std::size_t>(overlap);
            for (std::size_t t = 0; t < hop; ++t) {
                double sum = 0.0;
                for (std::size_t i = t; i < n; i += hop)
                    sum += static_cast<double>(analysis[i]) * static_cast<double>(synthesis[i]);
                ASSERT_NEAR(sum, 1.0, 1e-5) << n << " K=" << overlap << " t=" << t;
            }
        }
    }
}

TEST(FramingWindows, EmptyWindowsAndUnusableOverlapsWriteNothing) {
    spectral::fillPeriodicHann({});
    spectral::fillOverlapAddWindow({}, 4);
    std::vector<float> w(16, 7.0f);
    spectral::fillOverlapAddWindow(w, 0);
    spectral::fillOverlapAddWindow(w, -2);
    for (float v : w)
        EXPECT_EQ(v, 7.0f);
}

} // namespace

namespace {

// Every path's window loops against the plain ones, for lengths that pass through each path's
// wide loop and its tail, at offsets that leave the data unaligned: the same bits, and nothing
// written past the samples.
TEST(FramingPaths, EveryPathRoundsAsThePlainLoops) {
    std::mt19937 engine(7u);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float> samples(80), window(80), start(80);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = value(engine);
        window[i] = value(engine);
        start[i] = value(engine);
    }
    const auto sameBits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    for (const spectral::FramingPath* path : spectral::framingPaths().available())
        for (std::size_t offset = 0; offset < 3; ++offset)
            for (std::size_t count = 0; count + offset + 1 < samples.size(); ++count) {
                const float* x = samples.data() + offset;
                const float* w = window.data() + offset;
                std::vector<float> applied = start, added = start;
                path->applyWindow(x, w, applied.data(), count);
                path->addWindowed(x, w, added.data(), count);
                for (std::size_t i = 0; i < applied.size(); ++i) {
                    const float wantApplied = i < count ? x[i] * w[i] : start[i];
                    const float wantAdded = i < count ? start[i] + x[i] * w[i] : start[i];
                    EXPECT_TRUE(sameBits(applied[i], wantApplied))
                        << path->name << " applyWindow, " << count << " samples, at " << i;
                    EXPECT_TRUE(sameBits(added[i], wantAdded))
                        << path->name << " addWindowed, " << count << " samples, at " << i;
                }
            }
}

} // namespace
