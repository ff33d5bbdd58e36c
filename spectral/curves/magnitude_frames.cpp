// Magnitude smoothing passes and the running maximum.
#include "spectral/curves/magnitude_frames.h"

#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"

namespace spectral {

namespace {

// One bin of a pass: the bin's new re from the previous result p, which becomes the bin's re.
void smoothBin(ComplexBin& bin, float& p, float e, bool riseOnly) noexcept {
    const float x = bin.re;
    float y = onePoleStep(x, p, e);
    // p - x leaves the float range for values of opposite signs near it; the step itself lies
    // between them, so it is taken again in double precision only then.
    if (!std::isfinite(y)) [[unlikely]]
        y = holdToFloatRange((static_cast<double>(p) - static_cast<double>(x)) *
                                 static_cast<double>(e) +
                             static_cast<double>(x));
    if (!riseOnly || y > x)
        bin.re = y;
    bin.im = 0.0f;
    p = bin.re;
}

} // namespace

void smoothMagnitudesUpward(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept {
    if (frame.empty())
        return;
    float p = frame.front().re;
    for (ComplexBin& bin : frame)
        smoothBin(bin, p, e, riseOnly);
}

void smoothMagnitudesDownward(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept {
    if (frame.empty())
        return;
    float p = frame.back().re;
    for (std::size_t k = frame.size(); k-- > 0;)
        smoothBin(frame[k], p, e, riseOnly);
}

void smoothMagnitudes(std::span<ComplexBin> frame, float e, bool riseOnly) noexcept {
    const float c = clampUnit(e);
    smoothMagnitudesUpward(frame, c, riseOnly);
    smoothMagnitudesDownward(frame, c, riseOnly);
}

void holdMaximumMagnitudes(std::span<ComplexBin> maxima,
                           std::span<const ComplexBin> frame) noexcept {
    for (std::size_t k = 0; k < frame.size(); ++k) {
        const float m = binMagnitude(frame[k]);
        if (m > maxima[k].re)
            maxima[k].re = m;
    }
}

} // namespace spectral
