// Frames reduced to their peaks: whole peak regions kept or dropped by a magnitude threshold, and
// frames rebuilt from scratch as the windowed sinusoids measured at their power peaks.
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/level_curves.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/peak_synthesis.h"
#include "spectral/peaks/peaks.h"

namespace {

using spectral::ComplexBin;

// The threshold compares magnitudes with the frame's largest magnitude.
class KWZ_Decimator : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    FloatInPin thresholdIn; // 1 percent of the largest magnitude
    EnumInPin selectMode;   // 2 0 keeps peaks at or above, 1 at or below, others nothing
    BlobOutPin frameOut;    // 3 the selected regions, zero elsewhere

    KWZ_Decimator() { registerPins(frameIn, thresholdIn, selectMode, frameOut); }

    void onPinsChanged() override {
        if (thresholdIn.isUpdated())
            thresholdFraction = spectral::percentFraction(thresholdIn);
        if (selectMode.isUpdated())
            selection = selectionOf(selectMode);
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, inputBins);
        if (frame.empty())
            return;
        spectral::pickPeaks(frame, regions);
        const float largest = spectral::peakMagnitude(frame);
        outputBins.setBinCount(frame.size());
        spectral::keepPeakRegions(frame, regions, largest * thresholdFraction, selection,
                                  outputBins.bins());
        kit::sendFrame(*this, frameOut, outputBins.bins());
    }

private:
    static spectral::RegionSelection selectionOf(int mode) noexcept {
        if (mode == 0)
            return spectral::RegionSelection::AtOrAbove;
        if (mode == 1)
            return spectral::RegionSelection::AtOrBelow;
        return spectral::RegionSelection::None;
    }

    kit::FrameBuffer inputBins;
    kit::FrameBuffer outputBins;
    spectral::PeakRegions regions{};
    spectral::RegionSelection selection = spectral::RegionSelection::AtOrAbove;
    // The pin's own value at creation: the host delivers it at the start in any case.
    float thresholdFraction = 0.0f;
};

// The threshold compares powers with the frame's largest power: 1 % reaches 20 dB down.
class KWZ_ReSynth : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    FloatInPin thresholdIn; // 1 percent of the largest bin power
    BlobOutPin frameOut;    // 2 the resynthesised frame

    KWZ_ReSynth() { registerPins(frameIn, thresholdIn, frameOut); }

    void onPinsChanged() override {
        if (thresholdIn.isUpdated())
            thresholdFraction = spectral::percentFraction(thresholdIn);
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, inputBins);
        if (frame.empty())
            return;
        outputBins.setBinCount(frame.size());
        // Powers and kernel sums of a frame near the float range overflow: it is measured and
        // rebuilt again at 2^-68 of its size, where none can, and scaled back.
        spectral::writeHeld(spectral::partsOf(frame), outputBins.floats(),
                            [&] { resynthesize(frame); });
        kit::sendFrame(*this, frameOut, outputBins.bins());
    }

private:
    void resynthesize(std::span<const ComplexBin> frame) noexcept {
        spectral::findSinusoidPeaks(frame, thresholdFraction * spectral::largestPower(frame),
                                    peaks);
        spectral::synthesizeMeasuredPeaks(peaks, outputBins.bins());
    }

    kit::FrameBuffer inputBins;
    kit::FrameBuffer outputBins;
    spectral::SinusoidPeaks peaks{};
    float thresholdFraction = 0.0f;
};

const bool registered =
    kit::registerParts({{gmpi::audioPart, u"KWZ_Decimator", &createPart<KWZ_Decimator>},
                        {gmpi::audioPart, u"KWZ_ReSynth", &createPart<KWZ_ReSynth>}});

} // namespace
