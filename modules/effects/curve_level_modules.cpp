// Level curves applied to frames: per-bin compression gains against a threshold curve over
// frequency, and a transfer curve that sets each frame's peak level.
#include <array>
#include <span>

#include "modules/common/curve_pins.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/level_curves.h"
#include "spectral/curves/scales.h"

namespace {

using kit::FrameBuffer;

// Ratio 1 - amount for an amount within 0..1; below it nothing is compressed, above it everything
// is held at its threshold, and a NaN amount compresses nothing.
float compressionRatio(float amount) noexcept {
    return 1.0f - spectral::clampUnit(amount);
}

// Turns every frame into per-bin gains (im 0) that compress the bins above a threshold curve over
// frequency, smoothed across neighbouring bins.
class KWZ_CompCrv : public MpBase2 {
public:
    BlobInPin frameIn;       // 0
    StringInPin curveText;   // 1 threshold curve
    EnumInPin interpolation; // 2
    FloatInPin topFrequency; // 3 Hz
    FloatInPin amount;       // 4 0..1
    BlobOutPin gainsOut;     // 5

    KWZ_CompCrv() {
        registerPins(frameIn, curveText, interpolation, topFrequency, amount, gainsOut);
    }

    void onPinsChanged() override {
        if (curveText.isUpdated() && kit::parseCurvePin(curveText, 0.0f, 1.0f, 0.0f, 1.0f, curve))
            rebuildPending = true;
        if (kit::takeInterpolation(interpolation, mode))
            rebuildPending = true;
        if (topFrequency.isUpdated() && topFrequency.getValue() != topHz) {
            topHz = topFrequency;
            rebuildPending = true;
        }
        if (amount.isUpdated())
            ratio = compressionRatio(amount);

        const int bins = kit::takeFrameBins(frameIn, frame);
        if (bins == 0)
            return;
        const std::size_t binCount = frame.binCount();
        const int n = 2 * (bins - 1);
        if (rebuildPending || n != frameLength) {
            frameLength = n;
            rebuildPending = false;
            if (curve.count != 0)
                rebuildThresholds(binCount);
        }
        const std::span<spectral::ComplexBin> frameBins = frame.bins();
        const std::span<float> gainSpan(gains.data(), binCount);
        spectral::compressionGains(frameBins, std::span<const float>(thresholds.data(), binCount),
                                   ratio, gainSpan);
        for (std::size_t k = 0; k < binCount; ++k)
            frameBins[k] = {gainSpan[k], 0.0f};
        kit::sendFrame(*this, gainsOut, frameBins);
    }

private:
    void rebuildThresholds(std::size_t binCount) {
        const std::span<float> table(thresholds.data(), binCount);
        spectral::fillFrequencySweep(curve, mode, spectral::curveAxisTop(topHz, querySampleRate()),
                                     spectral::FrequencyAxis::Logarithmic, table);
        for (float& h : table)
            h = spectral::clampUnit(h);
    }

    spectral::CurvePoints curve;
    spectral::CurveInterpolation mode = spectral::CurveInterpolation::Linear;
    float topHz = -1.0f;
    float ratio = 0.5f;
    int frameLength = 0;
    bool rebuildPending = false;
    std::array<float, spectral::kMaxBins> thresholds{};
    std::array<float, spectral::kMaxBins> gains{};
    FrameBuffer frame{};
};

// Scales each frame so that its peak follows a transfer curve, on level positions or linear
// amplitudes; the spectrum keeps its shape and phases.
class KWZ_LevComp : public MpBase2 {
public:
    BlobInPin frameIn;       // 0
    StringInPin curveText;   // 1 transfer curve
    EnumInPin interpolation; // 2
    EnumInPin scale;         // 3 1 level positions, else linear
    BlobOutPin frameOut;     // 4

    KWZ_LevComp() { registerPins(frameIn, curveText, interpolation, scale, frameOut); }

    void onPinsChanged() override {
        if (curveText.isUpdated() &&
            kit::parseCurvePin(curveText, 0.0f, kLastEntry, 0.0f, 1.0f, curve))
            tableCurrent = false;
        if (kit::takeInterpolation(interpolation, mode))
            tableCurrent = false;
        kit::takeLevelScale(scale, levelScale);

        const int bins = kit::takeFrameBins(frameIn, frame);
        if (bins == 0)
            return;
        if (!tableCurrent && curve.count != 0) {
            spectral::fillSegmentSweep(curve, mode, table);
            tableCurrent = true;
        }
        const std::span<spectral::ComplexBin> frameBins = frame.bins();
        const float m = spectral::peakMagnitude(frameBins);
        spectral::scaleFrame(frameBins, spectral::transferFactor(outputPeak(m), m));
        kit::sendFrame(*this, frameOut, frameBins);
    }

private:
    static constexpr float kLastEntry = 2047.0f;

    float outputPeak(float m) const noexcept {
        if (!levelScale)
            return spectral::readTableAt(table, m);
        return spectral::positionToLevel(
            spectral::readTableAt(table, spectral::levelToPosition(m)));
    }

    std::array<float, 2048> table{};
    spectral::CurvePoints curve;
    spectral::CurveInterpolation mode = spectral::CurveInterpolation::Linear;
    bool levelScale = false;
    bool tableCurrent = false;
    FrameBuffer frame{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_CompCrv", &createPart<KWZ_CompCrv>},
    {gmpi::audioPart, u"KWZ_LevComp", &createPart<KWZ_LevComp>},
});

} // namespace
