// Sample blobs to frames and back: which samples are cut, the bin scaling and the window of the
// frames sent, the sizes refused, and a blob's first N samples through both modules.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/frame_streams.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_streams::maxDifference;

std::vector<float> toFloats(const oracle::Signal& x) {
    return std::vector<float>(x.begin(), x.end());
}

// 1000 samples of +-1 as they travel in the blob, and the same values in double.
const oracle::Signal& blobSignal() {
    static const oracle::Signal x = [] {
        oracle::Signal s = oracle::randomSignal(1000, 17u);
        for (double& v : s)
            v = static_cast<double>(static_cast<float>(v));
        return s;
    }();
    return x;
}

// The N samples from start on, 0 outside the blob.
oracle::Signal expectedCut(std::int64_t start, std::size_t n) {
    oracle::Signal s(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t i = start + static_cast<std::int64_t>(j);
        if (i >= 0 && i < static_cast<std::int64_t>(blobSignal().size()))
            s[j] = blobSignal()[static_cast<std::size_t>(i)];
    }
    return s;
}

struct CutRow {
    std::string name;
    int sizeCode;
    std::int32_t start;
    bool window;
};

class SampleCut : public testing::TestWithParam<CutRow> {};

// Bins of +-1 samples from a float transform of up to 1024 points lie within about 1e-6 of the
// exact ones; one misplaced sample or a window applied twice changes them by 1e-3 or more.
TEST_P(SampleCut, SendsTheFrameOfTheSamplesFromTheStart) {
    const CutRow& row = GetParam();
    const std::size_t n = static_cast<std::size_t>(256) << row.sizeCode;
    host::PartFixture f(kPluginPath, "KWZ_Sample2FFT");
    f.setFloats("samplesIn", toFloats(blobSignal()), 5);
    f.setInt("sizeCode", row.sizeCode, 5);
    f.setInt("startSample", row.start, 5);
    f.setInt("windowSwitch", row.window ? 1 : 0, 5);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 5);
    oracle::Signal want = expectedCut(row.start, n);
    if (row.window)
        want = test_streams::slice(want, 0, n, true);
    EXPECT_LT(maxDifference(sent[0].asFloats(), test_streams::frameFloats(want)), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(KWZ_Sample2FFT, SampleCut,
                         testing::Values(CutRow{"TheTailThenZeros", 0, 900, false},
                                         CutRow{"TenLeadingZeros", 0, -10, false},
                                         CutRow{"HannWindowed", 2, 0, true},
                                         CutRow{"WindowedTail", 1, 700, true},
                                         CutRow{"FarPastTheEnd", 0, INT_MAX, false},
                                         CutRow{"FarBeforeTheStart", 0, INT_MIN, true}),
                         test_frames::RowName{});

TEST(KWZ_Sample2FFT, EveryChangeSendsTheFrameAgainAndAnOddBlobGivesZeros) {
    host::PartFixture f(kPluginPath, "KWZ_Sample2FFT");
    f.setFloats("samplesIn", toFloats(blobSignal()));
    f.setInt("sizeCode", 0);
    f.runBlock(16);
    f.setInt("windowSwitch", 1, 3);
    f.runBlock(16);
    f.set("samplesIn", test_frames::zeroBytes(1002), 7);
    f.runBlock(16);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(test_frames::timesOf(sent), (std::vector<std::int64_t>{0, 19, 39}));
    // The window switch was never set: its default, off.
    EXPECT_LT(maxDifference(sent[0].asFloats(), test_streams::frameFloats(expectedCut(0, 256))),
              2e-6);
    // The window switch alone: the same samples, windowed.
    EXPECT_LT(maxDifference(sent[1].asFloats(), test_streams::frameFloats(test_streams::slice(
                                                    expectedCut(0, 256), 0, 256, true))),
              2e-6);
    EXPECT_EQ(sent[2].asFloats(), std::vector<float>(258, 0.0f));
}

// Codes outside 0..6 would ask for no transform or one past the buffer: they are ignored, and
// before any valid code there is no frame to send.
TEST(KWZ_Sample2FFT, InvalidSizeCodesAreIgnored) {
    host::PartFixture f(kPluginPath, "KWZ_Sample2FFT");
    f.setFloats("samplesIn", toFloats(blobSignal()));
    f.runBlock(16);
    f.setInt("sizeCode", 7, 2);
    f.runBlock(16);
    f.setInt("sizeCode", -1, 2);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("frameOut").empty());
    f.setInt("sizeCode", 1, 4);
    f.runBlock(16);
    f.setInt("sizeCode", 100, 4);
    f.runBlock(16);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].asFloats().size(), 514u);
    EXPECT_EQ(sent[1].asFloats(), sent[0].asFloats());
}

TEST(KWZ_Frm2Spl, GivesBackTheBlobsFirstSamples) {
    host::PartFixture cut(kPluginPath, "KWZ_Sample2FFT");
    cut.setFloats("samplesIn", toFloats(blobSignal()));
    cut.setInt("sizeCode", 1);
    cut.runBlock(16);
    host::PartFixture back(kPluginPath, "KWZ_Frm2Spl");
    back.setFloats("frameIn", cut.sentOn("frameOut").at(0).asFloats(), 9);
    back.runBlock(16);
    const auto sent = back.sentOn("samplesOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 9);
    EXPECT_LT(maxDifference(sent[0].asFloats(), toFloats(expectedCut(0, 512))), 1e-6);
}

TEST(KWZ_Frm2Spl, IgnoresInvalidFrames) {
    host::PartFixture f(kPluginPath, "KWZ_Frm2Spl");
    for (int bytes : test_frames::kInvalidFrameBytes) {
        f.set("frameIn", test_frames::zeroBytes(bytes));
        f.runBlock(16);
    }
    EXPECT_TRUE(f.sentOn("samplesOut").empty());
}

} // namespace
