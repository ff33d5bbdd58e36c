// The readout modules: one bin, the peak level, the frame size and the blob diagnostic; each
// output is sent only when its value changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using host::PartFixture;
using namespace test_frames;

// Values sent on each of the given pins, in order, as floats or ints.
std::vector<float> floatsOn(const PartFixture& f, host::PinRef pin) {
    std::vector<float> out;
    for (const auto& s : f.sentOn(pin))
        out.push_back(s.asFloat());
    return out;
}
std::vector<int> intsOn(const PartFixture& f, host::PinRef pin) {
    std::vector<int> out;
    for (const auto& s : f.sentOn(pin))
        out.push_back(s.asInt());
    return out;
}

// "0x" and lowercase hex digits, the first not 0.
bool isShortLowercaseHexAddress(const std::string& text) {
    // Strings shorter than three characters fail, so a bare "0x" and the "0" sent for an empty
    // blob are both refused. A first digit of 0 also fails, so zero-padded text such as "0x00ab"
    // is refused. Past "0x", every character must be a digit or a lowercase a to f, so "0xAB"
    // fails.
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0 || text[2] == '0')
        return false;
    return text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// A frame of `bins` bins where bin k is (k, -k), so a read bin tells its index.
std::vector<float> indexFrame(int bins) {
    // Bin 0 comes out as (0, -0), because negating zero keeps the sign; a BinInfo reading of bin 0
    // therefore matches the initial zero outputs.
    return frameOf(bins, [](int k) {
        return ComplexBin{static_cast<float>(k), -static_cast<float>(k)};
    });
}

// ---- KWZ_BinInfo ----

// Frames of 1025 bins (N = 2048) below.

struct IndexCase {
    const char* name;
    std::int32_t index;
    float expectedBin;
};

class BinInfoIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(BinInfoIndex, ClampsTheIndexToTheFrame) {
    const IndexCase& c = GetParam();
    PartFixture f(kPluginPath, "KWZ_BinInfo");
    f.setInt("binIndex", c.index, 0);
    // Bin k holds (k + 1, -(k + 1)), so even bin 0 differs from the outputs' initial 0.
    f.setFloats(
        "frameIn",
        frameOf(1025,
                [](int k) {
                    return ComplexBin{static_cast<float>(k + 1), -static_cast<float>(k + 1)};
                }),
        3);
    f.runBlock(8);
    // One value per output: the index set at time 0 is read only when the frame arrives at time 3.
    // PastTheEnd, for example, reads bin 1024 and sends reOut 1025 and imOut -1025.
    EXPECT_EQ(floatsOn(f, "reOut"), std::vector<float>{c.expectedBin + 1.0f});
    EXPECT_EQ(floatsOn(f, "imOut"), std::vector<float>{-c.expectedBin - 1.0f});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinInfoIndex,
    ::testing::Values(IndexCase{"Inside", 7, 7.0f}, IndexCase{"Last", 1024, 1024.0f},
                      IndexCase{"PastTheEnd", 5000, 1024.0f}, IndexCase{"Negative", -3, 0.0f},
                      IndexCase{"LargestInt", std::numeric_limits<int>::max(), 1024.0f},
                      IndexCase{"SmallestInt", std::numeric_limits<int>::min(), 0.0f}),
    RowName{});

TEST(BinInfo, ReadsMagnitudeAndPhaseOnThePositiveBranchForZeroIm) {
    struct Row {
        ComplexBin bin;
        float magnitude;
        float phase;
    };
    // (-1, 0) must give +pi, not -pi. (-2, -2) has magnitude sqrt(8), about 2.83, and phase
    // -3pi/4.
    const std::vector<Row> rows{{{0.0f, -1.0f}, 1.0f, -kPiFloat / 2.0f},
                                {{-1.0f, 0.0f}, 1.0f, kPiFloat},
                                {{3.0f, 4.0f}, 5.0f, std::atan2(4.0f, 3.0f)},
                                {{-2.0f, -2.0f}, std::sqrt(8.0f), -0.75f * kPiFloat}};
    for (const Row& r : rows) {
        PartFixture f(kPluginPath, "KWZ_BinInfo");
        f.setFloats("frameIn", constantFrame(kBins, r.bin), 0);
        f.runBlock(8);
        ASSERT_EQ(f.sentOn("magnitudeOut").size(), 1u);
        ASSERT_EQ(f.sentOn("phaseOut").size(), 1u);
        EXPECT_FLOAT_EQ(f.sentOn("magnitudeOut")[0].asFloat(), r.magnitude);
        // The fast arctangent is accurate to about 1e-5 rad.
        EXPECT_NEAR(f.sentOn("phaseOut")[0].asFloat(), r.phase, 1e-4f);
    }
}

TEST(BinInfo, SendsOnlyChangedValuesAndRereadsTheHeldFrameOnAnIndexUpdate) {
    PartFixture f(kPluginPath, "KWZ_BinInfo");
    // All zero: nothing differs from 0.
    f.setFloats("frameIn", constantFrame(kBins, {0.0f, 0.0f}), 0);
    f.runBlock(8);
    EXPECT_TRUE(f.sent().empty());
    f.setFloats("frameIn", indexFrame(kBins), 1);
    f.setFloats("frameIn", indexFrame(kBins), 2); // equal frame: nothing new
    f.runBlock(8);
    EXPECT_TRUE(f.sent().empty()) << "bin 0 of this frame is zero too";
    f.setInt("binIndex", 5, 4); // index alone reads the frame held
    f.setInt("binIndex", 5, 6);
    f.runBlock(8);
    EXPECT_EQ(floatsOn(f, "reOut"), std::vector<float>{5.0f});
    EXPECT_EQ(floatsOn(f, "imOut"), std::vector<float>{-5.0f});
    EXPECT_EQ(f.sentOn("magnitudeOut").size(), 1u);
    EXPECT_EQ(f.sentOn("phaseOut").size(), 1u);
    // Times are absolute sample counts: two earlier blocks of 8 samples put this block's time 4 at
    // 20.
    EXPECT_EQ(f.sentOn("reOut")[0].time, 16 + 4);
}

TEST(BinInfo, IgnoresIndexUpdatesWhileTheHeldFrameIsInvalid) {
    PartFixture f(kPluginPath, "KWZ_BinInfo");
    f.setInt("binIndex", 3, 0);
    f.runBlock(8);
    f.setFloats("frameIn", indexFrame(kBins), 0);
    f.set("frameIn", zeroBytes(1040), 1); // replaces the held frame with an invalid one
    // 1040 bytes matches none of the frame sizes KWZ_FrameSize reports, so the held frame is
    // invalid and the index 4 at time 2 reads nothing. Only bin 3, read from the valid frame at
    // time 0, is sent.
    f.setInt("binIndex", 4, 2);
    f.runBlock(8);
    EXPECT_EQ(floatsOn(f, "reOut"), std::vector<float>{3.0f});
}

// ---- KWZ_FrameLev ----

struct LevelCase {
    const char* name;
    std::int32_t unit;
    float expected;
    float tolerance;
};

class FrameLev : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FrameLev, MeasuresTheStrongestBinInTheChosenUnit) {
    const LevelCase& c = GetParam();
    PartFixture f(kPluginPath, "KWZ_FrameLev");
    // For a peak magnitude of 0.5 the expected values are: volts 5.0, ten times the magnitude;
    // decibels 20 * log10(0.5) = -6.0206. Unit 2 and the out-of-range 9 and -1 all give the
    // position 0.91399.
    f.setInt("levelUnit", c.unit, 0);
    auto frame = constantFrame(binsFor(512), {0.1f, -0.2f});
    frame[2 * 77] = 0.0f; // bin 77 = (0, -0.5): the strongest, magnitude exactly 0.5
    frame[2 * 77 + 1] = -0.5f;
    f.setFloats("frameIn", frame, 0);
    f.setFloats("frameIn", frame, 5); // the same level again is not sent
    f.runBlock(8);
    const auto sent = floatsOn(f, "levelOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0], c.expected, c.tolerance);
}

// fastLog2 is accurate to about 1e-4, scaled by 0.086 in the level position.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLev,
                         ::testing::Values(LevelCase{"Volts", 0, 5.0f, 0.0f},
                                           LevelCase{"Decibels", 1, -6.0206f, 1e-4f},
                                           LevelCase{"Position", 2, 0.91399f, 1e-4f},
                                           LevelCase{"OtherIsPosition", 9, 0.91399f, 1e-4f},
                                           LevelCase{"NegativeIsPosition", -1, 0.91399f, 1e-4f}),
                         RowName{});

TEST(FrameLevUnits, AllZeroInDecibelsIsTheFloorAndAUnitChangeAloneSendsNothing) {
    PartFixture f(kPluginPath, "KWZ_FrameLev");
    f.setInt("levelUnit", 1, 0);
    f.setFloats("frameIn", constantFrame(kBins, {0.0f, 0.0f}), 1);
    // The unit switches to volts at time 2, after the frame at time 1 was measured in decibels.
    // The switch alone sends nothing, and the 1036-byte blob at time 3 is no frame, so it sends
    // nothing either.
    f.setInt("levelUnit", 0, 2);
    f.set("frameIn", zeroBytes(1036), 3);
    f.runBlock(8);
    // The level of the smallest positive float, not minus infinity.
    EXPECT_EQ(floatsOn(f, "levelOut"),
              std::vector<float>{20.0f * std::log10(std::numeric_limits<float>::denorm_min())});
    f.setFloats("frameIn", constantFrame(kBins, {0.0f, 0.0f}), 1);
    f.runBlock(8);
    EXPECT_EQ(floatsOn(f, "levelOut").back(), 0.0f) << "the next frame uses the new unit";
}

// ---- KWZ_FrameSize ----

TEST(FrameSize, ReportsLengthAndCodeOfEveryValidSizeOnlyWhenTheyChange) {
    PartFixture f(kPluginPath, "KWZ_FrameSize");
    std::vector<int> lengths, codes;
    // Codes run from 6 down, so the first size, 16384 samples, differs from the initial code 0,
    // and each later size differs from the one before. For code 0, n = 256 and the frame has 8 *
    // (256 / 2 + 1) = 1032 bytes.
    for (int code = 6; code >= 0; --code) {
        const int n = 256 << code;
        f.set("frameIn", zeroBytes(8 * (n / 2 + 1)), 1);
        // A repeat of the same size sends nothing, and the 1040-byte blob matches no size. Each
        // iteration therefore adds exactly one length and one code.
        f.set("frameIn", zeroBytes(8 * (n / 2 + 1)), 2);
        f.set("frameIn", zeroBytes(1040), 3);
        f.runBlock(8);
        lengths.push_back(n);
        codes.push_back(code);
    }
    EXPECT_EQ(intsOn(f, "lengthOut"), lengths);
    EXPECT_EQ(intsOn(f, "sizeCodeOut"), codes);
}

TEST(FrameSize, FirstFrameOf256SendsOnlyTheLength) {
    PartFixture f(kPluginPath, "KWZ_FrameSize");
    f.set("frameIn", zeroBytes(1032), 4);
    f.runBlock(8);
    EXPECT_EQ(intsOn(f, "lengthOut"), std::vector<int>{256});
    EXPECT_TRUE(f.sentOn("sizeCodeOut").empty()) << "code 0 is the initial value";
    // 4104 bytes is N = 1024 (code 2) and 2056 bytes is N = 512 (code 1). The repeat at time 1 is
    // dropped, so lengths are sent at 4, 8 + 0 and 8 + 2.
    f.set("frameIn", zeroBytes(4104), 0);
    f.set("frameIn", zeroBytes(4104), 1);
    f.set("frameIn", zeroBytes(2056), 2);
    f.runBlock(8);
    EXPECT_EQ(intsOn(f, "lengthOut"), (std::vector<int>{256, 1024, 512}));
    EXPECT_EQ(intsOn(f, "sizeCodeOut"), (std::vector<int>{2, 1}));
    EXPECT_EQ(timesOf(f.sentOn("lengthOut")), (std::vector<std::int64_t>{4, 8, 10}));
}

// ---- KWZ_BlobTool ----

TEST(BlobTool, CountsBlobsAndReportsSizeSampleTimeAndStorage) {
    PartFixture f(kPluginPath, "KWZ_BlobTool");
    // An idle first block of 1000 samples, so the blob at time 17 arrives at sample 1017.
    f.runBlock(1000);
    f.set("blobIn", zeroBytes(100), 17);
    f.runBlock(64);
    EXPECT_EQ(intsOn(f, "blobCountOut"), std::vector<int>{1});
    EXPECT_EQ(intsOn(f, "byteCountOut"), std::vector<int>{100});
    EXPECT_EQ(intsOn(f, "sampleCountOut"), std::vector<int>{1017});
    ASSERT_EQ(f.sentOn("storageText").size(), 1u);
    const std::string address = f.sentOn("storageText")[0].asText();
    // The same text on every platform: 0x, lowercase hex, no leading zeros.
    EXPECT_TRUE(isShortLowercaseHexAddress(address)) << address;
    // Every record of this blob, on each of the four outputs, carries the blob's time.
    for (const auto& s : f.sent())
        EXPECT_EQ(s.time, 1017);

    f.clearRecords();
    f.set("blobIn", zeroBytes(100), 0); // same size: storage and size unchanged
    f.set("blobIn", zeroBytes(0), 5);   // empty: counts; size 0 and "0" storage are sent
    f.set("blobIn", zeroBytes(0), 9);
    f.runBlock(16);
    // The second block starts at 1064. Blobs at 0, 5 and 9 give sample counts 1064, 1069 and 1073
    // and blob counts 2 to 4, while byte count and storage change only at the first empty blob.
    EXPECT_EQ(intsOn(f, "blobCountOut"), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(intsOn(f, "byteCountOut"), std::vector<int>{0});
    EXPECT_EQ(f.sentOn("byteCountOut")[0].time, 1064 + 5);
    EXPECT_EQ(intsOn(f, "sampleCountOut"), (std::vector<int>{1064, 1069, 1073}));
    ASSERT_EQ(f.sentOn("storageText").size(), 1u);
    EXPECT_EQ(f.sentOn("storageText")[0].asText(), "0");
    EXPECT_TRUE(f.sleepRequests().empty()) << "it counts samples, so it never sleeps";
}

TEST(BlobTool, AllocatesNothingForBlobsOfAnUnchangedSize) {
    PartFixture f(kPluginPath, "KWZ_BlobTool");
    f.set("blobIn", zeroBytes(4104), 0);
    f.runBlock(16);
    for (int i = 0; i < 3; ++i) {
        f.set("blobIn", zeroBytes(4104), 2);
        f.runBlock(16);
        EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
    }
}

TEST(BlobTool, SampleCountRunsPastTheHoursA32BitCounterHoldsAndStopsAtTheLargestInt) {
    // 127 blocks of 2^24 samples end at 2^31 - 2^24, so the blob at kBlock - 1 of block 128
    // arrives at 2^31 - 1, the largest int32. The next block and offset 5 carry the second blob
    // past 2^31.
    constexpr std::int32_t kBlock = 1 << 24;
    PartFixture f(kPluginPath, "KWZ_BlobTool", PartFixture::Options{48000.0f, kBlock, {}, true});
    for (int i = 0; i < 127; ++i)
        f.runBlock(kBlock);
    f.set("blobIn", zeroBytes(8), kBlock - 1);
    f.runBlock(kBlock); // the blob arrives at 2^31 - 1 samples
    f.runBlock(kBlock);
    f.set("blobIn", zeroBytes(8), 5); // past 2^31: a wrapping counter would go negative
    f.runBlock(16);
    const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    // The second blob's sample count is held at the largest int, equal to the first, so
    // sampleCountOut is sent once while blobCountOut sends 1 and 2.
    EXPECT_EQ(intsOn(f, "sampleCountOut"), (std::vector<int>{largest}));
    EXPECT_EQ(intsOn(f, "blobCountOut"), (std::vector<int>{1, 2}));
}

TEST(ReadoutModule, FrameReadoutsSleepAndAllocateNothingAfterTheFirstFrame) {
    // Each readout gets four distinct frames of one size, one per block. Only the first block may
    // allocate, and the four sleep requests mean one per block.
    for (const char* id : {"KWZ_BinInfo", "KWZ_FrameLev", "KWZ_FrameSize"}) {
        SCOPED_TRACE(id);
        PartFixture f(kPluginPath, id);
        for (int i = 0; i < 4; ++i) {
            f.setFloats("frameIn", distinctFrame(binsFor(1024), static_cast<float>(i)), 1);
            f.runBlock(16);
            if (i > 0) {
                EXPECT_EQ(f.partAllocationsInLastBlock(), 0u);
            }
        }
        EXPECT_EQ(f.sleepRequests().size(), 4u);
    }
}

} // namespace
