// Every speed path of every area against its baseline, one row per path the processor runs (the
// Windows build runs the same table in tests/windows/paths_check.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/spectral/path_checks.h"

namespace path_checks {

void PrintTo(const PathRow& row, std::ostream* os) {
    *os << row.area << " " << row.path;
}

namespace {

class SpeedPath : public testing::TestWithParam<PathRow> {};

INSTANTIATE_TEST_SUITE_P(EveryArea, SpeedPath, testing::ValuesIn(everyPath()),
                         [](const auto& row) { return row.param.area + "_" + row.param.path; });

TEST_P(SpeedPath, GivesTheBaselinesBits) {
    EXPECT_EQ(GetParam().firstDifference(), "");
}

TEST_P(SpeedPath, ItsAreaTakesTheLastPathTheProcessorRuns) {
    EXPECT_EQ(GetParam().choiceProblem(), "");
}

} // namespace
} // namespace path_checks
