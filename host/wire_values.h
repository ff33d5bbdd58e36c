// Pin values in the wire format that crosses the plug-in boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace host {

using Bytes = std::vector<std::byte>;

// The value's bytes in memory order: 4 for a float or int32. This is exactly the size decodeFloat
// and decodeInt require.
template <typename T> Bytes encodePod(const T& v) {
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
inline Bytes encodeFloat(float v) {
    return encodePod(v);
}
inline Bytes encodeInt(std::int32_t v) {
    return encodePod(v);
}
// One byte, 1 or 0, which decodeBool reads back from the first byte.
inline Bytes encodeBool(bool v) {
    return Bytes{std::byte{static_cast<unsigned char>(v ? 1 : 0)}};
}
// The UTF-8 form is converted to UTF-16 first; the u16string form copies its units as they are.
Bytes encodeText(const std::string& utf8);
Bytes encodeText(const std::u16string& text);
Bytes encodeFloats(std::span<const float> values);

float decodeFloat(std::span<const std::byte> b);
std::int32_t decodeInt(std::span<const std::byte> b);
bool decodeBool(std::span<const std::byte> b);
std::string decodeText(std::span<const std::byte> b);
std::vector<float> decodeFloats(std::span<const std::byte> b);

} // namespace host
