// Frames reduced to their peaks: whole peak regions kept or dropped by a magnitude threshold, and
// frames rebuilt from scratch as the windowed sinusoids measured at their power peaks.
#include <algorithm>
#include <array>
#include <numeric>
#include <span>

#include "modules/frames/frame_walk.h"
#include "sdk/mp_sdk.h"
#include "spectral/frame.h"
#include "spectral/peak_synthesis.h"
#include "spectral/peaks.h"
#include "spectral/scales.h"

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
        const std::span<ComplexBin> frame = frames::takeFrame(frameIn, inputBins);
        if (frame.empty())
            return;
        spectral::pickPeaks(frame, regions);
        const auto magnitudes = std::span(regions.magnitudes).first(frame.size());
        const float largest = std::accumulate(magnitudes.begin(), magnitudes.end(), 0.0f,
                                              [](float m, float x) { return std::max(m, x); });
        const std::span<ComplexBin> out = std::span(outputBins).first(frame.size());
        spectral::keepPeakRegions(frame, regions, largest * thresholdFraction, selection, out);
        frames::sendFrame(*this, frameOut, out);
    }

private:
    static spectral::RegionSelection selectionOf(int mode) noexcept {
        if (mode == 0)
            return spectral::RegionSelection::AtOrAbove;
        if (mode == 1)
            return spectral::RegionSelection::AtOrBelow;
        return spectral::RegionSelection::None;
    }

    std::array<ComplexBin, spectral::kMaxBins> inputBins{};
    std::array<ComplexBin, spectral::kMaxBins> outputBins{};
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
        const std::span<ComplexBin> frame = frames::takeFrame(frameIn, inputBins);
        if (frame.empty())
            return;
        spectral::findSinusoidPeaks(frame, thresholdFraction * spectral::largestPower(frame),
                                    peaks);
        const std::span<ComplexBin> out = std::span(outputBins).first(frame.size());
        spectral::synthesizeMeasuredPeaks(peaks, out);
        frames::sendFrame(*this, frameOut, out);
    }

private:
    std::array<ComplexBin, spectral::kMaxBins> inputBins{};
    std::array<ComplexBin, spectral::kMaxBins> outputBins{};
    spectral::SinusoidPeaks peaks{};
    float thresholdFraction = 0.0f;
};

const bool registered =
    registerModule(gmpi::audioPart, u"KWZ_Decimator", &createPart<KWZ_Decimator>) &&
    registerModule(gmpi::audioPart, u"KWZ_ReSynth", &createPart<KWZ_ReSynth>);

} // namespace
