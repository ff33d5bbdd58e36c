// The two kinds of fault a run of the host can end with, told apart by the exit status.
#pragma once

#include <stdexcept>

namespace host {

// A fault of the patch or the command line: exit status 1.
struct PatchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A fault while processing or with a file: exit status 2.
struct ProcessingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace host
