// Freezes a frame stream on a gate: the captured frame, or its peaks resynthesised with running
// phases and an audio-rate transposition, answers every later frame until the gate opens.
#include <algorithm>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/frame_spacing.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/peak_synthesis.h"

namespace {

using spectral::ComplexBin;

constexpr int kDisarmed = -1;

class KWZ_Hold : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    EnumInPin holdMode;   // 1 1 resynthesises the captured peaks, other values hold the frame
    BoolInPin gateIn;     // 2 on captures and holds, off passes through
    AudioInPin pitchIn;   // 3 transposition of the peaks, sample * 10 = octaves
    IntInPin delayFrames; // 4 frames let through after the gate opens, before the capture
    BlobOutPin frameOut;  // 5

    KWZ_Hold() {
        registerPins(frameIn, holdMode, gateIn, pitchIn, delayFrames, frameOut);
        setBlockFunction(&KWZ_Hold::process);
        setSleepMode(false);
    }

    void process(int sampleFrames) { spacing.count(sampleFrames); }

    void onPinsChanged() override {
        if (holdMode.isUpdated()) {
            countdown = kDisarmed;
            resynthesize = holdMode.getValue() == 1;
        }
        if (delayFrames.isUpdated())
            delay = std::max(delayFrames.getValue(), 0);
        if (gateIn.isUpdated())
            followGate(gateIn.getValue());
        const int bins = kit::validBinCount(frameIn.getValue());
        if (!frameIn.isUpdated() || bins == 0)
            return;
        if (bins != lastBinCount) {
            lastBinCount = bins;
            countdown = kDisarmed;
            overlap = 0;
            kit::sendFrame(*this, frameOut, frameIn.getValue());
        } else {
            followOverlap(bins);
            if (countdown == 0 && holding)
                sendHeld();
            else
                passOrCapture(bins);
        }
        spacing.restart();
        if (countdown > 0)
            --countdown;
    }

private:
    // Only a gate-on while disarmed arms the module, always for a fresh capture.
    void followGate(bool on) noexcept {
        if (on && countdown == kDisarmed) {
            holding = false;
            countdown = delay;
        } else if (!on && countdown >= 0) {
            countdown = kDisarmed;
        }
    }

    // An irregular gap measures no overlap; the last one measured in this stream stays in use.
    void followOverlap(int bins) noexcept {
        if (const int q = spacing.overlap(2 * (bins - 1)); q != 0)
            overlap = q;
    }

    void passOrCapture(int bins) {
        if (countdown == 0) {
            heldFrame.setBinCount(static_cast<std::size_t>(bins));
            kit::copyBins(frameIn.getValue(), heldFrame.bins());
            if (resynthesize)
                spectral::findSinusoidPeaks(heldFrame.bins(), 0.0f, peaks);
            holding = true;
            freshCapture = true;
        }
        kit::sendFrame(*this, frameOut, frameIn.getValue());
    }

    void sendHeld() {
        if (!resynthesize) {
            kit::sendFrame(*this, frameOut, heldFrame.bins());
            return;
        }
        const float ratio = transposition.of(kit::voltsAt(*this, pitchIn));
        // Without any measured overlap the phases stand still rather than divide by nothing.
        const float cyclesPerHopBin = overlap != 0 ? 1.0f / static_cast<float>(overlap) : 0.0f;
        // The captured phases belong to the captured frame, one hop before this one.
        if (freshCapture)
            spectral::advanceHeldPhases(peaks, ratio, cyclesPerHopBin);
        freshCapture = false;
        outputBins.setBinCount(heldFrame.binCount());
        spectral::synthesizeHeldPeaks(peaks, ratio, cyclesPerHopBin, outputBins.bins());
        kit::sendFrame(*this, frameOut, outputBins.bins());
    }

    // The captured frame: its bins in whole-frame holding, the source of the peaks otherwise.
    kit::FrameBuffer heldFrame;
    kit::FrameBuffer outputBins;
    spectral::SinusoidPeaks peaks{};
    spectral::TranspositionRatio transposition;
    int lastBinCount = 0;
    kit::FrameSpacing spacing;
    int overlap = 0;
    int delay = 0;
    int countdown = kDisarmed;
    bool resynthesize = false;
    bool holding = false;
    bool freshCapture = false;
};

const bool registered = kit::registerParts({{gmpi::audioPart, u"KWZ_Hold", &createPart<KWZ_Hold>}});

} // namespace
