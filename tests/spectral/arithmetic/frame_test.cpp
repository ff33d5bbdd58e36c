#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/spectral_tables.h"

#include <gtest/gtest.h>

namespace {

using spectral::isValidFrameSize;

TEST(FrameSize, AcceptsExactlyThePowerOfTwoLengthsFrom256To16384) {
    for (std::int64_t n = 256; n <= 16384; n *= 2) {
        const std::int64_t bytes = (n / 2 + 1) * 8;
        EXPECT_TRUE(isValidFrameSize(bytes)) << n;
        EXPECT_EQ(spectral::frameLengthFromSize(bytes), n);
    }
    for (std::int64_t bytes : {0, -8, 8, 1024, 1031, 1033, 1040, 65552, 131080, 2 * 65544})
        EXPECT_FALSE(isValidFrameSize(bytes)) << bytes;
}

TEST(FrameSize, ChoiceCodesOutsideTheirRangeGiveZero) {
    EXPECT_EQ(spectral::frameLengthFromCode(0), 256);
    EXPECT_EQ(spectral::frameLengthFromCode(6), 16384);
    EXPECT_EQ(spectral::frameLengthFromCode(7), 0);
    EXPECT_EQ(spectral::frameLengthFromCode(-1), 0);
    EXPECT_EQ(spectral::overlapFromCode(0), 2);
    EXPECT_EQ(spectral::overlapFromCode(2), 8);
    EXPECT_EQ(spectral::overlapFromCode(3), 0);
    EXPECT_EQ(spectral::overlapFromCode(-5), 0);
}

TEST(SpectralTables, HoldTheirDocumentedEntries) {
    const auto& t = spectral::spectralTables();
    EXPECT_EQ(t.bitReversal[1], 4096u);
    EXPECT_EQ(t.bitReversal[2], 2048u);
    EXPECT_EQ(t.bitReversal[3], 6144u);
    EXPECT_EQ(t.bitReversal[8191], 8191u);
    EXPECT_EQ(t.unitCircle[0].re, 1.0f);
    EXPECT_EQ(t.unitCircle[0].im, 0.0f);
    EXPECT_EQ(t.quarterTwiddles[0].re, 1.0f);
    EXPECT_NEAR(t.unitCircle[4096].re, 0.0f, 1e-7f);
    EXPECT_EQ(t.unitCircle[4096].im, 1.0f);
    EXPECT_EQ(t.hannWeights[16], 1.0f);
    EXPECT_EQ(t.hannWeights[0], 0.008513451f);
    EXPECT_EQ(t.hannWeights[32], t.hannWeights[0]);
}

} // namespace
