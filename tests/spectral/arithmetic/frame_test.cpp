// The frame format's sizes: the byte sizes of valid frames and the choice codes of frame lengths
// and overlaps.
#include "spectral/arithmetic/frame.h"

#include <gtest/gtest.h>

namespace {

using spectral::isValidFrameSize;

// A frame of n points holds n / 2 + 1 bins of 8 bytes each. For example, n = 256 gives 129 bins
// and 1032 bytes, and frameLengthFromSize maps that size back to 256.
TEST(FrameSize, AcceptsExactlyThePowerOfTwoLengthsFrom256To16384) {
    for (std::int64_t n = 256; n <= 16384; n *= 2) {
        const std::int64_t bytes = (n / 2 + 1) * 8;
        EXPECT_TRUE(isValidFrameSize(bytes)) << n;
        EXPECT_EQ(spectral::frameLengthFromSize(bytes), n);
    }
    // The rejected sizes include whole-bin sizes just off the valid ones. For example, 131080
    // bytes is 16385 bins, the size of a 32768-point frame, which is past the top.
    for (std::int64_t bytes : {0, -8, 8, 1024, 1031, 1033, 1040, 65552, 131080, 2 * 65544})
        EXPECT_FALSE(isValidFrameSize(bytes)) << bytes;
}

// Codes 0 through 6 double from 256 to 16384; any code outside a table gives 0, not a clamped
// value.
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

} // namespace
