// The pins the curve-driven modules share: interpolation-mode choices, the level-scale choice and
// curve texts.
#pragma once

#include <cstdint>

#include "sdk/mp_sdk.h"
#include "spectral/curves/curve.h"

namespace kit {

// An interpolation-mode pin value with everything above BlendedParabolas taken as it; negative
// values stay and evaluate to 0.
inline spectral::CurveInterpolation limitedInterpolation(std::int32_t value) noexcept {
    return static_cast<spectral::CurveInterpolation>(value > 2 ? 2 : value);
}

// When pin was updated, takes its value (limited as above) into mode; true when mode changed.
inline bool takeInterpolation(const EnumInPin& pin, spectral::CurveInterpolation& mode) noexcept {
    if (!pin.isUpdated())
        return false;
    const spectral::CurveInterpolation value = limitedInterpolation(pin);
    if (value == mode)
        return false;
    mode = value;
    return true;
}

// When pin was updated, takes its choice into levelScale: 1 reads curve values on the level
// position scale, every other value linearly. True when the pin was updated.
inline bool takeLevelScale(const EnumInPin& pin, bool& levelScale) noexcept {
    if (!pin.isUpdated())
        return false;
    levelScale = pin.getValue() == 1;
    return true;
}

// Parses the text of pin onto the given ranges into curve, storing the count (0 for an invalid
// text). Returns true when the text gave a usable curve, that is when tables should be rebuilt.
inline bool parseCurvePin(const StringInPin& pin, float xLo, float xHi, float yLo, float yHi,
                          spectral::CurvePoints& curve) noexcept {
    curve.count = spectral::parseCurvePoints(pin.getValue(), xLo, xHi, yLo, yHi, curve.points);
    return curve.count != 0;
}

} // namespace kit
