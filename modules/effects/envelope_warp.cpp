// Moving a frame's magnitude envelope along the frequency axis: shifted and scaled by audio-rate
// controls, or warped bin by bin by factors taken from a curve over frequency.
#include <array>
#include <cmath>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/curve_pins.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/envelope_warp.h"

namespace {

// A range is usable from 1 up; an infinite one would put infinities into the factor table.
bool isUsableRange(float rangeA) noexcept {
    return rangeA >= 1.0f && std::isfinite(rangeA);
}

// The mode pin's value; any other value sends the output buffer as it stands.
enum class WarpMode : std::int32_t {
    Bypass = 0,
    ShiftScale = 1,
    WarpByReading = 2,
    WarpByMoving = 3
};

// Sends each frame unchanged (mode 0) or as a magnitude frame (im 0) whose envelope is shifted and
// scaled (mode 1), read from warped positions (mode 2) or moved to warped positions (mode 3).
class KWZ_EnvMod : public MpBase2 {
public:
    BlobInPin frameIn;       // 0
    EnumInPin mode;          // 1 0 bypass, 1 shift and scale, 2 warp by reading, 3 warp by moving
    AudioInPin scaleIn;      // 2 octaves per volt
    AudioInPin shiftIn;      // 3 Hz per volt
    StringInPin curveText;   // 4 warp curve
    EnumInPin interpolation; // 5
    FloatInPin topFrequency; // 6 Hz
    FloatInPin range;        // 7 A: the curve spans factors 1/A..A
    BlobOutPin frameOut;     // 8

    KWZ_EnvMod() {
        registerPins(frameIn, mode, scaleIn, shiftIn, curveText, interpolation, topFrequency, range,
                     frameOut);
        // Until a range arrives every factor is 1, so the warping modes start as identities.
        spectral::fillRangeTable(rangeTable, 1.0f);
    }

    void onPinsChanged() override {
        if (mode.isUpdated())
            warpMode = static_cast<WarpMode>(mode.getValue());
        if (curveText.isUpdated() && kit::parseCurvePin(curveText, 0.0f, 1.0f, 0.0f, 1.0f, curve))
            factorsValid = false;
        if (range.isUpdated() && isUsableRange(range)) {
            spectral::fillRangeTable(rangeTable, range);
            factorsValid = false;
        }
        if (kit::takeInterpolation(interpolation, curveMode) || topFrequency.isUpdated())
            factorsValid = false;

        const int bins = kit::takeFrameBins(frameIn, frame);
        if (bins == 0)
            return;
        if (bins != binCount) {
            binCount = bins;
            factorsValid = false;
        }
        const float volts = kit::voltsAt(*this, scaleIn);
        if (volts != scaleVolts) {
            scaleVolts = volts;
            scale = spectral::floatExp2(-volts);
        }
        shiftHz = kit::voltsAt(*this, shiftIn);
        if (!factorsValid && curve.count != 0) {
            rebuildFactors();
            factorsValid = true;
        }
        const auto binSpan = static_cast<std::size_t>(bins);
        if (warpMode == WarpMode::Bypass) {
            kit::sendFrame(*this, frameOut, frame.bins());
            return;
        }
        output.setBinCount(binSpan);
        if (warpMode == WarpMode::ShiftScale || warpMode == WarpMode::WarpByReading ||
            warpMode == WarpMode::WarpByMoving)
            warp(binSpan);
        kit::sendFrame(*this, frameOut, output.bins());
    }

private:
    void rebuildFactors() {
        const std::span<float> factors(warpFactors.data(), static_cast<std::size_t>(binCount));
        spectral::fillFrequencySweep(curve, curveMode,
                                     spectral::curveAxisTop(topFrequency, querySampleRate()),
                                     spectral::FrequencyAxis::Logarithmic, factors);
        spectral::curveValuesToWarpFactors(factors, rangeTable);
    }

    void warp(std::size_t bins) {
        const std::span<float> in(magnitudes.data(), bins);
        const std::span<float> out(warped.data(), bins);
        const std::span<const float> factors(warpFactors.data(), bins);
        spectral::binMagnitudes(frame.bins(), in);
        if (warpMode == WarpMode::ShiftScale) {
            const float shiftBins =
                static_cast<float>(2 * (binCount - 1)) * shiftHz / querySampleRate();
            spectral::shiftScaleEnvelope(in, shiftBins, scale, out);
        } else if (warpMode == WarpMode::WarpByReading) {
            spectral::warpByReading(in, factors, out);
        } else {
            moveEnvelope(in, factors, out);
        }
        const std::span<spectral::ComplexBin> outputBins = output.bins();
        for (std::size_t k = 0; k < bins; ++k)
            outputBins[k].re = out[k];
    }

    // Warps by moving. Ramps over the same bins add up, so magnitudes near the float range can sum
    // past it: the envelope is then moved again at 2^-68 of its size, where no sum of a frame's
    // ramps can, and scaled back, held to the float range.
    static void moveEnvelope(std::span<float> in, std::span<const float> factors,
                             std::span<float> out) noexcept {
        spectral::writeHeld(in, out, [&] { spectral::warpByMoving(in, factors, out); });
    }

    WarpMode warpMode = WarpMode::Bypass;
    spectral::CurvePoints curve;
    spectral::CurveInterpolation curveMode = spectral::CurveInterpolation::Linear;
    float scaleVolts = 0.0f;
    float scale = 1.0f;
    float shiftHz = 0.0f;
    bool factorsValid = false;
    int binCount = 0;
    std::array<float, 4096> rangeTable{};
    std::array<float, spectral::kMaxBins> warpFactors{};
    std::array<float, spectral::kMaxBins> magnitudes{};
    std::array<float, spectral::kMaxBins> warped{};
    kit::FrameBuffer output{}; // im parts stay 0
    kit::FrameBuffer frame{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_EnvMod", &createPart<KWZ_EnvMod>},
});

} // namespace
