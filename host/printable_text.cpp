// Control characters in message texts written as escapes.
#include "host/printable_text.h"

#include <cstdio>

namespace host {

std::string printableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as their two UTF-8 bytes, 0xC2 and 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
        if (!c1 && c >= 0x20 && c != 0x7F) {
            shown += text[i];
            continue;
        }
        switch (code) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            shown += escape;
        }
        }
    }
    return shown;
}

} // namespace host
