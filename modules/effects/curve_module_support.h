// Glue shared by the curve-driven frame modules: taking a frame in, sending one out, and reading
// their interpolation-mode pins.
#pragma once

#include <array>
#include <cstring>
#include <span>

#include "sdk/mp_sdk.h"
#include "spectral/curve.h"
#include "spectral/frame.h"

namespace curve_modules {

using FrameBuffer = std::array<spectral::ComplexBin, spectral::kMaxBins>;

// Room for the largest frame viewed as the n + 2 floats of a real transform.
using TransformBuffer = std::array<float, spectral::kMaxTransformFloats>;

// Copies the frame on pin into buffer (a FrameBuffer or a TransformBuffer) when the pin was
// updated in this group and the frame passes the frame test; returns its bin count, or 0 when
// there is nothing to work on.
template <typename Buffer> int takeFrame(const BlobInPin &pin, Buffer &buffer) noexcept {
    static_assert(sizeof(Buffer) >= spectral::kMaxFrameBytes);
    if (!pin.isUpdated())
        return 0;
    const std::int64_t sizeBytes = pin.getValue().byteCount();
    if (!spectral::isValidFrameSize(sizeBytes))
        return 0;
    std::memcpy(buffer.data(), pin.getValue().bytes(), static_cast<std::size_t>(sizeBytes));
    return static_cast<int>(sizeBytes / static_cast<std::int64_t>(sizeof(spectral::ComplexBin)));
}

// Sends the values (bins, or the floats of bins) as the frame on pin at the current block
// position.
template <typename T, std::size_t Extent>
void sendFrame(MpBase2 &part, BlobOutPin &pin, std::span<T, Extent> values) {
    pin.valueForWriting().setBytes(static_cast<std::int64_t>(values.size_bytes()), values.data());
    part.sendPinValue(pin);
}

// An interpolation-mode pin value with everything above BlendedParabolas taken as it; negative
// values stay and evaluate to 0.
inline spectral::CurveInterpolation limitedInterpolation(std::int32_t value) noexcept {
    return static_cast<spectral::CurveInterpolation>(value > 2 ? 2 : value);
}

// When pin was updated, takes its value (limited as above) into mode; true when mode changed.
inline bool takeInterpolation(const EnumInPin &pin, spectral::CurveInterpolation &mode) noexcept {
    if (!pin.isUpdated())
        return false;
    const spectral::CurveInterpolation value = limitedInterpolation(pin);
    if (value == mode)
        return false;
    mode = value;
    return true;
}

// Parses the text of pin onto the given ranges into curve, storing the count (0 for an invalid
// text). Returns true when the text gave a usable curve, that is when tables should be rebuilt.
inline bool parseCurvePin(const StringInPin &pin, float xLo, float xHi, float yLo, float yHi,
                          spectral::CurvePoints &curve) noexcept {
    curve.count = spectral::parseCurvePoints(pin.getValue(), xLo, xHi, yLo, yHi, curve.points);
    return curve.count != 0;
}

} // namespace curve_modules
