// JSON syntax errors as a person editing the file wants them: where (line and column) and what is
// probably wrong, in place of the parser's own text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// "LINE:COLUMN: not valid JSON: what is wrong" for a parse error in text.
std::string describeJsonError(std::string_view text, const nlohmann::json::parse_error& error);

} // namespace host
