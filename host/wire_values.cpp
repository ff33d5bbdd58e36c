// Encoding and decoding of wire values; text is UTF-8 outside and UTF-16 on the wire.
#include "host/wire_values.h"

namespace host {

// Each UTF-16 unit becomes 2 bytes in the platform's order. The copy is skipped for empty text,
// whose data pointer need not be usable.
Bytes encodeText(const std::u16string& text) {
    Bytes b(text.size() * 2);
    if (!text.empty())
        std::memcpy(b.data(), text.data(), b.size());
    return b;
}

// The lead byte sets the sequence length; continuation bytes contribute their low 6 bits. Example:
// C3 A9 gives (0x03 << 6) | 0x29 = U+00E9. A lead byte that fits no case, or a sequence cut short
// by the end of the text, gives U+FFFD and moves on by one byte.
Bytes encodeText(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        // Above U+FFFF the code point becomes a surrogate pair. Example: U+10000 gives 0 after
        // subtracting 0x10000, so D800 then DC00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    // Encoded through the UTF-16 overload, so both forms give the same bytes for the same text.
    return encodeText(out);
}

Bytes encodeFloats(std::span<const float> values) {
    Bytes b(values.size() * sizeof(float));
    if (!values.empty())
        std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Anything but exactly 4 bytes gives 0.
float decodeFloat(std::span<const std::byte> b) {
    float v = 0.0f;
    if (b.size() == sizeof v)
        std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// As decodeFloat: a wrong size gives 0.
std::int32_t decodeInt(std::span<const std::byte> b) {
    std::int32_t v = 0;
    if (b.size() == sizeof v)
        std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// Only the first byte counts; empty input is false.
bool decodeBool(std::span<const std::byte> b) {
    return !b.empty() && b[0] != std::byte{0};
}

// Reads 2-byte units; an odd last byte is ignored. A high surrogate is joined with the next unit
// only when that unit is a low surrogate; otherwise it is encoded on its own.
std::string decodeText(std::span<const std::byte> b) {
    std::string out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char16_t u = 0;
        std::memcpy(&u, b.data() + i, 2);
        char32_t cp = u;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            char16_t low = 0;
            std::memcpy(&low, b.data() + i + 2, 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Example: D800 DC00 gives 0x10000 + (0 << 10) + 0 = U+10000.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00u);
                i += 2;
            }
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Trailing bytes too few for a whole float are dropped: 10 bytes give 2 floats.
std::vector<float> decodeFloats(std::span<const std::byte> b) {
    std::vector<float> v(b.size() / sizeof(float));
    if (!v.empty())
        std::memcpy(v.data(), b.data(), v.size() * sizeof(float));
    return v;
}

} // namespace host
