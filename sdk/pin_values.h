// Conversion of pin values to and from the wire format shared with the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "sdk/mp_blob.h"

namespace gmpi_sdk {

// UTF-16 units to a wide string and back; on platforms with 32-bit wchar_t, surrogate pairs are
// combined and split.
std::wstring wideFromUtf16(const char16_t* units, std::size_t count);
std::u16string utf16FromWide(const std::wstring& text);

// Reads a value from size bytes; a value of the wrong size leaves the target unchanged and
// answers false.
inline bool readValue(std::int32_t& v, std::int32_t size, const void* data) {
    if (size != 4)
        return false;
    std::memcpy(&v, data, 4);
    return true;
}
inline bool readValue(float& v, std::int32_t size, const void* data) {
    if (size != 4)
        return false;
    std::memcpy(&v, data, 4);
    return true;
}
inline bool readValue(bool& v, std::int32_t size, const void* data) {
    if (size < 1)
        return false;
    v = *static_cast<const std::uint8_t*>(data) != 0;
    return true;
}
inline bool readValue(std::wstring& v, std::int32_t size, const void* data) {
    if (size < 0 || size % 2 != 0)
        return false;
    try {
        std::u16string units(static_cast<std::size_t>(size / 2), u'\0');
        if (size > 0)
            std::memcpy(units.data(), data, static_cast<std::size_t>(size));
        v = wideFromUtf16(units.data(), units.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
inline bool readValue(MpBlob& v, std::int32_t size, const void* data) {
    if (size < 0)
        return false;
    return v.setBytes(size, data);
}

} // namespace gmpi_sdk
