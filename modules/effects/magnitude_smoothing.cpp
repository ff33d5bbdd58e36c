// Magnitude frames shaped across bins and over time: KWZ_MagSmooth smooths (or peak-holds) the
// re parts across the bins, KWZ_Max2Env keeps the running maximum of every bin's magnitude.
#include <algorithm>
#include <cstddef>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/magnitude_frames.h"

namespace {

using spectral::ComplexBin;

class KWZ_MagSmooth : public MpBase2 {
public:
    BlobInPin frameIn;    // 0 magnitudes in the re parts
    FloatInPin smoothing; // 1 e, used clamped to 0..1; NaN counts as 0
    BoolInPin riseOnly;   // 2 peak hold: bins only rise
    BlobOutPin frameOut;  // 3 im parts 0

    KWZ_MagSmooth() { registerPins(frameIn, smoothing, riseOnly, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, input);
        if (frame.empty())
            return;
        spectral::smoothMagnitudes(frame, smoothing, riseOnly);
        kit::sendFrame(*this, frameOut, frame);
    }

private:
    kit::FrameBuffer input{};
};

class KWZ_Max2Env : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BoolInPin reset;     // 1 true restarts the maxima (held true: every frame restarts them)
    BlobOutPin frameOut; // 2 the maxima in the re parts

    KWZ_Max2Env() { registerPins(frameIn, reset, frameOut); }

    void onPinsChanged() override {
        // A reset pulse between two frames must still restart the maxima at the next valid frame.
        if (reset.isUpdated() && reset.getValue())
            resetPending = true;
        const std::span<const ComplexBin> frame = kit::takeFrame(frameIn, input);
        if (frame.empty())
            return;
        if (reset.getValue() || resetPending || frame.size() != maxima.binCount()) {
            maxima.setBinCount(frame.size());
            std::fill(maxima.bins().begin(), maxima.bins().end(), ComplexBin{});
            resetPending = false;
        }
        spectral::holdMaximumMagnitudes(maxima.bins(), frame);
        kit::sendFrame(*this, frameOut, maxima.bins());
    }

private:
    kit::FrameBuffer input{};
    kit::FrameBuffer maxima{}; // bin count 0 until the first frame
    bool resetPending = false;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_MagSmooth", &createPart<KWZ_MagSmooth>},
    {gmpi::audioPart, u"KWZ_Max2Env", &createPart<KWZ_Max2Env>},
});

} // namespace
