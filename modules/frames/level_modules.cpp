// Level modules: KWZ_MagNeg turns a magnitude frame over on the level position scale, KWZ_Norm
// scales a frame whose peak exceeds a threshold so that its peak meets a target.
#include <algorithm>
#include <cmath>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/decibels.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/volts.h"
#include "spectral/curves/scales.h"

namespace {

using spectral::ComplexBin;

class KWZ_MagNeg : public MpBase2 {
public:
    BlobInPin frameIn;   // 0: magnitudes in the re parts
    BlobOutPin frameOut; // 1

    KWZ_MagNeg() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        kit::processBins(*this, frameIn, frameOut, [](ComplexBin z) {
            return ComplexBin{spectral::invertLevel(z.re), 0.0f};
        });
    }
};

class KWZ_Norm : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    FloatInPin threshold; // 1: peak level above which the frame is scaled
    FloatInPin target;    // 2: peak level after scaling
    EnumInPin scaleUnit;  // 3: 0 volts, any other value dB
    BlobOutPin frameOut;  // 4

    KWZ_Norm() { registerPins(frameIn, threshold, target, scaleUnit, frameOut); }

    void onPinsChanged() override {
        if (threshold.isUpdated()) {
            thresholdValue_ = threshold;
            thresholdPower_ = thresholdPowerOf(thresholdValue_);
        }
        if (target.isUpdated()) {
            targetValue_ = target;
            targetGain_ = targetGainOf(targetValue_);
        }
        if (scaleUnit.isUpdated()) {
            // The stored values keep their numbers and are read in the new unit.
            dbScale_ = scaleUnit != 0;
            thresholdPower_ = thresholdPowerOf(thresholdValue_);
            targetGain_ = targetGainOf(targetValue_);
        }
        kit::processFrame(*this, frameIn, frameOut, [this](MpBlob& frame) {
            float peakPower = 0.0f;
            kit::visitBins(frame, [&peakPower](std::size_t, ComplexBin z) {
                peakPower = std::max(peakPower, z.re * z.re + z.im * z.im);
            });
            if (!(peakPower > thresholdPower_))
                return;
            // A peak whose square overflowed is measured again without squaring in single
            // precision, so a frame near the float range is scaled rather than zeroed.
            const float peak =
                std::isinf(peakPower)
                    ? spectral::peakMagnitude(
                          kit::binCount(frame),
                          [&frame](std::size_t k) { return kit::binAt(frame.bytes(), k); })
                    : std::sqrt(peakPower);
            // Held to the float range so zero bins never meet an infinite gain, and the products
            // too, since a large target scales bins past it; a NaN target leaves the frame as it
            // is.
            const float gain = targetGain_ / peak;
            if (std::isnan(gain))
                return;
            const float g = spectral::holdToFloatRange(gain);
            kit::mapBins(frame, [g](ComplexBin z) {
                return ComplexBin{spectral::saturatingProduct(z.re, g),
                                  spectral::saturatingProduct(z.im, g)};
            });
        });
    }

private:
    // Volts are amplitude x 10, so v volts are a power of (v / 10)^2. The dB exponents are the
    // float quotients v / 10 and v / 20: amplitudeOfDecibels, which forms its exponent in double
    // precision, would move some gains by their last bit (-119 dB is one).
    float thresholdPowerOf(float v) const {
        return dbScale_ ? spectral::powerOfTenHeld(static_cast<double>(v / 10.0f)) : v * v * 0.01f;
    }
    float targetGainOf(float v) const {
        return dbScale_ ? spectral::powerOfTenHeld(static_cast<double>(v / 20.0f))
                        : v * spectral::kUnitsPerVolt;
    }

    // Start from the pins' values at creation (0, 0, volts): the host delivers those at the
    // graph's start anyway, and a part that starts otherwise would act on values no pin shows.
    float thresholdValue_ = 0.0f;
    float targetValue_ = 0.0f;
    float thresholdPower_ = 0.0f;
    float targetGain_ = 0.0f;
    bool dbScale_ = false;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_MagNeg", &createPart<KWZ_MagNeg>},
    {gmpi::audioPart, u"KWZ_Norm", &createPart<KWZ_Norm>},
});

} // namespace
