// Magnitudes to a minimum-phase frame: the same, lightly smoothed magnitudes with the phase that
// makes their response causal and as early as it can be.
#include <algorithm>
#include <array>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/minimum_phase.h"

namespace {

// The frame's real parts are per-bin gains; an identical frame re-sends the last result.
class KWZ_MinPhase : public MpBase2 {
public:
    BlobInPin magnitudeFrameIn; // 0 real parts are the magnitudes; imaginary parts play no role
    BlobOutPin frameOut;        // 1

    KWZ_MinPhase() { registerPins(magnitudeFrameIn, frameOut); }

    void onPinsChanged() override {
        const std::span<spectral::ComplexBin> frame = kit::takeFrame(magnitudeFrameIn, input);
        if (frame.empty())
            return;
        const auto bins = frame.size();
        if (!sameAsCached(frame)) {
            cachedBins = bins;
            for (std::size_t k = 0; k < bins; ++k)
                cachedMagnitudes[k] = frame[k].re;
            design(frame);
        }
        kit::sendFrame(*this, frameOut, phaseWork.floats());
    }

private:
    // Exact comparison: a NaN never matches, so such a frame is computed afresh each time.
    bool sameAsCached(std::span<const spectral::ComplexBin> frame) const noexcept {
        if (frame.size() != cachedBins)
            return false;
        for (std::size_t k = 0; k < frame.size(); ++k)
            if (!(frame[k].re == cachedMagnitudes[k]))
                return false;
        return true;
    }

    void design(std::span<spectral::ComplexBin> frame) noexcept {
        spectral::smoothBinGains(frame);
        for (std::size_t k = 0; k < frame.size(); ++k)
            smoothed[k] = frame[k].re;
        phaseWork.setBinCount(frame.size());
        spectral::minimumPhaseSpectrum(std::span(smoothed.data(), frame.size()), kLogOffset,
                                       phaseWork.floats());
    }

    static constexpr float kLogOffset = 1e-7f;

    kit::FrameBuffer input{};
    std::array<float, spectral::kMaxBins> cachedMagnitudes{};
    std::size_t cachedBins = 0;
    std::array<float, spectral::kMaxBins> smoothed{};
    // The design's work, and then the frame sent until the next computation.
    kit::FrameBuffer phaseWork{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_MinPhase", &createPart<KWZ_MinPhase>},
});

} // namespace
