// The frame re-sender's grid, anchored once and never restarted, its peak resynthesis with the
// pitch read at each re-send's sample, and the trigger's one-sample pulses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "spectral/peaks/peaks.h"
#include "support/block_runs.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using block_runs::hannCosine;
using block_runs::runFor;
using spectral::ComplexBin;
using test_frames::binsOf;
using test_frames::timesOf;

std::vector<float> frameOfLength(int n, float seed) {
    return test_frames::distinctFrame(test_frames::binsFor(n), seed);
}

// Names a case of the block-size suites by its size: "Block64".
std::string blockSizeName(const testing::TestParamInfo<int>& info) {
    return "Block" + std::to_string(info.param);
}

class ResendGrid : public testing::TestWithParam<int> {};

// Overlap 4 with N = 1024: a re-send on every multiple of 256 counted from the first sample the
// part processed, the latest frame each time; a new size changes the hop but not the anchor.
TEST_P(ResendGrid, IsAnchoredAtTheFirstSampleWhateverTheBlocks) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
    f.setBool("enable", true, 0);
    f.setInt("overlapChoice", 1, 0);
    f.setFloats("frameIn", frameOfLength(1024, 1.0f), 100);
    f.setFloats("frameIn", frameOfLength(1024, 2.0f), 1300);
    f.setFloats("frameIn", frameOfLength(1024, 3.0f), 1600); // two frames within one hop:
    f.setFloats("frameIn", frameOfLength(1024, 4.0f), 1700); // only the later is re-sent
    f.setFloats("frameIn", frameOfLength(1024, 5.0f), 2048); // on a grid sample: sent there
    f.setFloats("frameIn", frameOfLength(512, 6.0f), 2100);  // hop 128 from here
    runFor(f, 2600, GetParam());

    const auto sent = f.sentOn("frameOut");
    std::vector<std::int64_t> times = test_frames::grid(256, 256, 8); // 256 .. 2048
    for (std::int64_t t = 2176; t < 2600; t += 128)
        times.push_back(t);
    EXPECT_EQ(timesOf(sent), times);
    const auto seedAt = [](std::int64_t t) {
        return t < 1300 ? 1.0f : t < 1700 ? 2.0f : t < 2048 ? 4.0f : t < 2100 ? 5.0f : 6.0f;
    };
    for (const auto& s : sent) {
        const int n = s.time < 2100 ? 1024 : 512;
        EXPECT_EQ(s.asFloats(), frameOfLength(n, seedAt(s.time))) << s.time;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ResendGrid, testing::Values(64, 17, 1000, 4096),
                         blockSizeName);

TEST(KWZ_Frame2Strm, EnableAndOverlapChangesKeepTheGrid) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
    f.setBool("enable", true, 0);
    f.setInt("overlapChoice", 1, 0);
    f.setFloats("frameIn", frameOfLength(1024, 1.0f), 10);
    f.setBool("enable", false, 600);
    f.setBool("enable", true, 1100);
    f.setInt("overlapChoice", 0, 1400); // hop 512 on the same anchor
    f.setInt("overlapChoice", 3, 2000); // no such overlap: ignored
    f.setInt("overlapChoice", -1, 2001);
    runFor(f, 17000, 4096);
    std::vector<std::int64_t> times{256, 512, 1280};
    for (std::int64_t t = 1536; t < 17000; t += 512)
        times.push_back(t); // on past the counter's wrap at 16384
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), times);
}

// No overlap has arrived: no hop, so nothing to re-send (rather than a division by 0).
TEST(KWZ_Frame2Strm, SendsNothingWithoutAnOverlapOrWhileDisabled) {
    host::PartFixture noOverlap(kPluginPath, "KWZ_Frame2Strm");
    noOverlap.setBool("enable", true, 0);
    noOverlap.setFloats("frameIn", frameOfLength(1024, 1.0f), 10);
    runFor(noOverlap, 3000, 512);
    EXPECT_TRUE(noOverlap.sentOn("frameOut").empty());

    host::PartFixture disabled(kPluginPath, "KWZ_Frame2Strm");
    disabled.setInt("overlapChoice", 2, 0);
    disabled.setFloats("frameIn", frameOfLength(1024, 1.0f), 10);
    disabled.set("frameIn", test_frames::zeroBytes(1036), 20); // invalid: the frame stays held
    runFor(disabled, 1000, 512);
    EXPECT_TRUE(disabled.sentOn("frameOut").empty());
    disabled.setBool("enable", true, 0);
    runFor(disabled, 200, 512);
    const auto sent = disabled.sentOn("frameOut");
    ASSERT_EQ(timesOf(sent), (std::vector<std::int64_t>{1024, 1152}));
    EXPECT_EQ(sent[0].asFloats(), frameOfLength(1024, 1.0f));
}

constexpr int kN = 1024;
constexpr double kPosition = 10.3;
constexpr double kAmplitude = 0.8;
constexpr double kPhase = 0.7;

host::PartFixture& startResynthesis(host::PartFixture& f) {
    f.setBool("enable", true, 0);
    f.setInt("overlapChoice", 1, 0);
    f.setInt("resynthMode", 1, 0);
    f.setFloats("frameIn", hannCosine(kN, kPosition, kAmplitude, kPhase), 0);
    return f;
}

// At 0 V the stream plays the measured cosine on: re-send k carries it k hops (of 256 samples)
// later, the phase applied before each step. The estimate and the 33 taps are good to 1e-4.
TEST(KWZ_Frame2Strm, ResynthesisPlaysTheHeldPeaksAsSteadySinusoids) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
    startResynthesis(f);
    runFor(f, 1200, 64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(timesOf(sent), test_frames::grid(0, 256, 5));
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const double phase = kPhase + kTwoPi * kPosition * static_cast<double>(k) / 4.0;
        const auto want = binsOf(hannCosine(kN, kPosition, kAmplitude, phase));
        const auto got = binsOf(sent[k]);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t b = 0; b < got.size(); ++b) {
            EXPECT_NEAR(got[b].re, want[b].re, 1e-4) << k << " bin " << b;
            EXPECT_NEAR(got[b].im, want[b].im, 1e-4) << k << " bin " << b;
        }
    }
    runFor(f, 256, 256);
    EXPECT_EQ(f.sentOn("frameOut").size(), 6u);
    EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
}

class PitchAtResend : public testing::TestWithParam<int> {};

// The pitch steps to 1 V at sample 300: the re-send at 256 plays the peak at 10.3 bins, those from
// 512 on at 20.6 (fastPow2(1) is exactly 2), for any block size. The frames are bit-identical.
TEST_P(PitchAtResend, IsReadAtTheResendsOwnSample) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
    startResynthesis(f);
    runFor(f, 1100, GetParam(), "pitchIn", [](std::int64_t t) { return t < 300 ? 0.0f : 0.1f; });
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_NEAR(block_runs::strongestPeakPosition(sent[1]), 10.3f, 1e-3f);
    EXPECT_NEAR(block_runs::strongestPeakPosition(sent[2]), 20.6f, 1e-3f);
    EXPECT_NEAR(block_runs::strongestPeakPosition(sent[4]), 20.6f, 1e-3f);

    host::PartFixture reference(kPluginPath, "KWZ_Frame2Strm");
    startResynthesis(reference);
    runFor(reference, 1100, 1, "pitchIn", [](std::int64_t t) { return t < 300 ? 0.0f : 0.1f; });
    EXPECT_EQ(test_frames::framesSent(f, "frameOut"),
              test_frames::framesSent(reference, "frameOut"));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PitchAtResend, testing::Values(1100, 64, 17), blockSizeName);

// A pitch that puts every peak beyond the frame, or nowhere, writes nothing; the running phases
// stay defined, so the sinusoids return as soon as the pitch is sane.
TEST(KWZ_Frame2Strm, UnusablePitchesWriteNothingAndThePeaksReturn) {
    for (float pitch : {1e6f, 12.8f, kNaN, kInf}) {
        host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
        startResynthesis(f);
        runFor(f, 600, 64, "pitchIn", [pitch](std::int64_t t) { return t < 300 ? pitch : 0.0f; });
        const auto sent = f.sentOn("frameOut");
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_TRUE(block_runs::allZero(sent[0])) << pitch;
        EXPECT_TRUE(block_runs::allZero(sent[1])) << pitch;
        for (float x : sent[2].asFloats())
            ASSERT_TRUE(std::isfinite(x)) << pitch;
        EXPECT_NEAR(block_runs::strongestPeakPosition(sent[2]), 10.3f, 1e-3f) << pitch;
    }
}

TEST(KWZ_Frame2Strm, AFrameWithoutPeaksResynthesisesToZero) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Strm");
    f.setBool("enable", true, 0);
    f.setInt("overlapChoice", 0, 0);
    f.setInt("resynthMode", 1, 0);
    f.setFloats("frameIn", std::vector<float>(2 * 513, 0.0f), 0);
    runFor(f, 600, 64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u); // hop 512
    for (const auto& s : sent)
        EXPECT_TRUE(block_runs::allZero(s)) << s.time;
}

class TriggerPulses : public testing::TestWithParam<int> {};

// Valid frames at 37 and 191 (the last sample of a 64-sample block) and an invalid blob at 100:
// 1.0 on exactly the two frame samples, the stop reported one sample later; none at the start.
TEST_P(TriggerPulses, MarkEachValidFrameOnItsOwnSample) {
    host::PartFixture f(kPluginPath, "KWZ_Frame2Trig");
    f.graphStart(0);
    f.setFloats("frameIn", frameOfLength(256, 1.0f), 37);
    f.set("frameIn", test_frames::zeroBytes(1036), 100);
    f.setFloats("frameIn", frameOfLength(256, 2.0f), 191);
    runFor(f, 320, GetParam());
    const std::vector<float>& out = f.recorded("pulseOut");
    ASSERT_EQ(out.size(), 320u);
    for (std::size_t t = 0; t < out.size(); ++t)
        EXPECT_EQ(out[t], t == 37 || t == 191 ? 1.0f : 0.0f) << t;
    std::vector<std::int64_t> stops;
    for (const host::StreamingChange& c : f.streamingChanges())
        if (!c.streaming)
            stops.push_back(c.time);
    for (std::int64_t t : {38, 100, 192})
        EXPECT_NE(std::find(stops.begin(), stops.end(), t), stops.end()) << t;
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TriggerPulses, testing::Values(64, 17, 320), blockSizeName);

} // namespace
