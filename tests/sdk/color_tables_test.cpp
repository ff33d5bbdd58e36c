// The editor kit's sRGB tables.
#include <gtest/gtest.h>

#include <cmath>

#include "sdk/mp_gui_gfx.h"

namespace {

TEST(ColorTables, DecodeBytesAndHoldTheRoundingThresholds) {
    ensureColorTables();
    const auto& t = colorTables().entries;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[255], 1.0f);
    EXPECT_NEAR(t[128], 0.21586f, 1e-5f);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GT(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i - 1)]);
        // Each threshold lies between the decoded neighbours it separates.
        EXPECT_LT(t[static_cast<std::size_t>(512 + i)], t[static_cast<std::size_t>(i)]);
        EXPECT_GT(t[static_cast<std::size_t>(512 + i)], t[static_cast<std::size_t>(i - 1)]);
    }
}

} // namespace
