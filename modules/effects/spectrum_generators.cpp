// Generators of frame streams on their own hop grids: harmonic partials over a pitch, white noise,
// and a list of peaks written as curve text.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/frame_generator.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/scales.h"
#include "spectral/curves/spectrum_generators.h"
#include "spectral/framing/framing_windows.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace {

using spectral::ComplexBin;

class KWZ_HarmSpecGen : public kit::FrameGenerator {
public:
    EnumInPin runIn;        // 0 1 generates, other values send nothing
    AudioInPin pitchIn;     // 1 the fundamental
    EnumInPin pitchUnit;    // 2 0 hertz (10 x sample), others volts per octave (5 V = 440 Hz)
    FloatInPin amplitudeIn; // 3 first partial's amplitude in volts
    EnumInPin spacingMode;  // 4 0 arithmetic, others geometric
    FloatInPin spacingIn;   // 5 fundamentals between partials, or the factor between them
    BoolInPin rollOffIn;    // 6 amplitudes fall with the partial's rank
    EnumInPin sizeCode;     // 7 N = 2^(v + 8)
    EnumInPin overlapCode;  // 8 2^(v + 1) frames per N
    BlobOutPin frameOut;    // 9

    KWZ_HarmSpecGen() {
        registerPins(runIn, pitchIn, pitchUnit, amplitudeIn, spacingMode, spacingIn, rollOffIn,
                     sizeCode, overlapCode, frameOut);
    }

    void onPinsChanged() override {
        takeRun(runIn);
        if (pitchUnit.isUpdated())
            hzUnit = pitchUnit.getValue() == 0;
        if (amplitudeIn.isUpdated())
            series.amplitude = amplitudeIn.getValue() * 0.1f;
        // Every mode but arithmetic is geometric, always under its own test of the factor.
        if (spacingMode.isUpdated())
            series.geometric = spacingMode.getValue() != 0;
        if (spacingIn.isUpdated())
            series.spacing = spacingIn.getValue();
        if (rollOffIn.isUpdated())
            series.rollOff = rollOffIn.getValue();
        const kit::FormatUpdate codes = format.take(sizeCode, overlapCode);
        if (codes.anyTaken()) {
            grid.restart(format.hop());
            phases.fill(0.0f);
        }
        if (codes.sizeTaken || pitchUnit.isUpdated())
            updateFundamental();
    }

private:
    void updateFundamental() {
        const float hz = hzUnit ? lastPitch : 440.0f * spectral::floatExp2(lastPitch - 5.0f);
        series.fundamentalBins = static_cast<float>(format.frameLength) * hz / querySampleRate();
    }

    void emitFrame(std::int32_t position) override {
        const float x = kit::voltsAt(*this, pitchIn, position);
        if (x != lastPitch) {
            lastPitch = x;
            updateFundamental();
        }
        frame.setBinCount(format.binCount());
        spectral::synthesizeHarmonics(series, format.cyclesPerHopBin(), phases, frame.bins());
        kit::sendFrame(*this, frameOut, frame.bins(), position);
    }

    spectral::HarmonicSeries series{0.0f, 0.5f, 1.0f, false, false};
    float lastPitch = 50.0f;
    bool hzUnit = true;
    std::array<float, spectral::kMaxPartials> phases{};
};

class KWZ_RndGen : public kit::FrameGenerator {
public:
    EnumInPin runIn;       // 0 1 generates, other values send nothing
    IntInPin seedIn;       // 1 new generator state (its 32 bits)
    EnumInPin sizeCode;    // 2 N = 2^(v + 8)
    EnumInPin overlapCode; // 3 2^(v + 1) frames per N
    FloatInPin levelIn;    // 4 volts, or dB with bit 0 of the flags
    EnumInPin levelFlags;  // 5 bit 0 level in dB, bit 1 scale the level with N
    BlobOutPin frameOut;   // 6

    KWZ_RndGen() {
        registerPins(runIn, seedIn, sizeCode, overlapCode, levelIn, levelFlags, frameOut);
    }

    void onPinsChanged() override {
        takeRun(runIn);
        if (seedIn.isUpdated())
            noiseState = static_cast<std::uint32_t>(seedIn.getValue());
        const kit::FormatUpdate codes = format.take(sizeCode, overlapCode);
        if (codes.sizeChanged)
            spectral::fillPeriodicHann(
                std::span(window).first(static_cast<std::size_t>(format.frameLength)));
        if (levelIn.isUpdated())
            level = levelIn.getValue();
        if (levelFlags.isUpdated()) {
            levelInDb = (levelFlags.getValue() & 1) != 0;
            sizeGain = (levelFlags.getValue() & 2) != 0;
        }
        if (levelIn.isUpdated() || levelFlags.isUpdated() || codes.sizeChanged)
            mapping = spectral::noiseMapping(
                spectral::noiseAmplitude(level, levelInDb, sizeGain, format.frameLength));
        // A repeated size or overlap leaves the grid where it is. A size that comes before any
        // overlap gives one frame, at the grid's first sample.
        if (codes.anyChanged()) {
            if (format.hop() == 0 && format.frameLength != 0)
                grid.restartWithoutHop();
            else
                grid.restart(format.hop());
        }
    }

private:
    void emitFrame(std::int32_t position) override {
        const auto n = static_cast<std::size_t>(format.frameLength);
        frame.setBinCount(format.binCount());
        const std::span<float> samples = frame.floats();
        spectral::fillNoiseFrame(noiseState, format.hop(), mapping, std::span(window).first(n),
                                 samples.first(n));
        spectral::realFftForwardSaturating(samples.data(), static_cast<unsigned>(n));
        kit::sendFrame(*this, frameOut, frame.bins(), position);
    }

    spectral::NoiseMapping mapping;
    std::uint32_t noiseState = 1;
    float level = 0.0f;
    bool levelInDb = false;
    bool sizeGain = false;
    // Fixed, so a change of length allocates nothing.
    std::array<float, spectral::kMaxFrameLength> window{};
};

class KWZ_SpecGenPks : public kit::FrameGenerator {
public:
    EnumInPin runIn;         // 0 1 generates, other values send nothing
    StringInPin peakText;    // 1 the peaks as curve text: x frequency, y level position
    FloatInPin topFrequency; // 2 Hz at the x axis's end; below 1 Hz the axis ends at Nyquist
    AudioInPin pitchIn;      // 3 transposition, sample * 10 = octaves
    EnumInPin sizeCode;      // 4 N = 2^(v + 8)
    EnumInPin overlapCode;   // 5 2^(v + 1) frames per N
    BlobOutPin frameOut;     // 6

    KWZ_SpecGenPks() {
        registerPins(runIn, peakText, topFrequency, pitchIn, sizeCode, overlapCode, frameOut);
    }

    void onPinsChanged() override {
        takeRun(runIn);
        const kit::FormatUpdate codes = format.take(sizeCode, overlapCode);
        if (codes.anyTaken())
            grid.restart(format.hop());
        if (peakText.isUpdated()) {
            const std::int32_t previous = peaks.count;
            peaks.count = spectral::parseCurvePoints(peakText.getValue(), 0.0f, 1.0f, 0.0f, 1.0f,
                                                     peaks.points);
            // Editing a level or a frequency keeps the sinusoids running; another count restarts.
            if (peaks.count != previous)
                resetPhases();
        }
        if (codes.overlapTaken)
            resetPhases();
    }

private:
    void resetPhases() noexcept {
        std::fill_n(phases.begin(), std::clamp(peaks.count, 0, spectral::kMaxCurvePoints), 0.0f);
    }

    void emitFrame(std::int32_t position) override {
        const float ratio = transposition.of(kit::voltsAt(*this, pitchIn, position));
        const float axisTop = spectral::curveAxisTop(topFrequency, querySampleRate());
        frame.setBinCount(format.binCount());
        spectral::synthesizePeakList(peaks, axisTop, ratio, format.cyclesPerHopBin(), phases,
                                     frame.bins());
        kit::sendFrame(*this, frameOut, frame.bins(), position);
    }

    spectral::CurvePoints peaks;
    spectral::TranspositionRatio transposition;
    std::array<float, spectral::kMaxCurvePoints> phases{};
};

const bool registered =
    kit::registerParts({{gmpi::audioPart, u"KWZ_HarmSpecGen", &createPart<KWZ_HarmSpecGen>},
                        {gmpi::audioPart, u"KWZ_RndGen", &createPart<KWZ_RndGen>},
                        {gmpi::audioPart, u"KWZ_SpecGenPks", &createPart<KWZ_SpecGenPks>}});

} // namespace
