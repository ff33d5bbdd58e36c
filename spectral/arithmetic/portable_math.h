// Single-precision cosine, sine, exp2, log2 and log10 that round alike on every platform: each is
// the double-precision function rounded to float. glibc's float functions give exactly these
// values (they round correctly in practice), while mingw-w64's, which the Windows build links,
// are one unit in the last place away for a few percent of arguments (log10 for about 3 %), so
// that the DLL's results would differ from this platform's. Zeros, infinities and NaN pass as the
// float functions pass them; a result beyond the float range becomes the infinity of its sign.
#pragma once

#include <cmath>

namespace spectral {

inline float floatCos(float x) noexcept {
    return static_cast<float>(std::cos(static_cast<double>(x)));
}

inline float floatSin(float x) noexcept {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}

inline float floatExp2(float x) noexcept {
    return static_cast<float>(std::exp2(static_cast<double>(x)));
}

inline float floatLog2(float x) noexcept {
    return static_cast<float>(std::log2(static_cast<double>(x)));
}

inline float floatLog10(float x) noexcept {
    return static_cast<float>(std::log10(static_cast<double>(x)));
}

} // namespace spectral
