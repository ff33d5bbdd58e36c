// Frames turned into streams in time: the last frame re-sent (or its peaks played as steady
// sinusoids) on a fixed hop grid, and a one-sample pulse at every frame's time.
#include <cstdint>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/hop_grid.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/peak_synthesis.h"

namespace {

using spectral::ComplexBin;

class KWZ_Frame2Strm : public MpBase2 {
public:
    BoolInPin enable;        // 0 re-sending on or off
    BlobInPin frameIn;       // 1 the frame to hold
    EnumInPin overlapChoice; // 2 overlap 2^(v + 1): 0, 1, 2 give 2, 4, 8
    EnumInPin resynthMode;   // 3 1 plays the held frame's peaks, other values re-send it
    AudioInPin pitchIn;      // 4 transposition in resynthesis, sample * 10 = octaves
    BlobOutPin frameOut;     // 5

    KWZ_Frame2Strm() {
        registerPins(enable, frameIn, overlapChoice, resynthMode, pitchIn, frameOut);
        setBlockFunction(&KWZ_Frame2Strm::process);
        setSleepMode(false);
        // Its re-sends of a held frame begin on the hop grid, not when a frame arrives, so the
        // output takes room for the largest frame at once rather than at its first re-send.
        frameOut.valueForWriting().reserve(static_cast<std::int64_t>(spectral::kMaxFrameBytes));
    }

    void onPinsChanged() override {
        if (enable.isUpdated())
            enabled = enable.getValue();
        // Codes outside 0..2 are ignored, so the hop stays a power of two that divides the grid.
        if (const int overlap = kit::FrameFormat::updatedOverlap(overlapChoice); overlap != 0) {
            format.overlap = overlap;
            grid.setHop(format.hop());
        }
        if (resynthMode.isUpdated()) {
            resynthesize = resynthMode.getValue() == 1;
            // Every update to 1 restarts the peaks from their measured phases.
            if (resynthesize && format.frameLength != 0)
                analyse();
        }
        const int bins = kit::takeFrameBins(frameIn, heldFrame);
        if (bins == 0)
            return;
        if (const int n = 2 * (bins - 1); n != format.frameLength) {
            format.frameLength = n;
            grid.setHop(format.hop());
        }
        if (resynthesize)
            analyse();
    }

    // Without a held frame or a known overlap there is no hop, and nothing is re-sent.
    void process(int sampleFrames) {
        for (int i = 0; i < sampleFrames; ++i)
            if (grid.step() && enabled)
                resend(blockPosition() + i);
    }

private:
    void analyse() noexcept { spectral::findSinusoidPeaks(heldFrame.bins(), 0.0f, peaks); }

    // The pitch is read at the re-send's own sample, so the frames do not depend on where the
    // host's blocks begin.
    void resend(std::int32_t position) {
        std::span<const ComplexBin> source = heldFrame.bins();
        if (resynthesize) {
            const float ratio = transposition.of(kit::voltsAt(*this, pitchIn, position));
            outputBins.setBinCount(heldFrame.binCount());
            spectral::synthesizeHeldPeaks(peaks, ratio, format.cyclesPerHopBin(),
                                          outputBins.bins());
            source = outputBins.bins();
        }
        kit::sendFrame(*this, frameOut, source, position);
    }

    kit::FrameBuffer heldFrame;
    kit::FrameBuffer outputBins;
    spectral::SinusoidPeaks peaks{};
    spectral::TranspositionRatio transposition;
    // The grid is anchored at the first sample the part processes and never restarted: a new frame
    // size or overlap changes only its spacing.
    kit::FrameFormat format;
    kit::HopGrid grid;
    bool enabled = false;
    bool resynthesize = false;
};

// The pulse is owed to a valid frame alone: a graph start or an invalid blob brings none.
class KWZ_Frame2Trig : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    AudioOutPin pulseOut; // 1 1.0 on the sample of each valid frame

    KWZ_Frame2Trig() {
        registerPins(frameIn, pulseOut);
        setBlockFunction(&KWZ_Frame2Trig::process);
    }

    void onPinsChanged() override {
        reportStreaming(pulseOut, false);
        if (!frameIn.isUpdated() || kit::validBinCount(frameIn.getValue()) == 0)
            return;
        pulsePending = true;
        reportStreaming(pulseOut, true);
    }

    void process(int sampleFrames) {
        float* out = pulseOut.getBuffer();
        std::fill(out, out + sampleFrames, 0.0f);
        if (!pulsePending)
            return;
        out[0] = 1.0f;
        pulsePending = false;
        // On a block's last sample this stop lies on the next block's first; the pulse is spent
        // either way, so that block starts at 0.
        reportStreaming(pulseOut, false, blockPosition() + 1);
    }

private:
    bool pulsePending = false;
};

const bool registered =
    kit::registerParts({{gmpi::audioPart, u"KWZ_Frame2Strm", &createPart<KWZ_Frame2Strm>},
                        {gmpi::audioPart, u"KWZ_Frame2Trig", &createPart<KWZ_Frame2Trig>}});

} // namespace
