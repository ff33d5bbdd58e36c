// KWZ_MagSmooth and KWZ_Max2Env through the host: the smoothing pins, and the running maximum
// with its reset, size changes and invalid frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using namespace test_frames;
using test_frames::PrintTo; // table rows print as their names

// ---- KWZ_MagSmooth ----

constexpr int kPeakBin = 60;

// 1 on kPeakBin, 0 elsewhere, every im part set so that clearing it shows.
std::vector<float> singlePeak() {
    return frameOf(kBins, [](int k) { return ComplexBin{k == kPeakBin ? 1.0f : 0.0f, 0.25f}; });
}

struct SmoothCase {
    const char* name;
    float smoothing;
    bool riseOnly;
    float (*expected)(int distance); // re at a distance from the peak
    float tolerance;
};

class MagSmooth : public testing::TestWithParam<SmoothCase> {};

TEST_P(MagSmooth, SmoothsTheRePartsBothWaysAndClearsTheImParts) {
    const SmoothCase& c = GetParam();
    host::PartFixture f(kPluginPath, "KWZ_MagSmooth");
    f.setFloat("smoothing", c.smoothing, 0);
    f.setBool("riseOnly", c.riseOnly, 0);
    f.setFloats("frameIn", singlePeak(), 0);
    f.runBlock(8);
    const auto bins = onlyFrame(f, "frameOut");
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(kBins));
    // Away from the top end, where the downward pass starts from the last bin's own value.
    for (int k = 0; k < 100; ++k) {
        const auto& b = bins[static_cast<std::size_t>(k)];
        EXPECT_NEAR(b.re, c.expected(std::abs(k - kPeakBin)), c.tolerance) << "bin " << k;
        EXPECT_TRUE(sameBits(b.im, 0.0f)) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagSmooth,
    testing::Values(
        // Halving is exact, so the peak hold gives 2^-d exactly.
        SmoothCase{"PeakHold", 0.5f, true, [](int d) { return std::ldexp(1.0f, -d); }, 0.0f},
        SmoothCase{"TwoPasses", 0.5f, false, [](int d) { return std::ldexp(1.0f, -d) / 3.0f; },
                   1e-7f},
        SmoothCase{"NaNSmoothingKeepsTheFrame", kNaN, false,
                   [](int d) { return d == 0 ? 1.0f : 0.0f; }, 0.0f},
        SmoothCase{"NegativeSmoothingKeepsTheFrame", -2.0f, true,
                   [](int d) { return d == 0 ? 1.0f : 0.0f; }, 0.0f},
        // Clamped to 1: the upward pass copies bin 0 (0) everywhere.
        SmoothCase{"SmoothingAboveOneCopiesBinZero", 4.0f, false, [](int) { return 0.0f; }, 0.0f}),
    testing::PrintToStringParamName());

// ---- KWZ_Max2Env ----

std::vector<float> magnitudes(int bins, float scale) {
    // Bin k has magnitude scale * (1 + k % 5), at a slant.
    return frameOf(bins, [scale](int k) {
        const float m = scale * static_cast<float>(1 + k % 5);
        return ComplexBin{0.6f * m, -0.8f * m};
    });
}

// The first frame has bins 1..5 x 1; the second alternates larger and smaller bins.
std::vector<float> mixed(int bins) {
    return frameOf(bins, [](int k) { return ComplexBin{k % 2 == 0 ? 10.0f : 0.5f, 0.0f}; });
}

float expectedMax(int k, float firstScale) {
    return std::max(firstScale * static_cast<float>(1 + k % 5), k % 2 == 0 ? 10.0f : 0.5f);
}

void feed(host::PartFixture& f, const std::vector<float>& frame) {
    f.setFloats("frameIn", frame, 2);
    f.runBlock(16);
}

std::vector<ComplexBin> lastSent(const host::PartFixture& f) {
    const auto sent = f.sentOn("frameOut");
    return sent.empty() ? std::vector<ComplexBin>{} : binsOf(sent.back());
}

void expectMagnitudes(const std::vector<ComplexBin>& got, int bins,
                      const std::function<float(int)>& want) {
    ASSERT_EQ(got.size(), static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        const auto& b = got[static_cast<std::size_t>(k)];
        ASSERT_NEAR(b.re, want(k), 1e-5f * want(k)) << "bin " << k;
        ASSERT_EQ(b.im, 0.0f) << "bin " << k;
    }
}

TEST(Max2Env, KeepsTheLargestMagnitudeOfEveryBinAndInvalidFramesLeaveItAlone) {
    host::PartFixture f(kPluginPath, "KWZ_Max2Env");
    feed(f, magnitudes(kBins, 1.0f));
    expectMagnitudes(lastSent(f), kBins, [](int k) { return static_cast<float>(1 + k % 5); });
    f.set("frameIn", zeroBytes(1040), 2); // fails the frame test
    f.runBlock(16);
    feed(f, mixed(kBins));
    EXPECT_EQ(f.sentOn("frameOut").size(), 2u);
    expectMagnitudes(lastSent(f), kBins, [](int k) { return expectedMax(k, 1.0f); });
}

TEST(Max2Env, AResetHeldTrueSendsTheCurrentMagnitudesOnly) {
    host::PartFixture f(kPluginPath, "KWZ_Max2Env");
    feed(f, mixed(kBins));
    f.setBool("reset", true, 0);
    feed(f, magnitudes(kBins, 2.0f));
    feed(f, magnitudes(kBins, 1.0f));
    expectMagnitudes(lastSent(f), kBins, [](int k) { return static_cast<float>(1 + k % 5); });
    // Once it turns false the maxima build up again from that frame.
    f.setBool("reset", false, 0);
    feed(f, mixed(kBins));
    expectMagnitudes(lastSent(f), kBins, [](int k) { return expectedMax(k, 1.0f); });
}

TEST(Max2Env, AResetPulseBetweenFramesRestartsAtTheNextValidFrame) {
    host::PartFixture f(kPluginPath, "KWZ_Max2Env");
    feed(f, mixed(kBins));
    f.setBool("reset", true, 1);
    f.setBool("reset", false, 2);
    f.set("frameIn", zeroBytes(1040), 3); // an invalid frame keeps the reset pending
    f.runBlock(16);
    feed(f, magnitudes(kBins, 3.0f));
    expectMagnitudes(lastSent(f), kBins,
                     [](int k) { return 3.0f * static_cast<float>(1 + k % 5); });
    feed(f, mixed(kBins));
    expectMagnitudes(lastSent(f), kBins, [](int k) { return expectedMax(k, 3.0f); });
}

TEST(Max2Env, AFrameOfAnotherSizeRestartsFromItsMagnitudes) {
    host::PartFixture f(kPluginPath, "KWZ_Max2Env");
    feed(f, mixed(binsFor(512)));
    feed(f, magnitudes(kBins, 1.0f));
    expectMagnitudes(lastSent(f), kBins, [](int k) { return static_cast<float>(1 + k % 5); });
}

} // namespace
