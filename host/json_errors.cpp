// Line and column from the parser's byte position, and the usual slips behind its messages.
#include "host/json_errors.h"

#include <algorithm>
#include <cstddef>

namespace host {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// What the parser found and expected, in words; "" when its message has no such detail.
std::string explain(std::string_view message) {
    // The parser's detail follows " - "; a "last read" excerpt follows it.
    const auto dash = message.find(" - ");
    std::string_view detail = dash == std::string_view::npos ? message : message.substr(dash + 3);
    if (const auto last = detail.find("; last read"); last != std::string_view::npos)
        detail = detail.substr(0, last);
    if (contains(detail, "unexpected end of input"))
        return "the file ends before the JSON is complete (a missing ']' or '}'?)";
    if (contains(message, "expected end of input"))
        return "more text follows the end of the patch's object";
    if (contains(detail, "invalid string"))
        return "a text is not closed on its line (a missing '\"'?)";
    if (contains(detail, "invalid literal") || contains(detail, "invalid number"))
        return "this is not JSON: names and texts need double quotes, numbers are written 1.5 "
               "or -2, and comments are not allowed";
    if (contains(detail, "unexpected string literal") || contains(detail, "unexpected number") ||
        contains(detail, "unexpected '{'") || contains(detail, "unexpected '['") ||
        contains(detail, "unexpected true") || contains(detail, "unexpected false"))
        return "a value follows another without a ',' between them (a missing comma?)";
    if ((contains(detail, "unexpected '}'") || contains(detail, "unexpected ']'")) &&
        (contains(detail, "expected string literal") || contains(detail, "expected value") ||
         contains(message, "parsing value")))
        return "a ',' before the closing bracket has nothing after it (a comma too many?)";
    if (contains(detail, "unexpected ':'"))
        return "a ':' where a value should be (a name without its value?)";
    return std::string(detail);
}

} // namespace

std::string describeJsonError(std::string_view text, const nlohmann::json::parse_error& error) {
    // byte counts from 1 and points at the last character read.
    const std::size_t offset =
        std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size());
    std::size_t lineStart = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    const std::size_t column = offset - lineStart + 1;
    return std::to_string(line) + ":" + std::to_string(column) +
           ": not valid JSON: " + explain(error.what());
}

} // namespace host
