// Patch values (numbers, booleans, strings, float lists and files) turned into the bytes a pin of
// a given datatype takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "host/wire_values.h"

namespace host {

// Converts a patch value to the wire format of a pin's datatype; relative blob files are read
// from folder. Throws PatchError naming where for a value a pin cannot take, or ProcessingError
// naming where and the file when a {"file"} or {"wav"} blob file cannot be read (missing, a folder
// or device, too large, not audio).
Bytes patchValueToBytes(const nlohmann::json& v, std::int32_t datatype,
                        const std::filesystem::path& folder, const std::string& where);

// A pin value given on the command line: JSON, else the text itself. The file of a {"file"} or
// {"wav"} blob is taken from the working folder, as command-line file names are, not from the
// patch's folder.
nlohmann::json commandLineValue(const std::string& text);

} // namespace host
