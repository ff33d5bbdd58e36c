// The two kinds of fault a run of the host can end with, told apart by the exit status.
#pragma once

#include <stdexcept>
#include <string_view>

#include "host/printable_text.h"

namespace host {

// Messages quote names, values and paths from patches, files and the command line; they are kept
// printable (printableText) so that a NUL or another control character in them loses nothing.

// A fault of the patch or the command line: exit status 1.
struct PatchError : std::runtime_error {
    explicit PatchError(std::string_view what) : std::runtime_error(printableText(what)) {}
};
// A fault while processing or with a file: exit status 2.
struct ProcessingError : std::runtime_error {
    explicit ProcessingError(std::string_view what) : std::runtime_error(printableText(what)) {}
};

} // namespace host
