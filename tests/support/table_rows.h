// Names and printing for the rows of TEST_P case tables, so that test names and failure messages
// show a row's name rather than its bytes. Needs GoogleTest alone, so the spectral tests use it
// too.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test_frames {

// Names the rows of a case table by their `name` member.
struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Prints a row with a `name` member as that name, so test listings and failure messages show
// the row's name instead of its raw bytes. GoogleTest finds it by argument-dependent lookup:
// a test file declares `using test_frames::PrintTo;` in the namespace of its row types.
template <typename Row>
requires requires(const Row& row, std::ostream& os) {
    os << row.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

} // namespace test_frames
