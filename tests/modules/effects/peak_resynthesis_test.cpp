// Peak selection against resynthesis: the decimator's threshold on magnitudes against the
// resynthesiser's on powers, the kept regions and rebuilt peaks, and peaks on the frame's ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/block_runs.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using spectral::ComplexBin;
using test_frames::kBins;

constexpr int kBigBin = 20;   // magnitude 1, power 1
constexpr int kSmallBin = 60; // magnitude 0.5, power 0.25
constexpr int kValley = 22;   // the first lowest bin after the big peak ends its region

// On-bin Hann peaks (X[b] = a, X[b +- 1] = -a/2): exactly what the resynthesis writes back.
std::vector<ComplexBin> peaksFrame(bool big, bool small) {
    std::vector<ComplexBin> f(kBins);
    const auto put = [&f](int b, float a) {
        f[static_cast<std::size_t>(b)] = {a, 0.0f};
        f[static_cast<std::size_t>(b - 1)] = {-0.5f * a, 0.0f};
        f[static_cast<std::size_t>(b + 1)] = {-0.5f * a, 0.0f};
    };
    if (big)
        put(kBigBin, 1.0f);
    if (small)
        put(kSmallBin, 0.5f);
    return f;
}

// The two-peak frame with only the regions of the kept peaks.
std::vector<ComplexBin> keptRegions(bool big, bool small) {
    std::vector<ComplexBin> f = peaksFrame(true, true);
    for (int k = 0; k < kBins; ++k)
        if (k <= kValley ? !big : !small)
            f[static_cast<std::size_t>(k)] = {};
    return f;
}

std::vector<float> floats(const std::vector<ComplexBin>& bins) {
    return test_frames::frameOf(kBins,
                                [&bins](int k) { return bins[static_cast<std::size_t>(k)]; });
}

std::vector<float> runOnce(const char* id, std::optional<float> threshold,
                           std::optional<int> mode = {}) {
    host::PartFixture f(kPluginPath, id);
    if (threshold)
        f.setFloat("thresholdIn", *threshold, 0);
    if (mode)
        f.setInt("selectMode", *mode, 0);
    f.setFloats("frameIn", floats(peaksFrame(true, true)), 7);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(sent.size(), 1u) << id;
    return sent.empty() ? std::vector<float>{} : sent[0].asFloats();
}

struct ThresholdRow {
    std::string name;
    float percent;
    bool decimatorKeepsSmall; // magnitude 0.5 against percent of magnitude 1
    bool reSynthKeepsSmall;   // power 0.25 against percent of power 1
};

class Thresholds : public testing::TestWithParam<ThresholdRow> {};

TEST_P(Thresholds, DecimatorComparesMagnitudesAndReSynthPowers) {
    const ThresholdRow& row = GetParam();
    EXPECT_EQ(runOnce("KWZ_Decimator", row.percent, 0),
              floats(keptRegions(true, row.decimatorKeepsSmall)));
    EXPECT_EQ(runOnce("KWZ_ReSynth", row.percent), floats(peaksFrame(true, row.reSynthKeepsSmall)));
}

INSTANTIATE_TEST_SUITE_P(
    KWZ_Decimator_KWZ_ReSynth, Thresholds,
    testing::Values(ThresholdRow{"ZeroKeepsBoth", 0.0f, true, true},
                    ThresholdRow{"TwentyFiveKeepsBoth", 25.0f, true, true},
                    ThresholdRow{"FortySplitsThem", 40.0f, true, false},
                    ThresholdRow{"SixtyKeepsTheLargest", 60.0f, false, false},
                    ThresholdRow{"HundredKeepsTheLargest", 100.0f, false, false},
                    ThresholdRow{"AboveHundredIsHundred", 250.0f, false, false},
                    ThresholdRow{"BelowZeroIsZero", -10.0f, true, true}),
    test_frames::RowName{});

TEST(KWZ_Decimator, SelectionModesAndThePinDefault) {
    // The threshold pin's own default, 0 %, holds until a value arrives: every region is kept.
    EXPECT_EQ(runOnce("KWZ_Decimator", {}), floats(keptRegions(true, true)));
    EXPECT_EQ(runOnce("KWZ_Decimator", 60.0f, 1), floats(keptRegions(false, true)));
    EXPECT_EQ(runOnce("KWZ_Decimator", 50.0f, 1), floats(keptRegions(false, true)));
    EXPECT_EQ(runOnce("KWZ_Decimator", 50.0f, 0), floats(keptRegions(true, true)));
    EXPECT_EQ(runOnce("KWZ_Decimator", 0.0f, 1), floats(keptRegions(false, false)));
    EXPECT_EQ(runOnce("KWZ_Decimator", 0.0f, 2), floats(keptRegions(false, false)));
}

TEST(KWZ_ReSynth, RepeatedFramesAllocateNothing) {
    for (const char* id : {"KWZ_ReSynth", "KWZ_Decimator"}) {
        host::PartFixture f(kPluginPath, id);
        f.setFloats("frameIn", floats(peaksFrame(true, true)), 3);
        f.runBlock(64);
        f.setFloats("frameIn", floats(peaksFrame(true, false)), 5);
        f.runBlock(64);
        EXPECT_EQ(f.sent().size(), 2u) << id;
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u) << id;
    }
}

TEST(KWZ_ReSynth, ZeroFramesAndInvalidFrames) {
    host::PartFixture f(kPluginPath, "KWZ_ReSynth");
    f.setFloats("frameIn", std::vector<float>(2 * kBins, 0.0f), 3);
    for (int bytes : test_frames::kInvalidFrameBytes)
        f.set("frameIn", test_frames::zeroBytes(bytes), 9 + bytes % 7);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].asFloats(), std::vector<float>(2 * kBins, 0.0f));
}

// A DC and a Nyquist cosine peak on bin 0 and on the last bin but one (the left of the Nyquist
// plateau, measured a bin above); both are rebuilt, the kernel folding back at the ends.
TEST(KWZ_ReSynth, RebuildsPeaksOnTheFramesEnds) {
    for (double position : {0.0, 128.0}) {
        const std::vector<float> frame = block_runs::hannCosine(256, position, 0.6, 0.0);
        host::PartFixture f(kPluginPath, "KWZ_ReSynth");
        f.setFloats("frameIn", frame, 0);
        f.runBlock(16);
        const auto out = test_frames::onlyFrame(f, "frameOut");
        const auto want = test_frames::binsOf(frame);
        ASSERT_EQ(out.size(), want.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_NEAR(out[k].re, want[k].re, 1e-6) << position << " bin " << k;
            EXPECT_NEAR(out[k].im, want[k].im, 1e-6) << position << " bin " << k;
        }
    }
}

} // namespace
