// The minimum-phase module: magnitudes in, the same (smoothed) magnitudes with their minimum
// phase out, re-sent without work for an unchanged frame.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

constexpr const char* kMagnitudeFrameIn = "magnitudeFrameIn";
constexpr const char* kFrameOut = "frameOut";

// Interleaved bins with the given real parts and the given imaginary part everywhere.
std::vector<float> magnitudeFrame(const std::vector<float>& magnitudes, float im = 0.0f) {
    std::vector<float> frame;
    for (float m : magnitudes) {
        frame.push_back(m);
        frame.push_back(im);
    }
    return frame;
}

std::vector<std::vector<float>> send(const std::vector<std::vector<float>>& frames) {
    host::PartFixture f(kPluginPath, "KWZ_MinPhase");
    for (const auto& frame : frames) {
        f.setFloats(kMagnitudeFrameIn, frame);
        f.runBlock(64);
    }
    std::vector<std::vector<float>> out;
    for (const auto& v : f.sentOn(kFrameOut))
        out.push_back(v.asFloats());
    return out;
}

// A one-pole lowpass 1 / (1 - 0.6 z^-1) is minimum phase. At N = 16384 its magnitudes are so smooth
// that the three-tap smoothing moves them by about 1e-7, so the output must carry the filter's
// own phase to the fast logarithm's accuracy.
TEST(MinimumPhaseModule, GivesAKnownMinimumPhaseFiltersPhase) {
    const int n = 16384;
    std::vector<std::complex<double>> h(n / 2 + 1);
    std::vector<float> magnitudes(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        h[static_cast<std::size_t>(k)] = 1.0 / (1.0 - 0.6 * std::polar(1.0, -kTwoPi * k / n));
        magnitudes[static_cast<std::size_t>(k)] =
            static_cast<float>(std::abs(h[static_cast<std::size_t>(k)]));
    }
    const auto out = send({magnitudeFrame(magnitudes)});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), static_cast<std::size_t>(n + 2));
    for (int k = 0; k <= n / 2; ++k) {
        const std::complex<double> got(out[0][static_cast<std::size_t>(2 * k)],
                                       out[0][static_cast<std::size_t>(2 * k + 1)]);
        ASSERT_NEAR(std::abs(got), std::abs(h[static_cast<std::size_t>(k)]), 1e-4) << k;
        ASSERT_NEAR(std::arg(got * std::conj(h[static_cast<std::size_t>(k)])), 0.0, 0.02) << k;
    }
}

// Magnitudes are per-bin gains: a flat gain stays flat (the ends not halved or doubled by the
// smoothing) and gets no phase at all, so it passes as a pure gain.
TEST(MinimumPhaseModule, FlatGainStaysAPureGain) {
    const auto out = send({magnitudeFrame(std::vector<float>(513, 0.5f))});
    ASSERT_EQ(out.size(), 1u);
    for (std::size_t k = 0; k < 513; ++k) {
        ASSERT_NEAR(out[0][2 * k], 0.5f, 1e-6f) << k;
        ASSERT_NEAR(out[0][2 * k + 1], 0.0f, 1e-6f) << k;
    }
}

TEST(MinimumPhaseModule, ZeroMagnitudesGiveZeros) {
    const auto out = send({magnitudeFrame(std::vector<float>(129, 0.0f))});
    ASSERT_EQ(out.size(), 1u);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

// Repeats (also with other imaginary parts) re-send the same frame; a frame of another size with
// the same leading real parts is computed for its own size; an invalid frame is ignored.
TEST(MinimumPhaseModule, RepeatsResendAndOtherSizesRecompute) {
    std::vector<float> m(129);
    for (std::size_t k = 0; k < m.size(); ++k)
        m[k] = 1.0f + 0.5f * std::cos(0.1f * static_cast<float>(k));
    std::vector<float> longer = m;
    longer.resize(257, 1.0f);
    const auto out = send({magnitudeFrame(m), magnitudeFrame(m, 3.0f), std::vector<float>(10, 1.0f),
                           magnitudeFrame(longer)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], out[0]);
    ASSERT_EQ(out[2].size(), 514u);
    const auto fresh = send({magnitudeFrame(longer)});
    EXPECT_EQ(out[2], fresh[0]);
}

} // namespace
