// Wire-format helpers for text values.
#include "sdk/pin_values.h"

namespace gmpi_sdk {

std::wstring wideFromUtf16(const char16_t* units, std::size_t count) {
    std::wstring out;
    // The output never holds more characters than there are input units, because each pair becomes
    // one character.
    out.reserve(count);
    if constexpr (sizeof(wchar_t) == 2) {
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(static_cast<wchar_t>(units[i]));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const char32_t u = units[i];
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
            // surrogate without its partner is copied unchanged.
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] < 0xE000) {
                const char32_t low = units[++i];
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
            } else {
                out.push_back(static_cast<wchar_t>(u));
            }
        }
    }
    return out;
}

std::u16string utf16FromWide(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        // Splits values above the 16-bit range into a pair. For example, 0x1F600 gives v = 0xF600,
        // a high unit of D83D and a low unit of DE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            // Values below 0x10000 become one unit each.
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

} // namespace gmpi_sdk
