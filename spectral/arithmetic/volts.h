// The scale between signal values and the volts the control pins and displays speak in.
#pragma once

namespace spectral {

// A signal value of 1 stands for 10 volts; one volt is an amplitude of 0.1.
inline constexpr float kVoltsPerUnit = 10.0f;
inline constexpr float kUnitsPerVolt = 0.1f;

} // namespace spectral
