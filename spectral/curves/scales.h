// The level and frequency position scales shared by the curve modules, the converters and views.
#pragma once

#include <cmath>
#include <limits>

#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/portable_math.h"

namespace spectral {

// Level position: 1 + dB/70 (1 at 0 dB, 1/7 at -60 dB), a linear tail below amplitude 0.001.
inline float levelToPosition(float a) noexcept {
    if (a >= 0.001f)
        return 1.0f + 0.08600857f * fastLog2(a);
    if (a > 0.0f)
        return 142.85715f * a;
    return 0.0f;
}

// Inverse of levelToPosition.
inline float positionToLevel(float p) noexcept {
    if (p >= 1.0f / 7.0f)
        return fastPow2((p - 1.0f) * 11.626748f);
    if (p > 0.0f)
        return 0.007f * p;
    return 0.0f;
}

// A magnitude turned over on the level position scale: positionToLevel(1 - levelToPosition(r)).
// Between 0.001 and about 0.316 this maps d dB to -70 - d dB; above, 1 - position falls below
// 1/7 and lands on the linear tail of positionToLevel. 0 or below gives exactly 1, above 1 gives 0.
inline float invertLevel(float r) noexcept {
    return positionToLevel(1.0f - levelToPosition(r));
}

// The dB level of an amplitude. Silence, and anything not above 0 (NaN too), lies at the floor of
// every level a float can have, that of the smallest positive float (about -897.07 dB), rather
// than at minus infinity, which would turn whatever a receiver computes with it into infinities
// and NaN.
inline float decibelsOf(float a) noexcept {
    static const float kSilenceDb = 20.0f * floatLog10(std::numeric_limits<float>::denorm_min());
    return a > 0.0f ? 20.0f * floatLog10(a) : kSilenceDb;
}

// Frequency position of x = 2f/fs (0..1 up to Nyquist): 16x on the linear tail x <= 1/128, else
// 1 + log2(x)/8, seven octaves below Nyquist.
inline float frequencyToPosition(float x) noexcept {
    if (x <= 1.0f / 128.0f)
        return 16.0f * x;
    return 1.0f + floatLog2(x) / 8.0f;
}

// Inverse of frequencyToPosition: p/16 below 0.125, else 2^(8(p - 1)).
inline float positionToFrequency(float p) noexcept {
    if (p < 0.125f)
        return p / 16.0f;
    return floatExp2(8.0f * (p - 1.0f));
}

// The two in double precision, for a mapping taken again where single precision left the float
// range on the way.
inline double frequencyToPosition(double x) noexcept {
    if (x <= 1.0 / 128.0)
        return 16.0 * x;
    return 1.0 + std::log2(x) / 8.0;
}
inline double positionToFrequency(double p) noexcept {
    if (p < 0.125)
        return p / 16.0;
    return std::exp2(8.0 * (p - 1.0));
}

// The frequency ratio of an unclamped transposition in octaves (a pitch input's volts), recomputed
// only when the octaves change: fastPow2 of them, 1.0 exactly at 0 octaves. A NaN pitch gives a
// NaN ratio, which places every transposed sinusoid outside any frame, so it writes nothing.
class TranspositionRatio {
public:
    float of(float octaves) noexcept {
        if (octaves != lastOctaves) {
            lastOctaves = octaves;
            ratio = std::isnan(octaves) ? octaves : fastPow2(octaves);
        }
        return ratio;
    }

private:
    float lastOctaves = 0.0f;
    float ratio = 1.0f;
};

// A threshold in percent as a fraction, held to 0..1 (0 to 100 %); NaN counts as 0.
inline float percentFraction(float percent) noexcept {
    return clampUnit(percent * 0.01f);
}

} // namespace spectral
