// The circle constants rounded to single precision, for the formulas that stay in float: the one
// place each is written.
#pragma once

namespace spectral {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
// 1 / (2 pi): turns radians into cycles.
inline constexpr float kInvTwoPi = 0.15915494f;
// Turns radians into degrees: one unit in the last place below 180 / pi's nearest float
// (57.295780), the factor the analyser's phase readouts in degrees are defined by.
inline constexpr float kDegreesPerRadian = 57.2957764f;

} // namespace spectral
