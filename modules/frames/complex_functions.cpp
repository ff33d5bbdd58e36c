// Complex functions of every bin with the fast approximations: exponential, logarithm, power.
#include "spectral/peaks/complex_functions.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/bin_arithmetic.h"

namespace {

using spectral::ComplexBin;

// Maps each bin of an incoming frame to the fast approximation of its complex exponential and
// sends the result on frameOut.
class KWZ_Exp : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1

    KWZ_Exp() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        kit::processBins(*this, frameIn, frameOut, spectral::complexExpFast);
    }
};

// Takes the same path as KWZ_Exp, with the fast complex logarithm applied to each bin.
class KWZ_Log : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1

    KWZ_Log() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        kit::processBins(*this, frameIn, frameOut, spectral::complexLogFast);
    }
};

// Raises each bin to a real exponent with complexPower.
class KWZ_Pow : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    FloatInPin exponent; // 1
    BlobOutPin frameOut; // 2

    KWZ_Pow() { registerPins(frameIn, exponent, frameOut); }

    void onPinsChanged() override {
        // The exponent is read once per pin change and captured by value, so every bin of one
        // frame is raised to the same power.
        const float p = exponent;
        kit::processBins(*this, frameIn, frameOut,
                         [p](ComplexBin z) { return spectral::complexPower(z, p); });
    }
};

// Initializing this constant registers the three parts under their names.
const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Exp", &createPart<KWZ_Exp>},
    {gmpi::audioPart, u"KWZ_Log", &createPart<KWZ_Log>},
    {gmpi::audioPart, u"KWZ_Pow", &createPart<KWZ_Pow>},
});

} // namespace
