// The frame convolver through the host: the gains convention, method 2's lag of K/2 frames at each
// overlap and for every block size, the peak regions of method 1 after a change of size, and what
// each method refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/frame_streams.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_streams::HannStream;
using test_streams::maxDifference;

std::vector<float> unitGains(std::size_t bins) {
    return test_frames::constantFrame(static_cast<int>(bins), {1.0f, 0.0f});
}

HannStream noiseStream(std::size_t n, int overlap, std::size_t frames) {
    const std::size_t hop = n / static_cast<std::size_t>(overlap);
    return {n, hop, oracle::randomSignal(n + frames * hop, 31u)};
}

// Sends frame i with the response beside it every hop samples from sample 50 on; returns the
// frames sent, after checking that each left at its input's time.
std::vector<std::vector<float>> convolveStream(const HannStream& s, std::size_t count, int method,
                                               const std::vector<float>& response,
                                               std::int32_t blockSize = 64) {
    host::PartFixture f(kPluginPath, "KWZ_IRConv");
    f.setInt("methodChoice", method);
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < count; ++i) {
        const auto t = static_cast<std::int64_t>(50 + i * s.hop);
        times.push_back(t);
        f.setFloats("responseIn", response, static_cast<std::int32_t>(t));
    }
    std::vector<std::vector<float>> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(s.frame(i));
    test_streams::runStream(f, "frameIn", frames, times, blockSize, times.back() + 1);
    EXPECT_EQ(test_frames::timesOf(f.sentOn("frameOut")), times);
    return test_frames::framesSent(f, "frameOut");
}

// Unit gains pass the signal: the window is removed and applied again (exact but for rounding,
// magnified near t = 0 and damped again by the window there).
TEST(KWZ_IRConv, UnitGainsPassEachFrameWithinTheFrame) {
    const HannStream s = noiseStream(512, 4, 3);
    const auto out = convolveStream(s, 3, 0, unitGains(257));
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_LT(maxDifference(out[i], s.frame(i)), 1e-6) << i;
}

struct LagRow {
    std::string name;
    std::size_t n;
    int overlap;
};

class SegmentLag : public testing::TestWithParam<LagRow> {};

// With unit gains method 2 sends the frame K/2 back, once the ring holds the frames K and K/2
// back: its centre lies N/2 before the current frame's. Float transforms of 2N points keep the
// frames within about 1e-7 of each other; a lag off by one frame misses by 1e-2.
TEST_P(SegmentLag, UnitGainsGiveTheFrameHalfAnOverlapBack) {
    const LagRow& row = GetParam();
    const auto k = static_cast<std::size_t>(row.overlap);
    const std::size_t count = k + 4;
    const HannStream s = noiseStream(row.n, row.overlap, count);
    const auto out = convolveStream(s, count, 2, unitGains(row.n / 2 + 1));
    ASSERT_EQ(out.size(), count);
    for (std::size_t i = k + 1; i < count; ++i)
        EXPECT_LT(maxDifference(out[i], s.frame(i - k / 2)), 2e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(KWZ_IRConv, SegmentLag,
                         testing::Values(LagRow{"Overlap2", 256, 2}, LagRow{"Overlap4", 512, 4},
                                         LagRow{"Overlap8", 1024, 8}),
                         test_frames::RowName{});

// The module counts samples between frames: any block size gives the same frames, bit for bit.
TEST(KWZ_IRConv, SendsTheSameFramesForEveryBlockSize) {
    const HannStream s = noiseStream(256, 4, 8);
    const auto response = test_frames::distinctFrame(129, 0.25f);
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        const auto first = convolveStream(s, 8, method, response, 1);
        for (std::int32_t block : {17, 64, 4096})
            EXPECT_EQ(convolveStream(s, 8, method, response, block), first) << block;
    }
}

// A frame only counts with a response of its size in the same group.
TEST(KWZ_IRConv, NeedsBothFramesInOneGroupAndAKnownMethod) {
    const HannStream s = noiseStream(256, 4, 1);
    host::PartFixture f(kPluginPath, "KWZ_IRConv");
    f.setFloats("frameIn", s.frame(0), 1);
    f.setFloats("responseIn", unitGains(129), 2);
    f.setFloats("frameIn", s.frame(0), 3);
    f.setFloats("responseIn", unitGains(257), 3);
    f.setInt("methodChoice", 3, 4);
    f.setFloats("frameIn", s.frame(0), 4);
    f.setFloats("responseIn", unitGains(129), 4);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
}

// The stretch methods transform 2N points: N = 16384 is beyond them, but not beyond method 0.
TEST(KWZ_IRConv, TheStretchMethodsSendNothingForTheLongestFrames) {
    for (int method : {0, 1, 2}) {
        host::PartFixture f(kPluginPath, "KWZ_IRConv");
        f.setInt("methodChoice", method);
        f.setFloats("frameIn", test_frames::distinctFrame(8193, 0.5f), 5);
        f.setFloats("responseIn", unitGains(8193), 5);
        f.runBlock(16);
        EXPECT_EQ(f.sentOn("frameOut").size(), method == 0 ? 1u : 0u) << method;
    }
}

// Method 2 again after another method: the first frame has no overlap and no lagged frame.
TEST(KWZ_IRConv, ANewMethodStartsTheStretchAfresh) {
    const HannStream s = noiseStream(256, 4, 14);
    host::PartFixture f(kPluginPath, "KWZ_IRConv");
    std::vector<std::vector<float>> frames;
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < 14; ++i) {
        frames.push_back(s.frame(i));
        times.push_back(static_cast<std::int64_t>(i * s.hop));
        f.setFloats("responseIn", unitGains(129), static_cast<std::int32_t>(times.back()));
    }
    f.setInt("methodChoice", 2);
    f.setInt("methodChoice", 1, static_cast<std::int32_t>(times[6]));
    f.setInt("methodChoice", 2, static_cast<std::int32_t>(times[7]));
    test_streams::runStream(f, "frameIn", frames, times, 64, times.back() + 1);
    const auto out = test_frames::framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 14u);
    EXPECT_LT(maxDifference(out[5], s.frame(3)), 2e-6);
    // Frame 7 starts with K = 0, frame 8 with a ring cleared as K becomes 4 again: neither is the
    // lagged frame, until the ring holds the frames after the change.
    EXPECT_GT(maxDifference(out[7], s.frame(5)), 1e-3);
    EXPECT_GT(maxDifference(out[8], s.frame(6)), 1e-3);
    EXPECT_LT(maxDifference(out[13], s.frame(11)), 2e-6);
}

// A steady cosine between bins (20.37 at N = 256, 40.74 at N = 512), whose leakage falls away on
// both sides, so one region covers nearly the whole frame: unit gains leave the bins around its
// peak exactly as they came, also for the first stream after a change of size.
TEST(KWZ_IRConv, PeakRegionsFollowAChangeOfSize) {
    host::PartFixture f(kPluginPath, "KWZ_IRConv");
    f.setInt("methodChoice", 1);
    std::vector<std::vector<float>> frames;
    std::vector<std::int64_t> times;
    std::int64_t t = 0;
    for (std::size_t n : {256u, 512u}) {
        HannStream s{n, n / 4, oracle::Signal(3 * n)};
        for (std::size_t j = 0; j < s.x.size(); ++j)
            s.x[j] = 0.5 * std::cos(kTwoPi * 20.37 * static_cast<double>(j) / 256.0);
        for (std::size_t i = 0; i < 8; ++i) {
            frames.push_back(s.frame(i));
            times.push_back(t);
            f.setFloats("responseIn", unitGains(n / 2 + 1), static_cast<std::int32_t>(t));
            t += static_cast<std::int64_t>(n / 4);
        }
    }
    test_streams::runStream(f, "frameIn", frames, times, 64, times.back() + 1);
    const auto out = test_frames::framesSent(f, "frameOut");
    ASSERT_EQ(out.size(), 16u);
    for (std::size_t i : {7u, 15u}) {
        SCOPED_TRACE(i);
        const std::size_t peak = i < 8 ? 20 : 40;
        for (std::size_t k = peak - 2; k <= peak + 2; ++k) {
            EXPECT_EQ(out[i][2 * k], frames[i][2 * k]) << k;
            EXPECT_EQ(out[i][2 * k + 1], frames[i][2 * k + 1]) << k;
        }
    }
}

TEST(KWZ_IRConv, PeakRegionsOfAFrameWithoutPeaksAreZeros) {
    host::PartFixture f(kPluginPath, "KWZ_IRConv");
    f.setInt("methodChoice", 1);
    f.setFloats("frameIn", test_frames::constantFrame(129, {}), 3);
    f.setFloats("responseIn", unitGains(129), 3);
    f.runBlock(16);
    ASSERT_EQ(f.sentOn("frameOut").size(), 1u);
    EXPECT_EQ(f.sentOn("frameOut")[0].asFloats(), std::vector<float>(258, 0.0f));
}

} // namespace
