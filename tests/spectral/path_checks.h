// Every speed path of every area of the spectral library against its baseline, bit for bit: one
// table shared by the test suite and by the plain program that runs the same checks in the
// Windows build (which carries no test framework).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace path_checks {

// One path of one area. firstDifference runs the path and the baseline over inputs that pass
// through every wide loop and its tail and returns where they first differ ("" when nowhere).
// choiceProblem says what is wrong with the area's choice ("" when nothing): the public functions
// must take the last path the processor runs, which is the AVX2 one wherever it has AVX2.
struct PathRow {
    std::string area;
    std::string path;
    std::function<std::string()> firstDifference;
    std::function<std::string()> choiceProblem;
};

// Every area, and within it every path the processor runs, the baseline first.
std::vector<PathRow> everyPath();

} // namespace path_checks
