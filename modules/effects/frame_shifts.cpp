// Shifts of a frame as a whole: its time signal moved circularly by a real number of samples,
// every frequency moved by the same number of hertz, and every bin's phase rotated by one angle.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/frame_spacing.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/framing/overlap_follower.h"
#include "spectral/peaks/frequency_shift.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/time_shift.h"

namespace {

using spectral::ComplexBin;

class KWZ_ShFrm : public MpBase2 {
public:
    BlobInPin frameIn;       // 0
    FloatInPin shiftSamples; // 1 positive delays, negative advances
    BlobOutPin frameOut;     // 2

    KWZ_ShFrm() { registerPins(frameIn, shiftSamples, frameOut); }

    // A new shift alone sends nothing; the next frame uses it.
    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        spectral::timeShiftSpectrum(frame, shiftSamples);
        // A fractional shift turns the Nyquist bin, which a real signal's frame holds as a real
        // value, by a fraction of a half turn.
        frame.back().im = 0.0f;
        kit::sendFrame(*this, frameOut, frame);
    }

private:
    kit::FrameBuffer buffer;
};

// The shift is read from an audio-rate control at each frame's own time; a running phase turns
// each frame so that shifted partials run on from frame to frame at the measured overlap.
class KWZ_FreqShift : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    EnumInPin shiftMode; // 1 0 whole bins, other exact
    AudioInPin shiftIn;  // 2 sample * 10 = shift in Hz
    BlobOutPin frameOut; // 3

    KWZ_FreqShift() {
        registerPins(frameIn, shiftMode, shiftIn, frameOut);
        setBlockFunction(&KWZ_FreqShift::countSamples);
        setSleepMode(false);
    }

    void countSamples(int sampleFrames) { spacing.count(sampleFrames); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, input);
        if (frame.empty())
            return;
        const int bins = static_cast<int>(frame.size());
        followOverlap(bins);
        const float s = shiftBins(2 * (bins - 1));
        const ComplexBin rotation = spectral::phasorFromCycles(phaseCycles);
        const std::span<ComplexBin> out = std::span(work).first(frame.size());
        float step = s;
        if (shiftMode.getValue() == 0) {
            // Bounded in float before it becomes an integer: any shift of a whole frame or more
            // empties it.
            const float bound = static_cast<float>(bins);
            step = std::trunc(std::clamp(s, -bound, bound));
            spectral::shiftWholeBins(frame, out, static_cast<int>(step), rotation);
        } else {
            spectral::shiftExactly(frame, work, s, rotation);
        }
        const int overlap = overlapFollower.overlap();
        phaseCycles = overlap > 0
                          ? spectral::wrapCycles(phaseCycles + step / static_cast<float>(overlap))
                          : step;
        kit::sendFrame(*this, frameOut, out);
        spacing.restart();
    }

private:
    // Until the overlap is known the phase holds the bare shift of the last frame, which becomes a
    // step per frame once it is measured.
    void followOverlap(int bins) noexcept {
        switch (overlapFollower.follow(bins, spacing.samples())) {
        case spectral::PhaseChange::reset:
            phaseCycles = 0.0f;
            break;
        case spectral::PhaseChange::divideByOverlap:
            phaseCycles =
                spectral::wrapCycles(phaseCycles / static_cast<float>(overlapFollower.overlap()));
            break;
        case spectral::PhaseChange::keep:
            break;
        }
    }

    // The shift in bins at the frame's own sample. A NaN or infinite control, or a sample rate
    // that gives no finite shift, counts as no shift, so nothing non-finite reaches the phase.
    float shiftBins(int n) const noexcept {
        const float s = kit::voltsAt(*this, shiftIn) * static_cast<float>(n) / querySampleRate();
        return std::isfinite(s) ? s : 0.0f;
    }

    kit::FrameBuffer input;
    std::array<ComplexBin, spectral::kMaxFrameLength> work{};
    spectral::OverlapFollower overlapFollower;
    float phaseCycles = 0.0f;
    kit::FrameSpacing spacing;
};

// DC and Nyquist are rotated like every other bin, so they take an imaginary part unless the
// angle is a multiple of a half turn.
class KWZ_PhaseShift : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    AudioInPin phaseIn;  // 1 sample * 10 = degrees
    BlobOutPin frameOut; // 2

    KWZ_PhaseShift() { registerPins(frameIn, phaseIn, frameOut); }

    void onPinsChanged() override {
        // Whole turns are removed; a NaN or infinite control gives no rotation.
        const float turn = spectral::wrapCycles(kit::phaseCyclesAt(*this, phaseIn));
        kit::processFrame(*this, frameIn, frameOut, [turn](MpBlob& frame) {
            if (turn == 0.0f)
                return;
            const ComplexBin rotation = spectral::phasorFromCycles(turn);
            kit::mapBins(
                frame, [rotation](ComplexBin z) { return spectral::complexProduct(z, rotation); });
        });
    }
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_ShFrm", &createPart<KWZ_ShFrm>},
    {gmpi::audioPart, u"KWZ_FreqShift", &createPart<KWZ_FreqShift>},
    {gmpi::audioPart, u"KWZ_PhaseShift", &createPart<KWZ_PhaseShift>},
});

} // namespace
