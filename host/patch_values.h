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
// from folder. Throws PatchError naming where, or ProcessingError for an unreadable wav file.
Bytes patchValueToBytes(const nlohmann::json& v, std::int32_t datatype,
                        const std::filesystem::path& folder, const std::string& where);

} // namespace host
