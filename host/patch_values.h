// Patch values (numbers, booleans, strings, float lists and files) turned into the bytes a pin of
// a given datatype takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/wire_values.h"

namespace host {

// What the host tells of a {"wav"} blob file that reads but is likely not what was meant: a rate
// other than the run's, fewer frames than the file declares. Each is a warning on the list,
// beginning with label ("module 'm' pin 'p'").
struct BlobFileChecks {
    double runRateHz = 0; // 0: no rate to compare with
    std::string label;
    std::vector<std::string>* warnings = nullptr; // none: nothing is told
};

// Whether a patch value is a number a 32-bit float holds (no infinity, nothing past its range).
bool isFloatNumber(const nlohmann::json& v);

// Converts a patch value to the wire format of a pin's datatype; relative blob files are read
// from folder. Throws PatchError naming where for a value a pin cannot take, or ProcessingError
// naming where and the file when a {"file"} or {"wav"} blob file cannot be read (missing, a folder,
// a pipe or device, too large, not audio). A blob file is looked at before it is opened, and only a
// regular file is read: a pipe could keep the build waiting for a writer, a device never end.
Bytes patchValueToBytes(const nlohmann::json& v, std::int32_t datatype,
                        const std::filesystem::path& folder, const std::string& where,
                        const BlobFileChecks& checks = {});

// A pin value given on the command line: JSON, else the text itself. The file of a {"file"} or
// {"wav"} blob is taken from the working folder, as command-line file names are, not from the
// patch's folder.
nlohmann::json commandLineValue(const std::string& text);

} // namespace host
