// Texts from patches, files and the command line made safe to print in one line of a message.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The text with every control character written as a JSON escape (\n, \t, \u0000, \u009b, ...):
// a NUL would end the message where it is printed, and other controls would move the terminal's
// cursor or change its colours. Backslashes and other characters stand as they are.
std::string printableText(std::string_view text);

} // namespace host
