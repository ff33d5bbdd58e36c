// KWZ_ProfSub and KWZ_ProfSub2FRC through the host: when the profile is used, what is read of
// it, and what goes out without it.
#include <gtest/gtest.h>

#include <cmath>

#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using namespace test_frames;
using test_frames::PrintTo; // table rows print as their names

// Magnitudes 2, 5, 1 and 0 on the first bins, then a pattern without zero bins.
const std::vector<float> kSignal =
    patternFrame({{0.0f, 2.0f}, {3.0f, -4.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}});

// Profile magnitudes in the re parts, with im parts that must not be read; 0 after bin 3.
std::vector<float> profileFrame(int bins) {
    return frameOf(bins, [](int k) {
        const float re[] = {1.0f, 2.0f, 5.0f, -3.0f};
        return ComplexBin{k < 4 ? re[k] : 0.0f, 100.0f + static_cast<float>(k)};
    });
}

struct ProfileCase {
    const char* name;
    float amount;
    int profileBins;    // 0: no profile ever arrives
    bool profileBefore; // the profile arrives in an earlier block rather than with the signal
    bool used;
};

// What each module sends for kSignal: the profile applied at 50 % to the first bins (a silent
// bin under a negative profile value gives (0, 0)), or nothing subtracted.
std::vector<ComplexBin> expected(bool gains, bool used) {
    std::vector<ComplexBin> out = binsOf(kSignal);
    if (used) {
        const ComplexBin subtracted[] = {{0.0f, 1.5f}, {3.0f * 0.8f, -4.0f * 0.8f}, {}, {}};
        const ComplexBin gain[] = {{0.75f, 0.0f}, {0.8f, 0.0f}, {}, {}};
        for (std::size_t k = 0; k < 4; ++k)
            out[k] = gains ? gain[k] : subtracted[k];
    }
    for (std::size_t k = gains ? (used ? 4 : 0) : out.size(); k < out.size(); ++k)
        out[k] = {1.0f, 0.0f};
    return out;
}

class ProfileSubtraction : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileSubtraction, UsesTheProfileOnlyWhenItFitsAndTheAmountIsPositive) {
    const ProfileCase& c = GetParam();
    for (const bool gains : {false, true}) {
        SCOPED_TRACE(gains ? "KWZ_ProfSub2FRC" : "KWZ_ProfSub");
        host::PartFixture f(kPluginPath, gains ? "KWZ_ProfSub2FRC" : "KWZ_ProfSub");
        f.setFloat("amountIn", c.amount, 0);
        if (c.profileBins > 0 && c.profileBefore)
            f.setFloats("profileIn", profileFrame(c.profileBins), 2);
        f.runBlock(16);
        if (c.profileBins > 0 && !c.profileBefore)
            f.setFloats("profileIn", profileFrame(c.profileBins), 4);
        f.setFloats("signalIn", kSignal, 4);
        f.runBlock(16);
        const auto sent = f.sentOn("frameOut");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].time, 20);
        const auto got = binsOf(sent[0]);
        const auto want = expected(gains, c.used);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_TRUE(sameBits(got[k], want[k]))
                << "bin " << k << ": " << got[k].re << ", " << got[k].im;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSubtraction,
    testing::Values(ProfileCase{"ProfileWithTheSignal", 50.0f, kBins, false, true},
                    ProfileCase{"ProfileFromAnEarlierBlock", 50.0f, kBins, true, true},
                    ProfileCase{"NoProfile", 50.0f, 0, false, false},
                    ProfileCase{"ProfileOfAnotherSize", 50.0f, binsFor(512), true, false},
                    ProfileCase{"AmountZero", 0.0f, kBins, true, false},
                    ProfileCase{"AmountNegative", -50.0f, kBins, true, false},
                    ProfileCase{"AmountNaN", kNaN, kBins, true, false}),
    testing::PrintToStringParamName());

TEST(ProfileSubtraction, AFullProfileOfTheSignalsOwnMagnitudesRemovesEveryBin) {
    std::vector<float> profile;
    for (const ComplexBin& b : binsOf(kSignal))
        profile.insert(profile.end(), {std::sqrt(b.re * b.re + b.im * b.im), 0.0f});
    for (const char* id : {"KWZ_ProfSub", "KWZ_ProfSub2FRC"}) {
        SCOPED_TRACE(id);
        host::PartFixture f(kPluginPath, id);
        f.setFloat("amountIn", 100.0f, 0);
        f.setFloats("profileIn", profile, 0);
        f.setFloats("signalIn", kSignal, 0);
        f.runBlock(8);
        for (const ComplexBin& b : onlyFrame(f, "frameOut"))
            ASSERT_TRUE(sameBits(b, ComplexBin{0.0f, 0.0f}));
    }
}

} // namespace
