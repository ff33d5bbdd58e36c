// Editor-side converters: a level in volts, dB and level position kept equal between two groups of
// pins, and a position on a frequency scale turned into Hz and back.
//
// Both write a pin only when the new value differs from the one it holds, so a value that comes
// back unchanged along a wired loop writes nothing and the loop ends. A NaN differs from itself
// and would go round such a loop for ever; neither converter ever writes one. Finite values in
// give finite values out: silence is sent at the pack's floor of levels, and results beyond the
// float range are held to it.
#include <cmath>
#include <cstdint>

#include "modules/common/registration.h"
#include "modules/display_common/frequency_ruler.h"
#include "sdk/mp_gui.h"
#include "spectral/arithmetic/decibels.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/arithmetic/volts.h"
#include "spectral/curves/scales.h"

namespace {

// The three spellings of one level.
struct Level {
    float volts;
    float decibels;
    float position;
};

// The volts of an amplitude, held to the float range.
float voltsOf(float amplitude) noexcept {
    return spectral::saturatingProduct(spectral::kVoltsPerUnit, amplitude);
}

// A level given in volts (amplitude x 10). Negative volts count as 0 V; so does NaN: of the two
// readings of max(NaN, 0) the converter takes 0, so a NaN level is silence on every scale.
Level levelFromVolts(float v) noexcept {
    const float volts = v > 0.0f ? v : 0.0f;
    const float amplitude = spectral::kUnitsPerVolt * volts;
    return {volts, spectral::decibelsOf(amplitude), spectral::levelToPosition(amplitude)};
}

// A level given in dB, held to the float range (about 770.6 dB is the largest float). A NaN is
// silence.
Level levelFromDecibels(float d) noexcept {
    if (std::isnan(d))
        return levelFromVolts(0.0f);
    const float amplitude = spectral::amplitudeOfDecibels(d);
    return {voltsOf(amplitude), d, spectral::levelToPosition(amplitude)};
}

// A level given as a level position; a NaN is silence, position 0.
Level levelFromPosition(float p) noexcept {
    const float position = std::isnan(p) ? 0.0f : p;
    const float amplitude = spectral::positionToLevel(position);
    return {voltsOf(amplitude), spectral::decibelsOf(amplitude), position};
}

// Keeps a level equal between group A (pins 0 to 2) and group B (pins 3 to 5): a change in one
// group writes all three pins of the other, the pin of the same unit first.
class KWZ_LevelUnitConv : public SeGuiInvisibleBase {
public:
    FloatGuiPin voltsA;    // 0 volts (amplitude x 10)
    FloatGuiPin decibelsA; // 1 dB
    FloatGuiPin positionA; // 2 level position
    FloatGuiPin voltsB;    // 3 volts
    FloatGuiPin decibelsB; // 4 dB
    FloatGuiPin positionB; // 5 level position

    KWZ_LevelUnitConv() {
        registerGuiPin(voltsA, &KWZ_LevelUnitConv::onVoltsA);
        registerGuiPin(decibelsA, &KWZ_LevelUnitConv::onDecibelsA);
        registerGuiPin(positionA, &KWZ_LevelUnitConv::onPositionA);
        registerGuiPin(voltsB, &KWZ_LevelUnitConv::onVoltsB);
        registerGuiPin(decibelsB, &KWZ_LevelUnitConv::onDecibelsB);
        registerGuiPin(positionB, &KWZ_LevelUnitConv::onPositionB);
    }

private:
    void onVoltsA() { writeVoltsFirst(levelFromVolts(voltsA), voltsB, decibelsB, positionB); }
    void onDecibelsA() {
        writeDecibelsFirst(levelFromDecibels(decibelsA), voltsB, decibelsB, positionB);
    }
    void onPositionA() {
        writePositionFirst(levelFromPosition(positionA), voltsB, decibelsB, positionB);
    }
    void onVoltsB() { writeVoltsFirst(levelFromVolts(voltsB), voltsA, decibelsA, positionA); }
    void onDecibelsB() {
        writeDecibelsFirst(levelFromDecibels(decibelsB), voltsA, decibelsA, positionA);
    }
    void onPositionB() {
        writePositionFirst(levelFromPosition(positionB), voltsA, decibelsA, positionA);
    }

    static void writeVoltsFirst(const Level& l, FloatGuiPin& volts, FloatGuiPin& decibels,
                                FloatGuiPin& position) {
        volts.setValue(l.volts);
        decibels.setValue(l.decibels);
        position.setValue(l.position);
    }
    static void writeDecibelsFirst(const Level& l, FloatGuiPin& volts, FloatGuiPin& decibels,
                                   FloatGuiPin& position) {
        decibels.setValue(l.decibels);
        volts.setValue(l.volts);
        position.setValue(l.position);
    }
    static void writePositionFirst(const Level& l, FloatGuiPin& volts, FloatGuiPin& decibels,
                                   FloatGuiPin& position) {
        position.setValue(l.position);
        volts.setValue(l.volts);
        decibels.setValue(l.decibels);
    }
};

// Translates a position on a frequency scale (0 at its low end, 1 at its high end) into Hz and
// back, on the frequency position scale or a linear one. The position is what survives a change
// of the scale: a new rate, end or kind keeps scalePosition and moves scaleFrequency.
class KWZ_ScalePos2Freq : public SeGuiInvisibleBase {
public:
    FloatGuiPin scalePosition;  // 0 position on the scale; also written
    FloatGuiPin scaleRate;      // 1 sample rate, Hz
    FloatGuiPin scaleLow;       // 2 low end, Hz
    FloatGuiPin scaleHigh;      // 3 high end, Hz; below 1 means half the sample rate
    BoolGuiPin scaleLinear;     // 4 linear scale instead of the frequency position scale
    FloatGuiPin scaleFrequency; // 5 the frequency, Hz; also written

    KWZ_ScalePos2Freq() {
        registerGuiPin(scalePosition, &KWZ_ScalePos2Freq::onPosition);
        registerGuiPin(scaleRate, &KWZ_ScalePos2Freq::onRate);
        registerGuiPin(scaleLow, &KWZ_ScalePos2Freq::onLow);
        registerGuiPin(scaleHigh, &KWZ_ScalePos2Freq::onHigh);
        registerGuiPin(scaleLinear, &KWZ_ScalePos2Freq::onLinear);
        registerGuiPin(scaleFrequency, &KWZ_ScalePos2Freq::onFrequency);
    }

private:
    // The high end in force for a rate: the setting, or half the rate when it is below 1.
    float highEndAt(float rate) const noexcept {
        return highSetting < 1.0f ? 0.5f * rate : highSetting;
    }

    // A position the converter writes itself comes back here only along a wire, and is not turned
    // into a frequency again: a frequency set from outside is not rewritten by rounding.
    void onPosition() {
        if (!echoGuard)
            updateFrequency();
    }

    // A rate that is not a positive finite number is ignored like 0, and so is one that would put
    // half the rate, when that is the high end, at or below the low end: lowHz < E always holds.
    void onRate() {
        const float v = scaleRate;
        if (!(v > 0.0f) || !std::isfinite(v) || !(lowHz < highEndAt(v)))
            return;
        rateHz = v;
        updateFrequency();
    }

    // NaN fails both tests and is ignored.
    void onLow() {
        const float v = scaleLow;
        if (!(v >= 0.0f && v < highEndAt(rateHz)))
            return;
        lowHz = v;
        updateFrequency();
    }

    void onHigh() {
        const float v = scaleHigh;
        if (v < 1.0f) {
            if (!(lowHz < 0.5f * rateHz))
                return;
        } else if (!(v <= rateHz && v > lowHz)) {
            return;
        }
        highSetting = v;
        updateFrequency();
    }

    void onLinear() {
        linearFlag = scaleLinear;
        updateFrequency();
    }

    // A frequency or a position that is not a finite number writes nothing.
    void onFrequency() {
        const float f = scaleFrequency;
        if (!std::isfinite(f))
            return;
        echoGuard = true;
        scalePosition.setValue(axis().fractionAt(f));
        echoGuard = false;
    }

    void updateFrequency() {
        const float u = scalePosition;
        if (std::isfinite(u))
            scaleFrequency.setValue(axis().frequencyAt(u));
    }

    // The displays' axis, between the accepted ends.
    display::FrequencyRuler axis() const noexcept {
        return {rateHz, lowHz, highEndAt(rateHz), linearFlag,
                display::FrequencyRuler::Share::timesReciprocal};
    }

    float rateHz = 48000.0f;
    float lowHz = 0.0f;
    float highSetting = -1.0f;
    bool linearFlag = false;
    bool echoGuard = false;
};

const bool registered = kit::registerParts({
    {gmpi::guiPart, u"KWZ_LevelUnitConv", &createPart<KWZ_LevelUnitConv>},
    {gmpi::guiPart, u"KWZ_ScalePos2Freq", &createPart<KWZ_ScalePos2Freq>},
});

} // namespace
