// Times as a patch and the command line write them: whole samples, or seconds with their unit.
#include <gtest/gtest.h>

#include "host/patch.h"
#include "support/frames.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

struct Time {
    std::string name;
    std::string text;
    std::optional<std::int64_t> samplesAt48k; // empty: refused
};

class TimeTexts : public ::testing::TestWithParam<Time> {};

TEST_P(TimeTexts, BecomeSamplesAtTheRate) {
    const std::optional<host::TimeValue> time = host::timeFromText(GetParam().text);
    if (!GetParam().samplesAt48k) {
        EXPECT_FALSE(time && time->samplesAt(48000.0)) << GetParam().text;
        return;
    }
    ASSERT_TRUE(time) << GetParam().text;
    EXPECT_EQ(time->samplesAt(48000.0), GetParam().samplesAt48k);
}

INSTANTIATE_TEST_SUITE_P(
    Patch, TimeTexts,
    ::testing::Values(
        Time{"Samples", "96000", 96000}, Time{"Seconds", "2.5s", 120000},
        Time{"Milliseconds", "250ms", 12000}, Time{"RoundedToTheNearestSample", "0.00001s", 0},
        Time{"Exponent", "1e-3s", 48}, Time{"FractionOfASample", "2.5", std::nullopt},
        Time{"Negative", "-1s", std::nullopt}, Time{"UnitOnly", "s", std::nullopt},
        Time{"OtherUnit", "3min", std::nullopt}, Time{"NotANumber", "nans", std::nullopt},
        Time{"Infinite", "infs", std::nullopt}, Time{"BeyondTheLongestRun", "1e9s", std::nullopt}),
    test_frames::RowName());

} // namespace
