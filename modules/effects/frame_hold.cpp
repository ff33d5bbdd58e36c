// Freezes a frame stream on a gate: the captured frame, or its peaks resynthesised with running
// phases and an audio-rate transposition, answers every later frame until the gate opens.
#include <algorithm>
#include <array>
#include <span>

#include "modules/frames/frame_walk.h"
#include "sdk/mp_sdk.h"
#include "spectral/frame.h"
#include "spectral/peak_synthesis.h"
#include "spectral/scales.h"

namespace {

using spectral::ComplexBin;

// The count only needs to pass the longest frame to measure no overlap; holding it here keeps a
// stream without frames from overflowing it.
constexpr int kMaxCountedSamples = 1 << 24;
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

    void process(int sampleFrames) {
        samplesSinceFrame = std::min(samplesSinceFrame + sampleFrames, kMaxCountedSamples);
    }

    void onPinsChanged() override {
        if (holdMode.isUpdated()) {
            countdown = kDisarmed;
            resynthesize = holdMode.getValue() == 1;
        }
        if (delayFrames.isUpdated())
            delay = std::max(delayFrames.getValue(), 0);
        if (gateIn.isUpdated())
            followGate(gateIn.getValue());
        const int bins = frames::validBinCount(frameIn.getValue());
        if (!frameIn.isUpdated() || bins == 0)
            return;
        if (bins != lastBinCount) {
            lastBinCount = bins;
            countdown = kDisarmed;
            overlap = 0;
            frames::sendFrame(*this, frameOut, frameIn.getValue());
        } else {
            followOverlap(bins);
            if (countdown == 0 && holding)
                sendHeld(bins);
            else
                passOrCapture(bins);
        }
        samplesSinceFrame = 0;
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
        const int q = spectral::measureOverlap(2 * (bins - 1), samplesSinceFrame);
        if (spectral::isValidOverlap(q))
            overlap = q;
    }

    void passOrCapture(int bins) {
        if (countdown == 0) {
            const auto frame = std::span(inputBins).first(static_cast<std::size_t>(bins));
            frames::copyBins(frameIn.getValue(), frame);
            if (resynthesize)
                spectral::findSinusoidPeaks(frame, 0.0f, peaks);
            else
                std::copy(frame.begin(), frame.end(), heldFrame.begin());
            holding = true;
            freshCapture = true;
        }
        frames::sendFrame(*this, frameOut, frameIn.getValue());
    }

    void sendHeld(int bins) {
        const auto size = static_cast<std::size_t>(bins);
        if (!resynthesize) {
            frames::sendFrame(*this, frameOut, std::span(heldFrame).first(size));
            return;
        }
        const float ratio = transposition.of(10.0f * audioSampleAt(pitchIn));
        // Without any measured overlap the phases stand still rather than divide by nothing.
        const float cyclesPerHopBin = overlap != 0 ? 1.0f / static_cast<float>(overlap) : 0.0f;
        // The captured phases belong to the captured frame, one hop before this one.
        if (freshCapture)
            spectral::advanceHeldPhases(peaks, ratio, cyclesPerHopBin);
        freshCapture = false;
        const auto out = std::span(outputBins).first(size);
        spectral::synthesizeHeldPeaks(peaks, ratio, cyclesPerHopBin, out);
        frames::sendFrame(*this, frameOut, out);
    }

    std::array<ComplexBin, spectral::kMaxBins> inputBins{};
    std::array<ComplexBin, spectral::kMaxBins> heldFrame{};
    std::array<ComplexBin, spectral::kMaxBins> outputBins{};
    spectral::SinusoidPeaks peaks{};
    spectral::TranspositionRatio transposition;
    int lastBinCount = 0;
    int samplesSinceFrame = 0;
    int overlap = 0;
    int delay = 0;
    int countdown = kDisarmed;
    bool resynthesize = false;
    bool holding = false;
    bool freshCapture = false;
};

const bool registered = registerModule(gmpi::audioPart, u"KWZ_Hold", &createPart<KWZ_Hold>);

} // namespace
