// JSON as a person editing the file wants it read: where (line and column) and what is probably
// wrong, in place of the parser's own text, and nothing the parser would take without a word.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// Parses text as one JSON document, keeping the order of every object's keys. Besides what is
// not JSON at all, refuses a key given twice in one object (the parser would keep the last
// silently) and a number beyond the double range (the parser's own error names no place).
// Throws PatchError "LINE:COLUMN: not valid JSON: what is wrong", or for a repeated key
// "LINE:COLUMN: the key 'K' is given twice in one object (first at LINE:COLUMN)"; the caller puts
// the file's name before it.
nlohmann::ordered_json parseJsonText(std::string_view text);

} // namespace host
