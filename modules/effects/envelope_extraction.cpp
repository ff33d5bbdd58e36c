// KWZ_EnvExtr: the spectral envelope of every frame as a magnitude frame, and on request its
// inverse, which whitens a frame when multiplied onto it.
#include <array>
#include <span>

#include "modules/frames/frame_walk.h"
#include "sdk/mp_sdk.h"
#include "spectral/envelope_extraction.h"
#include "spectral/frame.h"

namespace {

using spectral::ComplexBin;
using spectral::kMaxBins;

class KWZ_EnvExtr : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    BoolInPin sendInverse;  // 1 also send the inverse envelope
    BlobOutPin envelopeOut; // 2 envelope amplitudes in the re parts
    BlobOutPin inverseOut;  // 3 1 / envelope in the re parts

    KWZ_EnvExtr() { registerPins(frameIn, sendInverse, envelopeOut, inverseOut); }

    void onPinsChanged() override {
        const std::span<const ComplexBin> frame = frames::takeFrame(frameIn, input);
        if (frame.empty())
            return;
        const std::span<ComplexBin> envelopeBins(envelope.data(), frame.size());
        const bool withInverse = sendInverse;
        const std::span<ComplexBin> inverseBins(inverse.data(), withInverse ? frame.size() : 0);
        spectral::extractEnvelope(frame, workspace, envelopeBins, inverseBins);
        frames::sendFrame(*this, envelopeOut, envelopeBins);
        if (withInverse)
            frames::sendFrame(*this, inverseOut, inverseBins);
    }

private:
    std::array<ComplexBin, kMaxBins> input{};
    std::array<ComplexBin, kMaxBins> envelope{};
    std::array<ComplexBin, kMaxBins> inverse{};
    spectral::EnvelopeWorkspace workspace{};
};

const bool registered = registerModule(gmpi::audioPart, u"KWZ_EnvExtr", &createPart<KWZ_EnvExtr>);

} // namespace
