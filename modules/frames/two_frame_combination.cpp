// Two-input frame modules that combine the bins of frames arriving together: product,
// difference, quotient, magnitudes of one with phases of the other, larger or smaller magnitude.
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/bin_arithmetic.h"

namespace {

using spectral::ComplexBin;

class KWZ_Mult : public MpBase2 {
public:
    BlobInPin frameA;    // 0
    BlobInPin frameB;    // 1
    BlobOutPin frameOut; // 2

    // Pins are registered in the order of the indices noted on the fields, and every module here
    // keeps that match.
    KWZ_Mult() { registerPins(frameA, frameB, frameOut); }

    void onPinsChanged() override {
        kit::processBinPairs(*this, frameA, frameB, frameOut, spectral::complexProduct);
    }
};

class KWZ_Subtract : public MpBase2 {
public:
    BlobInPin frameA;    // 0: minuend
    BlobInPin frameB;    // 1: subtrahend
    BlobOutPin frameOut; // 2

    KWZ_Subtract() { registerPins(frameA, frameB, frameOut); }

    void onPinsChanged() override {
        kit::processBinPairs(*this, frameA, frameB, frameOut, [](ComplexBin a, ComplexBin b) {
            // Real and imaginary parts are subtracted separately as A minus B, so a = (1, 2) and b
            // = (3, -1) give (-2, 3) unless a part saturates.
            return ComplexBin{spectral::saturatingDifference(a.re, b.re),
                              spectral::saturatingDifference(a.im, b.im)};
        });
    }
};

class KWZ_Div : public MpBase2 {
public:
    BlobInPin frameA;           // 0: dividend
    BlobInPin frameB;           // 1: divisor
    FloatInPin divByZeroValue;  // 2
    FloatInPin zeroByZeroValue; // 3
    BlobOutPin frameOut;        // 4

    KWZ_Div() { registerPins(frameA, frameB, divByZeroValue, zeroByZeroValue, frameOut); }

    void onPinsChanged() override {
        // Both fallback values are read once per call and copied into the lambda, so every bin
        // pair of one frame uses the same two values even if a pin changes meanwhile.
        const float divByZero = divByZeroValue;
        const float zeroByZero = zeroByZeroValue;
        kit::processBinPairs(*this, frameA, frameB, frameOut,
                             [divByZero, zeroByZero](ComplexBin a, ComplexBin b) {
                                 // The two captured values go to complexQuotient for bins whose
                                 // divisor is zero, one for a nonzero dividend and one for a zero
                                 // dividend.
                                 return spectral::complexQuotient(a, b, divByZero, zeroByZero);
                             });
    }
};

class KWZ_MPComb : public MpBase2 {
public:
    BlobInPin frameA;    // 0: gives the magnitudes
    BlobInPin frameB;    // 1: gives the phases
    BlobOutPin frameOut; // 2

    KWZ_MPComb() { registerPins(frameA, frameB, frameOut); }

    void onPinsChanged() override {
        // The function is passed with frameA first, so frameA supplies the magnitudes and frameB
        // the phases, as the field comments state.
        kit::processBinPairs(*this, frameA, frameB, frameOut, spectral::magnitudeWithPhaseOf);
    }
};

class KWZ_MagLogic : public MpBase2 {
public:
    BlobInPin frameA;    // 0
    BlobInPin frameB;    // 1
    EnumInPin operation; // 2: 0 maximum, any other value minimum
    BlobOutPin frameOut; // 3

    KWZ_MagLogic() { registerPins(frameA, frameB, operation, frameOut); }

    void onPinsChanged() override {
        // Only 0 selects the maximum; any other enum value, negative ones included, selects the
        // minimum.
        const bool maximum = operation == 0;
        // Written so that a comparison with a NaN magnitude selects B's.
        kit::processBinPairs(*this, frameA, frameB, frameOut,
                             [maximum](ComplexBin a, ComplexBin b) {
                                 const float mA = spectral::binMagnitudeRealFirst(a);
                                 const float mB = spectral::binMagnitudeRealFirst(b);
                                 // With the maximum chosen, mA = 2 and mB = 3 give takeA false, so
                                 // the output bin is (3, 0).
                                 const bool takeA = maximum ? mA > mB : mB > mA;
                                 // The imaginary part is set to zero, so the output bin holds the
                                 // chosen magnitude as its real part and keeps neither input's
                                 // phase.
                                 return ComplexBin{takeA ? mA : mB, 0.0f};
                             });
    }
};

// The initializer runs when the namespace-scope constant is initialized, registering each name
// with its factory before any module is created.
const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Mult", &createPart<KWZ_Mult>},
    {gmpi::audioPart, u"KWZ_Subtract", &createPart<KWZ_Subtract>},
    {gmpi::audioPart, u"KWZ_Div", &createPart<KWZ_Div>},
    {gmpi::audioPart, u"KWZ_MPComb", &createPart<KWZ_MPComb>},
    {gmpi::audioPart, u"KWZ_MagLogic", &createPart<KWZ_MagLogic>},
});

} // namespace
