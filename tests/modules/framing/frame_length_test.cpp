// The frame-length modules through the host: each result against the frame of the time signal it
// should hold, exact copies where bins are only respaced, and the sizes they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frame_streams.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using test_streams::frameFloats;
using test_streams::maxDifference;

// Bins of +-1 signals through float transforms of up to 1024 points: within about 1e-6.
constexpr double kTolerance = 2e-6;

// A function-local static builds the seeded 512-sample random signal once, so every test compares
// against the same data.
const oracle::Signal& signal512() {
    static const oracle::Signal x = oracle::randomSignal(512, 21u);
    return x;
}

// Returns count samples of x starting at sample from; crop and split results are checked against
// these.
oracle::Signal part(const oracle::Signal& x, std::size_t from, std::size_t count) {
    return test_streams::slice(x, from, count, false);
}

// One frame at sample 6 of a block after the integer pins were set in the block before; the
// values sent on each output, in order.
std::vector<host::SentValue> sendOne(const char* id, const std::vector<float>& frame,
                                     const std::vector<std::pair<const char*, int>>& ints = {}) {
    // Integer pins go in at offset 2 of a first 16-sample block that must send nothing. The frame
    // then comes at offset 6 of the second block, so every value sent must carry time 16 + 6 = 22.
    host::PartFixture f(kPluginPath, id);
    for (const auto& [pin, v] : ints)
        f.setInt(pin, v, 2);
    f.runBlock(16);
    EXPECT_TRUE(f.sent().empty()) << "an integer pin alone sent something";
    f.setFloats("frameIn", frame, 6);
    f.runBlock(16);
    for (const auto& v : f.sent())
        EXPECT_EQ(v.time, 22);
    return f.sent();
}

// zeroed lists the time-signal samples the module must set to zero; all others must keep their
// value.
struct ZeroRow {
    std::string name;
    int length;
    int start;
    std::vector<std::size_t> zeroed;
};

class ZeroPadStretch : public testing::TestWithParam<ZeroRow> {};

TEST_P(ZeroPadStretch, ZeroesTheStretchOfTheTimeSignal) {
    const ZeroRow& row = GetParam();
    // The expected result is the original signal with the listed samples zeroed. It is compared as
    // a frame within kTolerance because the module's own transforms round.
    oracle::Signal want = signal512();
    for (std::size_t t : row.zeroed)
        want[t] = 0.0;
    const auto sent = sendOne("KWZ_ZeroPad", frameFloats(signal512()),
                              {{"zeroLength", row.length}, {"zeroStart", row.start}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LT(maxDifference(sent[0].asFloats(), frameFloats(want)), kTolerance);
}

// Consecutive indices, for example range(3, 2) gives {3, 4}.
std::vector<std::size_t> range(std::size_t from, std::size_t count) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < count; ++i)
        r.push_back(from + i);
    return r;
}

// A length of 9999 is cut to the 512-sample frame. A length of 0 or a negative one zeroes nothing.
// Start -1 with length 2 wraps to samples 511 and 0, and start 1030 is taken modulo 512, giving 6,
// 7 and 8.
INSTANTIATE_TEST_SUITE_P(KWZ_ZeroPad, ZeroPadStretch,
                         testing::Values(ZeroRow{"WholeFrame", 512, 0, range(0, 512)},
                                         ZeroRow{"LongerThanTheFrame", 9999, 3, range(0, 512)},
                                         ZeroRow{"NothingAtZero", 0, 5, {}},
                                         ZeroRow{"NothingWhenNegative", -1, 5, {}},
                                         ZeroRow{"WrapsFromMinusOne", 2, -1, {511, 0}},
                                         ZeroRow{"StartModuloN", 3, 1030, {6, 7, 8}}),
                         test_frames::RowName{});

// The 512 samples are followed by 512 zeros, and the result must be the frame of that 1024-sample
// signal.
TEST(KWZ_DblFrmZP, PadsToTwiceTheLength) {
    const auto sent = sendOne("KWZ_DblFrmZP", frameFloats(signal512()));
    ASSERT_EQ(sent.size(), 1u);
    oracle::Signal padded = signal512();
    padded.resize(1024, 0.0);
    EXPECT_LT(maxDifference(sent[0].asFloats(), frameFloats(padded)), kTolerance);
}

struct CropRow {
    std::string name;
    int offset;
    // from is the sample at which the expected 256 samples begin once the offset is clamped.
    std::size_t from;
};

class CropOffsets : public testing::TestWithParam<CropRow> {};

TEST_P(CropOffsets, KeepsHalfTheSignalFromTheClampedOffset) {
    const CropRow& row = GetParam();
    const auto sent = sendOne("KWZ_CrpFrm", frameFloats(signal512()), {{"cropOffset", row.offset}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LT(maxDifference(sent[0].asFloats(), frameFloats(part(signal512(), row.from, 256))),
              kTolerance);
}

// The offset is clamped into [0, 512 - 256]: -5 becomes 0 and 400 becomes 256, so the 256-sample
// crop always fits.
INSTANTIATE_TEST_SUITE_P(KWZ_CrpFrm, CropOffsets,
                         testing::Values(CropRow{"NegativeFromZero", -5, 0},
                                         CropRow{"Inside", 100, 100}, CropRow{"HalfWay", 256, 256},
                                         CropRow{"PastHalfFromHalf", 400, 256}),
                         test_frames::RowName{});

// The halves must be sent in order, first on output pin 1 and then on pin 2.
TEST(KWZ_SplFrm, SendsTheFirstHalfThenTheSecond) {
    const auto sent = sendOne("KWZ_SplFrm", frameFloats(signal512()));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].pinId, 1);
    EXPECT_EQ(sent[1].pinId, 2);
    EXPECT_LT(maxDifference(sent[0].asFloats(), frameFloats(part(signal512(), 0, 256))),
              kTolerance);
    EXPECT_LT(maxDifference(sent[1].asFloats(), frameFloats(part(signal512(), 256, 256))),
              kTolerance);
}

// 257 bins (N = 512) become 513 bins (N = 1024). Output bin k is input bin k/2 when k is even and
// zero when it is odd, so out[6] equals in[3] bit for bit.
TEST(KWZ_CombDbl, CopiesEveryBinToTwiceItsIndex) {
    const auto in = test_frames::binsOf(test_frames::distinctFrame(257, 0.5f));
    const auto sent = sendOne("KWZ_CombDbl", test_frames::distinctFrame(257, 0.5f));
    ASSERT_EQ(sent.size(), 1u);
    const auto out = test_frames::binsOf(sent[0]);
    ASSERT_EQ(out.size(), 513u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const spectral::ComplexBin want = k % 2 == 0 ? in[k / 2] : spectral::ComplexBin{};
        ASSERT_TRUE(test_frames::sameBits(out[k], want)) << k;
    }
}

// Output bin k is input bin 2k copied exactly, so 65 output bins draw on input bins 0 through 128.
TEST(KWZ_CombHlv, KeepsEveryEvenBinAndHalvesTheSmallestFrame) {
    const auto in = test_frames::binsOf(test_frames::distinctFrame(test_frames::kBins, 0.5f));
    const auto sent = sendOne("KWZ_CombHlv", test_frames::distinctFrame(test_frames::kBins, 0.5f));
    ASSERT_EQ(sent.size(), 1u);
    const auto out = test_frames::binsOf(sent[0]);
    ASSERT_EQ(out.size(), 65u); // N = 128, which the frame modules ignore
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_TRUE(test_frames::sameBits(out[k], in[2 * k])) << k;
}

// The doubling modules serve N up to 8192; no module takes an invalid frame.
TEST(FrameLengthModules, RefuseWhatTheyCannotServe) {
    // 8193 bins (N = 16384) would double beyond 8192 and must be refused, while 4097 bins (N =
    // 8192) still give one frame.
    for (const char* id : {"KWZ_DblFrmZP", "KWZ_CombDbl"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(sendOne(id, test_frames::distinctFrame(8193, 1.0f)).empty());
        EXPECT_EQ(sendOne(id, test_frames::distinctFrame(4097, 1.0f)).size(), 1u);
    }
    // Every frame-length module must stay silent for each byte count in kInvalidFrameBytes, sent
    // as raw bytes rather than floats.
    for (const char* id : {"KWZ_ZeroPad", "KWZ_DblFrmZP", "KWZ_CrpFrm", "KWZ_SplFrm", "KWZ_CombDbl",
                           "KWZ_CombHlv"}) {
        for (int bytes : test_frames::kInvalidFrameBytes) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(bytes));
            host::PartFixture f(kPluginPath, id);
            f.set("frameIn", test_frames::zeroBytes(bytes));
            f.runBlock(8);
            EXPECT_TRUE(f.sent().empty());
        }
    }
}

} // namespace
