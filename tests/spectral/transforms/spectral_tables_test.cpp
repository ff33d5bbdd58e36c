// The tables filled at load hold their documented entries: reversal, circle, twiddles and Hann.
#include "spectral/transforms/spectral_tables.h"

#include <gtest/gtest.h>

namespace {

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
