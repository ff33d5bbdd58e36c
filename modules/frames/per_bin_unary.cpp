// One-input frame modules that rewrite every bin on its own: complex constant added or multiplied,
// conjugate, DC/Nyquist gain, magnitude, reciprocal.
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/bin_arithmetic.h"

namespace {

using spectral::ComplexBin;

// Adds the complex constant (constantRe, constantIm) to every bin, each part through
// saturatingSum, so a sum past the float range is held rather than becoming infinite.
class KWZ_CAdd : public MpBase2 {
public:
    BlobInPin frameIn;     // 0
    FloatInPin constantRe; // 1
    FloatInPin constantIm; // 2
    BlobOutPin frameOut;   // 3

    KWZ_CAdd() { registerPins(frameIn, constantRe, constantIm, frameOut); }

    void onPinsChanged() override {
        // Both pins are read on every call, so each frame gets the constants current in its own
        // event group.
        const float a = constantRe;
        const float b = constantIm;
        kit::processBins(*this, frameIn, frameOut, [a, b](ComplexBin z) {
            return ComplexBin{spectral::saturatingSum(z.re, a), spectral::saturatingSum(z.im, b)};
        });
    }
};

class KWZ_CMul : public MpBase2 {
public:
    BlobInPin frameIn;     // 0
    FloatInPin constantRe; // 1
    FloatInPin constantIm; // 2
    BlobOutPin frameOut;   // 3

    KWZ_CMul() { registerPins(frameIn, constantRe, constantIm, frameOut); }

    void onPinsChanged() override {
        // Every bin is multiplied by c as a complex number. For example, c = (0, 1) turns (re, im)
        // into (-im, re).
        const ComplexBin c{constantRe, constantIm};
        kit::processBins(*this, frameIn, frameOut,
                         [c](ComplexBin z) { return spectral::complexProduct(z, c); });
    }
};

class KWZ_Conj : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1

    KWZ_Conj() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        // Negation flips the sign bit, so an im of 0 becomes -0 and two passes restore the frame.
        kit::processBins(*this, frameIn, frameOut, [](ComplexBin z) {
            return ComplexBin{z.re, -z.im};
        });
    }
};

// Scales only bin 0 and the last bin by dcNyquistGain and leaves every bin between them as it is.
class KWZ_DCN : public MpBase2 {
public:
    BlobInPin frameIn;        // 0
    FloatInPin dcNyquistGain; // 1
    BlobOutPin frameOut;      // 2

    KWZ_DCN() { registerPins(frameIn, dcNyquistGain, frameOut); }

    void onPinsChanged() override {
        const float g = dcNyquistGain;
        kit::processFrame(*this, frameIn, frameOut, [g](MpBlob& frame) {
            std::byte* bytes = frame.bytes();
            // For a frame of 257 bins, k takes the values 0 and 256.
            for (const std::size_t k : {std::size_t{0}, kit::binCount(frame) - 1}) {
                ComplexBin z = kit::binAt(bytes, k);
                // Only the re part is scaled, through saturatingProduct. The im part is written
                // back unchanged.
                z.re = spectral::saturatingProduct(z.re, g);
                kit::setBin(bytes, k, z);
            }
        });
    }
};

// Replaces each bin by its magnitude in re with im set to 0. This is the magnitude-in-re layout
// that KWZ_MagNeg reads.
class KWZ_PhRem : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1

    KWZ_PhRem() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        kit::processBins(*this, frameIn, frameOut, [](ComplexBin z) {
            return ComplexBin{spectral::binMagnitude(z), 0.0f};
        });
    }
};

class KWZ_Recip : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    FloatInPin zeroValue; // 1
    BlobOutPin frameOut;  // 2

    KWZ_Recip() { registerPins(frameIn, zeroValue, frameOut); }

    void onPinsChanged() override {
        // zeroValue is read once per call and handed to spectral::complexReciprocal with each bin.
        const float v = zeroValue;
        kit::processBins(*this, frameIn, frameOut,
                         [v](ComplexBin z) { return spectral::complexReciprocal(z, v); });
    }
};

// Registers all six parts under their names when this file's statics are initialized.
const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_CAdd", &createPart<KWZ_CAdd>},
    {gmpi::audioPart, u"KWZ_CMul", &createPart<KWZ_CMul>},
    {gmpi::audioPart, u"KWZ_Conj", &createPart<KWZ_Conj>},
    {gmpi::audioPart, u"KWZ_DCN", &createPart<KWZ_DCN>},
    {gmpi::audioPart, u"KWZ_PhRem", &createPart<KWZ_PhRem>},
    {gmpi::audioPart, u"KWZ_Recip", &createPart<KWZ_Recip>},
});

} // namespace
