// The code paths chosen at load, run where the plug-in runs: the table of every speed path of
// every area against its baseline that the test suite runs (tests/spectral/path_checks.h). Cross
// builds carry no test framework, so this is one plain program; it exits with 1 when a path
// differs from its baseline or an area did not take the path it should.
#include <cstdio>
#include <string>

#include "tests/spectral/path_checks.h"

int main() {
    bool ok = true;
    for (const path_checks::PathRow& row : path_checks::everyPath()) {
        const std::string difference = row.firstDifference();
        const std::string choice = row.choiceProblem();
        if (!difference.empty())
            std::printf("%s %s: %s from the baseline\n", row.area.c_str(), row.path.c_str(),
                        difference.c_str());
        if (!choice.empty())
            std::printf("%s: %s\n", row.area.c_str(), choice.c_str());
        ok = ok && difference.empty() && choice.empty();
        std::printf("%s path %s checked\n", row.area.c_str(), row.path.c_str());
    }
    return ok ? 0 : 1;
}
