// The window modules: each window against the time-domain window of the frame's signal, and the
// Hann window removed from a stream with the first sample restored only where the frames' spacing
// puts an earlier frame's centre on it.
#include <gtest/gtest.h>

#include <algorithm>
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

struct WindowRow {
    std::string name;
    int windowType;
    double (*window)(double t, double n);
};

double noWindow(double, double) {
    return 1.0;
}
double raisedCosine(double t, double n) {
    return 0.5 * (1.0 + std::cos(kTwoPi * t / n));
}
double cos8(double t, double n) {
    return std::pow(std::cos(kPi * t / n), 8);
}

class WindowTypes : public testing::TestWithParam<WindowRow> {};

// The windows are short filters across the bins: a few roundings of bins near 0.06.
TEST_P(WindowTypes, MatchesTheWindowAppliedToTheTimeSignal) {
    const WindowRow& row = GetParam();
    const std::size_t n = 512;
    const oracle::Signal x = oracle::randomSignal(n, 3u);
    oracle::Signal windowed = x;
    for (std::size_t t = 0; t < n; ++t)
        windowed[t] *= row.window(static_cast<double>(t), static_cast<double>(n));
    host::PartFixture f(kPluginPath, "KWZ_Window");
    f.setInt("windowType", row.windowType);
    f.runBlock(8);
    f.setFloats("frameIn", test_streams::frameFloats(x), 3);
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 11);
    EXPECT_LT(maxDifference(sent[0].asFloats(), test_streams::frameFloats(windowed)), 1e-7);
}

INSTANTIATE_TEST_SUITE_P(KWZ_Window, WindowTypes,
                         testing::Values(WindowRow{"None", 0, noWindow},
                                         WindowRow{"Hann", 1, oracle::hannAt},
                                         WindowRow{"RaisedCosine", 2, raisedCosine},
                                         WindowRow{"Cos8", 3, cos8},
                                         WindowRow{"UnknownTypeIsNone", 7, noWindow}),
                         test_frames::RowName{});

TEST(KWZ_Window, ANewTypeAloneSendsNothing) {
    host::PartFixture f(kPluginPath, "KWZ_Window");
    f.setInt("windowType", 2);
    f.runBlock(8);
    f.setFloats("frameIn", test_frames::distinctFrame(test_frames::kBins, 1.0f), 1);
    f.runBlock(8);
    f.setInt("windowType", 3, 2);
    f.runBlock(8);
    EXPECT_EQ(f.sentOn("frameOut").size(), 1u);
}

// Frames sent every hop samples from sample 100 on, through the module in blocks of blockSize.
std::vector<host::SentValue> unwindowStream(const HannStream& s, std::size_t count,
                                            std::int32_t blockSize) {
    host::PartFixture f(kPluginPath, "KWZ_UnWindow");
    std::vector<std::vector<float>> frames;
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < count; ++i) {
        frames.push_back(s.frame(i));
        times.push_back(static_cast<std::int64_t>(100 + i * s.hop));
    }
    test_streams::runStream(f, "frameIn", frames, times, blockSize, times.back() + 1);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(test_frames::timesOf(sent), times);
    return sent;
}

struct SpacingRow {
    std::string name;
    std::size_t n;
    std::size_t hop;
    std::size_t firstRestored; // frames before it have no centre sample to restore from
};

class UnWindowSpacing : public testing::TestWithParam<SpacingRow> {};

// Removing the window divides by (pi t / N)^2 near t = 0, so the rounding of the frame comes back
// magnified about N^2 / pi^2 times: the tolerance grows as N^2. A sample 0 taken from the wrong
// frame, or not restored, changes bins by about 1/N (1e-3 here).
TEST_P(UnWindowSpacing, RestoresSampleZeroOnlyFromTheFrameCentredOnIt) {
    const SpacingRow& row = GetParam();
    const HannStream s{row.n, row.hop, oracle::randomSignal(row.n + 12 * row.hop, 5u)};
    const auto sent = unwindowStream(s, 12, 64);
    ASSERT_EQ(sent.size(), 12u);
    const double tolerance = 2e-10 * static_cast<double>(row.n * row.n);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(maxDifference(sent[i].asFloats(), s.unwindowed(i, i >= row.firstRestored)),
                  tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(KWZ_UnWindow, UnWindowSpacing,
                         testing::Values(SpacingRow{"Overlap2", 256, 128, 1},
                                         SpacingRow{"Overlap4", 256, 64, 2},
                                         SpacingRow{"Overlap8", 512, 64, 4},
                                         SpacingRow{"Spacing300", 256, 300, 99},
                                         SpacingRow{"Spacing96", 256, 96, 99}),
                         test_frames::RowName{});

// The module only counts samples between frames, so the block size must not change a bit.
TEST(KWZ_UnWindow, SendsTheSameFramesForEveryBlockSize) {
    const HannStream s{256, 64, oracle::randomSignal(1200, 6u)};
    std::vector<std::vector<float>> first;
    for (std::int32_t block : {1, 17, 64, 4096}) {
        SCOPED_TRACE(block);
        std::vector<std::vector<float>> frames;
        for (const auto& v : unwindowStream(s, 10, block))
            frames.push_back(v.asFloats());
        if (first.empty())
            first = frames;
        EXPECT_EQ(frames, first);
    }
}

// After a change of size the centre samples held are of another size, and lie elsewhere in time.
TEST(KWZ_UnWindow, RestoresNothingFromFramesOfAnotherSize) {
    const HannStream longFrames{512, 128, oracle::randomSignal(2000, 7u)};
    const HannStream shortFrames{256, 64, oracle::randomSignal(2000, 8u)};
    host::PartFixture f(kPluginPath, "KWZ_UnWindow");
    std::vector<std::vector<float>> frames;
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < 6; ++i) {
        frames.push_back(longFrames.frame(i));
        times.push_back(static_cast<std::int64_t>(i * 128));
    }
    for (std::size_t i = 0; i < 5; ++i) {
        frames.push_back(shortFrames.frame(i));
        times.push_back(static_cast<std::int64_t>(5 * 128 + 64 + i * 64));
    }
    test_streams::runStream(f, "frameIn", frames, times, 64, times.back() + 1);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 11u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(maxDifference(sent[6 + i].asFloats(), shortFrames.unwindowed(i, i >= 2)), 2e-5);
    }
}

// Counting past 2^32 samples between frames: a 32-bit count would wrap to a gap of 64 and take a
// centre sample from before the pause.
TEST(KWZ_UnWindow, ALongPauseRestoresNothing) {
    const HannStream s{256, 64, oracle::randomSignal(1000, 9u)};
    host::PartFixture::Options options;
    options.maxBlock = 65536;
    host::PartFixture f(kPluginPath, "KWZ_UnWindow", options);
    for (std::size_t i = 0; i < 4; ++i) {
        f.setFloats("frameIn", s.frame(i));
        f.runBlock(64);
    }
    const std::int64_t end = 3 * 64 + (std::int64_t{1} << 32) + 64; // frame 3 was at 192
    while (f.now() < end)
        f.runBlock(static_cast<std::int32_t>(std::min<std::int64_t>(65536, end - f.now())));
    f.setFloats("frameIn", s.frame(4));
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_LT(maxDifference(sent[3].asFloats(), s.unwindowed(3, true)), 2e-5);
    EXPECT_LT(maxDifference(sent[4].asFloats(), s.unwindowed(4, false)), 2e-5);
}

} // namespace
