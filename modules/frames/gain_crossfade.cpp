// Frame gain and two-frame cross-fade, each factor read from an audio-rate control at the time of
// the frame's event group, with a linear or an exponential curve.
#include <algorithm>
#include <cmath>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/taper.h"

namespace {

using spectral::ComplexBin;

// The exponential curve's gain for a signed control: the taper of its size, with its sign. The
// taper leaves the float range from a control of about 30.6; it is held to the largest float there,
// since an infinite gain would turn every zero part of a frame into NaN.
float signedTaper(float control) noexcept {
    const float g = spectral::holdToFloatRange(spectral::exponentialTaper(std::fabs(control)));
    return control < 0.0f ? -g : g;
}

class KWZ_Amp : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    AudioInPin gainControl; // 1
    EnumInPin curve;        // 2 (0 linear, other exponential)
    BlobOutPin frameOut;    // 3

    KWZ_Amp() { registerPins(frameIn, gainControl, curve, frameOut); }

    // The gain follows every event reaching the part, so a frame is scaled by the control
    // sampled in its own group; a new control or curve alone sends nothing.
    void onPinsChanged() override {
        const float s = audioSampleAt(gainControl);
        if (s != lastControl) {
            lastControl = s;
            gain = gainFor(s);
        } else if (curve.isUpdated()) {
            gain = gainFor(lastControl);
        }
        // The gain reaches the largest float, so the products are held too.
        const float g = gain;
        kit::processBins(*this, frameIn, frameOut, [g](ComplexBin z) {
            return ComplexBin{spectral::saturatingProduct(z.re, g),
                              spectral::saturatingProduct(z.im, g)};
        });
    }

private:
    // A NaN control mutes: a NaN gain would turn every bin of every following frame into NaN.
    float gainFor(float control) const noexcept {
        if (std::isnan(control))
            return 0.0f;
        return curve.getValue() == 0 ? control : signedTaper(control);
    }

    float lastControl = 1.0f;
    float gain = 1.0f;
};

class KWZ_SpecXFade : public MpBase2 {
public:
    BlobInPin frameA;        // 0 (heard at position 0)
    BlobInPin frameB;        // 1 (heard at position 1)
    AudioInPin fadePosition; // 2
    EnumInPin curve;         // 3 (0 linear, other exponential)
    BlobOutPin frameOut;     // 4

    KWZ_SpecXFade() { registerPins(frameA, frameB, fadePosition, curve, frameOut); }

    void onPinsChanged() override {
        if (!frameA.isUpdated() || !frameB.isUpdated())
            return;
        // A NaN position counts as 0 (all of frameA) rather than mixing NaN into both frames.
        const float h = spectral::clampUnit(audioSampleAt(fadePosition));
        float a = 1.0f - h;
        float b = h;
        if (curve.getValue() != 0) {
            if (h != lastPosition) {
                lastPosition = h;
                gainA = spectral::exponentialTaper(1.0f - h);
                gainB = spectral::exponentialTaper(h);
            }
            a = gainA;
            b = gainB;
        }
        // Both weights lie within about 0..1, so the products stay finite and only their sum can
        // leave the float range.
        kit::processBinPairs(*this, frameA, frameB, frameOut, [a, b](ComplexBin x, ComplexBin y) {
            return ComplexBin{spectral::saturatingSum(x.re * a, y.re * b),
                              spectral::saturatingSum(x.im * a, y.im * b)};
        });
    }

private:
    float lastPosition = -1.0f; // no clamped position takes it
    float gainA = 0.0f;
    float gainB = 0.0f;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Amp", &createPart<KWZ_Amp>},
    {gmpi::audioPart, u"KWZ_SpecXFade", &createPart<KWZ_SpecXFade>},
});

} // namespace
