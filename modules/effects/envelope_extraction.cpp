// KWZ_EnvExtr: the spectral envelope of every frame as a magnitude frame, and on request its
// inverse, which whitens a frame when multiplied onto it.
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/envelope_extraction.h"

namespace {

using spectral::ComplexBin;

class KWZ_EnvExtr : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    BoolInPin sendInverse;  // 1 also send the inverse envelope
    BlobOutPin envelopeOut; // 2 envelope amplitudes in the re parts
    BlobOutPin inverseOut;  // 3 1 / envelope in the re parts

    KWZ_EnvExtr() { registerPins(frameIn, sendInverse, envelopeOut, inverseOut); }

    void onPinsChanged() override {
        const std::span<const ComplexBin> frame = kit::takeFrame(frameIn, input);
        if (frame.empty())
            return;
        const bool withInverse = sendInverse;
        envelope.setBinCount(frame.size());
        inverse.setBinCount(withInverse ? frame.size() : 0);
        spectral::extractEnvelope(frame, workspace, envelope.bins(), inverse.bins());
        kit::sendFrame(*this, envelopeOut, envelope.bins());
        if (withInverse)
            kit::sendFrame(*this, inverseOut, inverse.bins());
    }

private:
    kit::FrameBuffer input{};
    kit::FrameBuffer envelope{};
    kit::FrameBuffer inverse{};
    spectral::EnvelopeWorkspace workspace{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_EnvExtr", &createPart<KWZ_EnvExtr>},
});

} // namespace
