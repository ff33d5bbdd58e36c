// Shaping a frame in time: the frame's time signal multiplied by an envelope curve and a gain,
// optionally mirrored about the frame's middle.
#include <array>
#include <span>

#include "modules/common/curve_pins.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"
#include "spectral/framing/time_domain_envelope.h"

namespace {

// Transforms each frame back to time, multiplies sample j by the envelope at j / (N - 1) and the
// gain (or the first half mirrored onto both halves), and transforms it forward again.
class KWZ_TDMod : public MpBase2 {
public:
    BlobInPin frameIn;       // 0
    StringInPin curveText;   // 1 envelope curve, y -1..1
    EnumInPin interpolation; // 2
    FloatInPin gain;         // 3 a plain factor
    BoolInPin symmetric;     // 4
    BlobOutPin frameOut;     // 5

    KWZ_TDMod() { registerPins(frameIn, curveText, interpolation, gain, symmetric, frameOut); }

    void onPinsChanged() override {
        const bool curveChanged =
            curveText.isUpdated() && kit::parseCurvePin(curveText, 0.0f, 1.0f, -1.0f, 1.0f, curve);
        // The mode is kept as it comes; modes outside 0..2 give an envelope of zeros.
        if (interpolation.isUpdated())
            mode = static_cast<spectral::CurveInterpolation>(interpolation.getValue());
        if ((curveChanged || interpolation.isUpdated()) && envelopeLength != 0)
            rebuildEnvelope();

        const int bins = kit::takeFrameBins(frameIn, buffer);
        if (bins == 0)
            return;
        const int n = 2 * (bins - 1);
        if (n != envelopeLength) {
            envelopeLength = n;
            rebuildEnvelope();
        }
        spectral::applyTimeEnvelope(buffer.floats(), static_cast<unsigned>(n),
                                    std::span(envelope.data(), static_cast<std::size_t>(n)), gain,
                                    symmetric);
        kit::sendFrame(*this, frameOut, buffer.floats());
    }

private:
    // With an invalid curve the table stays as it was, also when the length has changed.
    void rebuildEnvelope() {
        if (curve.count != 0)
            spectral::fillLinearSweep(
                curve, mode, std::span(envelope.data(), static_cast<std::size_t>(envelopeLength)));
    }

    std::array<float, spectral::kMaxFrameLength> envelope{};
    spectral::CurvePoints curve;
    int envelopeLength = 0;
    spectral::CurveInterpolation mode = spectral::CurveInterpolation::Linear;
    kit::FrameBuffer buffer{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_TDMod", &createPart<KWZ_TDMod>},
});

} // namespace
