// A generator of identical spectral frames drawn from a magnitude curve and a phase curve over
// frequency, sent on a hop grid while it runs.
#include <algorithm>
#include <array>
#include <span>

#include "modules/common/curve_pins.h"
#include "modules/common/frame_generator.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/curve_spectrum.h"

namespace {

// Sends one frame per hop while running; the frame is rebuilt from its curves only after a change.
class KWZ_SpecGen : public kit::FrameGenerator {
public:
    EnumInPin run;             // 0 1 runs, any other value stops
    StringInPin magnitudeText; // 1
    EnumInPin magnitudeMode;   // 2 0..2 interpolated, 3 lines at the points only
    StringInPin phaseText;     // 3
    EnumInPin phaseMode;       // 4
    BoolInPin linearAmplitude; // 5
    BoolInPin linearAxis;      // 6
    FloatInPin topFrequency;   // 7 Hz
    FloatInPin gain;           // 8 dB, or a factor x 0.1 with linear amplitude
    EnumInPin sizeCode;        // 9 N = 2^(v + 8)
    EnumInPin overlapCode;     // 10 2^(v + 1) frames per N
    BlobOutPin frameOut;       // 11

    KWZ_SpecGen() {
        registerPins(run, magnitudeText, magnitudeMode, phaseText, phaseMode, linearAmplitude,
                     linearAxis, topFrequency, gain, sizeCode, overlapCode, frameOut);
    }

    // Only marks the magnitude and phase tables stale; the tables are rebuilt later, in emitFrame,
    // so several pin changes in one group cost a single rebuild.
    void onPinsChanged() override {
        takeRun(run);
        const kit::FormatUpdate codes = format.take(sizeCode, overlapCode);
        // Size and overlap choices outside their codes are ignored, so N stays within the tables.
        if (codes.sizeChanged) {
            magnitudesCurrent = false;
            phasesCurrent = false;
        }
        // A top-frequency or gain change also reparses the text, and the tables go stale only when
        // that parse returns true.
        if ((magnitudeText.isUpdated() || topFrequency.isUpdated() || gain.isUpdated()) &&
            kit::parseCurvePin(magnitudeText, 0.0f, 1.0f, 0.0f, 1.0f, magnitudeCurve))
            magnitudesCurrent = false;
        if ((phaseText.isUpdated() || topFrequency.isUpdated()) &&
            kit::parseCurvePin(phaseText, 0.0f, 1.0f, 0.0f, 1.0f, phaseCurve))
            phasesCurrent = false;
        // Kept as the raw int, without limiting, so the points-only value reaches
        // rebuildMagnitudes; any update marks the magnitudes stale, even an unchanged value.
        if (magnitudeMode.isUpdated()) {
            magnitudeInterpolation = magnitudeMode;
            magnitudesCurrent = false;
        }
        // Phases go stale only when takeInterpolation reports a changed mode.
        if (kit::takeInterpolation(phaseMode, phaseInterpolation))
            phasesCurrent = false;
        // Either flag changes how both tables are drawn, so both are rebuilt.
        if (linearAmplitude.isUpdated() || linearAxis.isUpdated()) {
            magnitudesCurrent = false;
            phasesCurrent = false;
        }
        // Any size or overlap change restarts the hop grid at the new hop.
        if (codes.anyChanged())
            grid.restart(format.hop());
    }

private:
    // Called by the generator at each hop position; when nothing is stale, the frame built last
    // time is sent again unchanged.
    void emitFrame(std::int32_t position) override {
        const std::size_t bins = format.binCount();
        if (!magnitudesCurrent || !phasesCurrent) {
            const float axisTop = spectral::curveAxisTop(topFrequency, querySampleRate());
            const auto axis =
                linearAxis ? spectral::FrequencyAxis::Linear : spectral::FrequencyAxis::Logarithmic;
            if (!magnitudesCurrent)
                rebuildMagnitudes(axisTop, axis, bins);
            if (!phasesCurrent)
                rebuildPhases(axisTop, axis, bins);
            // Both flags are set here, after the rebuilds, so the next hop reuses the tables and
            // the combined frame.
            magnitudesCurrent = true;
            phasesCurrent = true;
            // Sets the frame's length before combining, so frame.bins() spans exactly the rebuilt
            // bins.
            frame.setBinCount(bins);
            spectral::combineSpectrum(std::span(magnitudes.data(), bins), phasors.bins(),
                                      frame.bins());
        }
        kit::sendFrame(*this, frameOut, frame.bins(), position);
    }

    // Three cases: points-only mode draws lines at the curve's points; an empty curve gives
    // all-zero magnitudes; otherwise the curve is swept across the bins and then turned into
    // magnitudes with gain d.
    void rebuildMagnitudes(float axisTop, spectral::FrequencyAxis axis, std::size_t bins) {
        const std::span<float> table(magnitudes.data(), bins);
        const float d = spectral::curveGeneratorGain(gain, linearAmplitude);
        if (magnitudeInterpolation == static_cast<std::int32_t>(kPointsOnly)) {
            spectral::fillPointMagnitudes(magnitudeCurve, axisTop, axis, d, linearAmplitude, table);
        } else if (magnitudeCurve.count == 0) {
            std::fill(table.begin(), table.end(), 0.0f);
        } else {
            spectral::fillFrequencySweep(
                magnitudeCurve, static_cast<spectral::CurveInterpolation>(magnitudeInterpolation),
                axisTop, axis, table);
            spectral::curveValuesToMagnitudes(table, d, linearAmplitude);
        }
    }

    void rebuildPhases(float axisTop, spectral::FrequencyAxis axis, std::size_t bins) {
        phasors.setBinCount(bins);
        const std::span<spectral::ComplexBin> table = phasors.bins();
        // With no phase points, every bin gets the unit phasor 1 + 0i, which is zero phase, and no
        // sweep is done.
        if (phaseCurve.count == 0) {
            std::fill(table.begin(), table.end(), spectral::ComplexBin{1.0f, 0.0f});
            return;
        }
        const std::span<float> values(phaseValues.data(), bins);
        spectral::fillFrequencySweep(phaseCurve, phaseInterpolation, axisTop, axis, values);
        spectral::curveValuesToPhasors(values, table);
    }

    static constexpr auto kPointsOnly = spectral::CurveInterpolation::PointsOnly;

    // Both flags start false, so the first emitFrame builds both tables.
    bool magnitudesCurrent = false;
    bool phasesCurrent = false;
    spectral::CurvePoints magnitudeCurve;
    spectral::CurvePoints phaseCurve;
    std::int32_t magnitudeInterpolation = 0;
    spectral::CurveInterpolation phaseInterpolation = spectral::CurveInterpolation::Linear;
    std::array<float, spectral::kMaxBins> magnitudes{};
    std::array<float, spectral::kMaxBins> phaseValues{};
    kit::FrameBuffer phasors{};
};

// Registration runs during static initialisation, and the flag holds its result.
const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_SpecGen", &createPart<KWZ_SpecGen>},
});

} // namespace
