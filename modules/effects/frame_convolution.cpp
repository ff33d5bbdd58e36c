// Filters a stream of Hann-windowed analysis frames by an impulse response that arrives as a frame
// of per-bin gains beside each of them: inside the single frame (method 0), or over a stretch of
// the stream rebuilt from its last frames, by peak regions (method 1) or by full convolution
// (method 2).
#include <cstdint>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/frame_spacing.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/convolution/frame_convolution.h"

namespace {

using spectral::ComplexBin;

class KWZ_IRConv : public MpBase2 {
public:
    BlobInPin frameIn;      // 0 Hann-windowed signal frame
    BlobInPin responseIn;   // 1 per-bin gains of the same size
    EnumInPin methodChoice; // 2 0 within the frame, 1 peak regions, 2 stretch convolution
    BlobOutPin frameOut;    // 3

    KWZ_IRConv() {
        registerPins(frameIn, responseIn, methodChoice, frameOut);
        setBlockFunction(&KWZ_IRConv::countFrameSamples);
        setSleepMode(false);
    }

    void countFrameSamples(int sampleFrames) { spacing.count(sampleFrames); }

    void onPinsChanged() override {
        // A new method starts the stretch methods afresh, as after a change of size.
        if (methodChoice.isUpdated())
            storedLength = 0;
        if (!frameIn.isUpdated() || !responseIn.isUpdated())
            return;
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, signal);
        if (frame.empty() || responseIn.getValue().byteCount() != frameIn.getValue().byteCount())
            return;
        response.setBinCount(frame.size());
        kit::copyBins(responseIn.getValue(), response.bins());

        switch (methodChoice.getValue()) {
        case 0:
            spectral::convolveWindowed(frame, response.bins(), scratch.capacity());
            break;
        case 1:
        case 2:
            // The stretch methods transform 2N points: N = 16384 is beyond them.
            if (!spectral::SegmentConvolver::serves(frame.size()))
                return;
            convolver.setOverlap(followOverlap(static_cast<int>(2 * (frame.size() - 1))));
            if (methodChoice.getValue() == 1)
                convolver.convolvePeakRegions(frame, response.bins());
            else
                convolver.convolveSegment(frame, response.bins());
            spacing.restart();
            break;
        default:
            return;
        }
        kit::sendFrame(*this, frameOut, frame);
    }

private:
    // K from the samples since the previous frame: 2, 4 or 8, else 0; also 0 for the first frame
    // of a size or of a method. The change of size is judged before the stored length moves on.
    int followOverlap(int n) noexcept {
        const bool newSize = n != storedLength;
        storedLength = n;
        if (newSize || spacing.samples() == 0)
            return 0;
        return spacing.overlap(n);
    }

    kit::FrameBuffer signal;
    kit::FrameBuffer response;
    kit::FrameBuffer scratch;
    spectral::SegmentConvolver convolver;
    kit::FrameSpacing spacing;
    int storedLength = 0;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_IRConv", &createPart<KWZ_IRConv>},
});

} // namespace
