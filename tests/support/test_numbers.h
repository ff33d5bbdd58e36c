// The special and limiting numbers the tests feed in and expect back, named once for every test.
// Needs the standard library alone, so the spectral tests and the fuzz targets use it too.
#pragma once

#include <limits>
#include <numbers>

// Values no ordinary signal holds and every input must survive.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kLargest = std::numeric_limits<float>::max(); // the largest finite float

// Pi and a whole turn in double precision, for the oracles. Doubling is exact, so kTwoPi * x
// rounds as 2.0 * pi * x does.
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Pi rounded to float (3.1415927f), for results the library computes in single precision.
inline constexpr float kPiFloat = std::numbers::pi_v<float>;
