// The colours of the drawn views: the colour text of their colour pins, and the spectrogram's
// levels as image pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "modules/common/registration.h"
#include "sdk/gmpi/drawing.h"
#include "sdk/mp_gui_gfx.h"

namespace display {

using gmpi_gui_api::Color;

// Registers a drawn view with its processing part under one identifier, once the colour tables
// that its colour texts are read with are built.
template <typename Processing, typename View> bool registerDrawnView(const char16_t* id) {
    ensureColorTables();
    return kit::registerPartPair<Processing, View>(id);
}

// Reads a colour text's number as a 32-bit wcstoul reads base 16 (the platform's unsigned long
// is wider here, so it is not called): leading blanks, an optional sign (minus negates modulo
// 2^32), an optional 0x, then hex digits up to the first other character. No digits give 0; a
// number beyond 32 bits gives FFFFFFFF whatever its sign.
constexpr std::uint32_t readHex32(std::wstring_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    const auto digit = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    // A 0x prefix counts only when a digit follows; otherwise the 0 is the number.
    if (i + 2 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        digit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && digit(text[i]) >= 0; ++i) {
        value = value * 16u + static_cast<std::uint64_t>(digit(text[i]));
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const auto magnitude = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// The colour of a colour text AARRGGBB: channels decoded from sRGB to linear light through the
// kit's tables, alpha AA/255; an empty text gives the fallback.
inline Color parseArgbColor(std::wstring_view text, const Color& fallback) noexcept {
    if (text.empty())
        return fallback;
    const std::uint32_t argb = readHex32(text);
    const auto& linear = colorTables().entries;
    return {linear[(argb >> 16) & 0xFFu], linear[(argb >> 8) & 0xFFu], linear[argb & 0xFFu],
            static_cast<float>(argb >> 24) * 0.003921569f};
}

// The sRGB byte nearest to a linear value: how many of the decoded thresholds (i - 0.5)/255,
// i = 1 to 255, it exceeds. NaN exceeds none.
inline std::uint32_t srgbByte(float linear) noexcept {
    const auto& entries = colorTables().entries;
    const float* first = entries.data() + 513;
    const float* last = entries.data() + 768;
    return static_cast<std::uint32_t>(std::lower_bound(first, last, linear) - first);
}

// A colour as a premultiplied image pixel A<<24 | R<<16 | G<<8 | B: A = alpha x 255 truncated and
// held to 0..255 (NaN gives 0), each channel scaled by (c x A) >> 8, so opaque white is FFFEFEFE.
inline std::uint32_t packPremultiplied(const Color& c) noexcept {
    const float alpha = c.a * 255.0f;
    const std::uint32_t a = alpha >= 255.0f ? 255u
                            : alpha > 0.0f  ? static_cast<std::uint32_t>(alpha)
                                            : 0u;
    return a << 24 | ((srgbByte(c.r) * a) >> 8) << 16 | ((srgbByte(c.g) * a) >> 8) << 8 |
           ((srgbByte(c.b) * a) >> 8);
}

// A rainbow value as a byte: 0 below 0, 255 above 1, else v x 255 truncated.
inline std::uint32_t rainbowByte(float v) noexcept {
    if (!(v >= 0.0f))
        return 0u;
    if (v > 1.0f)
        return 255u;
    return static_cast<std::uint32_t>(v * 255.0f);
}

inline float blend(float from, float to, float t) noexcept {
    return from + (to - from) * t;
}

// One spectrogram pixel for a level x (0 black or colour 0, 1 the top of the map): the rainbow map,
// or a gradient over three colours whose corner at 1/2 is cut by a straight blend over the middle
// third. Levels are not clamped: above 1 the last segment goes on. A NaN level counts as 0.
inline std::uint32_t levelToPixel(float x, bool rainbow,
                                  const std::array<Color, 3>& gradient) noexcept {
    if (std::isnan(x))
        x = 0.0f;
    if (rainbow) {
        const std::uint32_t r = rainbowByte((x - 0.6f) * 5.0f);
        const std::uint32_t g = rainbowByte(2.0f - std::fabs((x - 0.2f) * 5.0f - 2.0f));
        const std::uint32_t b = rainbowByte(1.5f - std::fabs(5.0f * x - 1.5f));
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    const auto& [c0, c1, c2] = gradient;
    const auto mix = [x](float v0, float v1, float v2) {
        if (x < 1.0f / 3.0f)
            return blend(v0, v1, 2.0f * x);
        if (x < 2.0f / 3.0f) {
            const float t = 3.0f * x - 1.0f;
            return blend(v0, v1, 2.0f / 3.0f) * (1.0f - t) + (v1 + (v2 - v1) / 3.0f) * t;
        }
        return blend(v1, v2, 2.0f * x - 1.0f);
    };
    return packPremultiplied({mix(c0.r, c1.r, c2.r), mix(c0.g, c1.g, c2.g), mix(c0.b, c1.b, c2.b),
                              mix(c0.a, c1.a, c2.a)});
}

} // namespace display
