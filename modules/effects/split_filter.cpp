// Audio split three ways by a filter drawn as a magnitude and a phase curve: the filtered signal,
// the rest, and the input delayed to line up with both, in short-time transform blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/curve_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/curve_filters.h"
#include "spectral/curves/curve_spectrum.h"
#include "spectral/framing/framing_windows.h"
#include "spectral/peaks/phasor.h"

namespace {

constexpr int kMaxLength = 4096;

// Every quarter of N samples (a hop) the last N inputs meet an N/2-tap kernel in one N-point
// transform; the two latest blocks, Hann-windowed, overlap-add into the filtered output, which
// lines up with the input delayed by 3N/4.
class KWZ_NMFiltSplit : public MpBase2 {
public:
    AudioInPin audioIn;               // 0
    EnumInPin sizeChoice;             // 1 N = 2^(v + 8), v 0..4 (codes outside are held to them)
    StringInPin magnitudeText;        // 2
    EnumInPin magnitudeInterpolation; // 3
    StringInPin phaseText;            // 4
    EnumInPin phaseInterpolation;     // 5
    AudioInPin offsetIn;              // 6 kernel phase, value / 36 cycle (1.0 = 10 degrees)
    FloatInPin topFrequency;          // 7 Hz at the curves' right end; below 1 Hz, Nyquist
    FloatInPin gain;                  // 8 dB with gainScale 1, else a factor gain / 10
    EnumInPin gainScale;              // 9 1 = level position scale
    AudioOutPin filteredOut;          // 10
    AudioOutPin restOut;              // 11 dry minus filtered
    AudioOutPin dryOut;               // 12 the input 3N/4 samples late

    KWZ_NMFiltSplit() {
        registerPins(audioIn, sizeChoice, magnitudeText, magnitudeInterpolation, phaseText,
                     phaseInterpolation, offsetIn, topFrequency, gain, gainScale, filteredOut,
                     restOut, dryOut);
        setBlockFunction(&KWZ_NMFiltSplit::process);
        buildWindow();
    }

    void onPinsChanged() override {
        if (audioIn.isUpdated())
            followInput();
        if (sizeChoice.isUpdated())
            resize(256 << std::clamp(sizeChoice.getValue(), 0, 4));
        if (magnitudeText.isUpdated() &&
            kit::parseCurvePin(magnitudeText, 0.0f, 1.0f, 0.0f, 1.0f, magnitudePoints))
            magnitudeValid = false;
        if (phaseText.isUpdated() &&
            kit::parseCurvePin(phaseText, 0.0f, 1.0f, 0.0f, 1.0f, phasePoints))
            phaseValid = false;
        if (topFrequency.isUpdated())
            magnitudeValid = phaseValid = false;
        if (gain.isUpdated())
            magnitudeValid = false;
        if (kit::takeInterpolation(magnitudeInterpolation, magnitudeMode))
            magnitudeValid = false;
        if (kit::takeInterpolation(phaseInterpolation, phaseMode))
            phaseValid = false;
        if (kit::takeLevelScale(gainScale, levelScale))
            magnitudeValid = false;
    }

    void process(int sampleFrames) {
        const float* in = audioIn.getBuffer();
        float* filtered = filteredOut.getBuffer();
        float* rest = restOut.getBuffer();
        float* dry = dryOut.getBuffer();
        if (stopped) {
            // An awake part's buffers are not refilled by the host: the held values go on.
            std::fill_n(filtered, sampleFrames, held.filtered);
            std::fill_n(rest, sampleFrames, held.rest);
            std::fill_n(dry, sampleFrames, held.dry);
            return;
        }
        const int quarter = n / 4;
        const int half = n / 2;
        for (int i = 0; i < sampleFrames; ++i) {
            if (hopCounter % quarter == 0)
                startHop(blockPosition() + i);
            const int phase = hopCounter % quarter;
            history[static_cast<std::size_t>(3 * quarter + phase)] = in[i];
            held.dry = history[static_cast<std::size_t>(phase)];
            held.filtered = spectral::saturatingSum(
                blockA[static_cast<std::size_t>(half + (hopCounter + quarter) % half)],
                blockB[static_cast<std::size_t>(half + hopCounter)]);
            held.rest = spectral::saturatingDifference(held.dry, held.filtered);
            filtered[i] = held.filtered;
            rest[i] = held.rest;
            dry[i] = held.dry;
            ++hopCounter;
            if (stopCountdown >= 0 && --stopCountdown < 0) {
                stop(blockPosition() + i);
                std::fill(filtered + i + 1, filtered + sampleFrames, held.filtered);
                std::fill(rest + i + 1, rest + sampleFrames, held.rest);
                std::fill(dry + i + 1, dry + sampleFrames, held.dry);
                return;
            }
        }
    }

private:
    struct Outputs {
        float filtered = 0.0f;
        float rest = 0.0f;
        float dry = 0.0f;
    };

    void followInput() {
        if (audioIn.isStreaming() || stopped) {
            for (AudioOutPin* out : {&filteredOut, &restOut, &dryOut})
                reportStreaming(*out, true);
            stopped = false;
        }
        stopCountdown = audioIn.isStreaming() ? -1 : 2 * n;
    }

    void stop(std::int32_t position) {
        stopped = true;
        for (AudioOutPin* out : {&filteredOut, &restOut, &dryOut})
            reportStreaming(*out, false, position);
        hopCounter = 0;
    }

    void resize(int length) {
        n = length;
        history.fill(0.0f);
        blockA.fill(0.0f);
        blockB.fill(0.0f);
        hopCounter = 0;
        buildWindow();
        magnitudeValid = phaseValid = false;
    }

    // Periodic Hann of N/2 points: two of them a quarter of N apart sum to 1.
    void buildWindow() {
        spectral::fillPeriodicHann(std::span(window.data(), static_cast<std::size_t>(n / 2)));
    }

    // At a hop: bring the kernel up to date (curves, and the offset read at this very sample),
    // filter the history into the block due, and make room for the next quarter.
    void startHop(std::int32_t position) {
        const auto quarter = static_cast<std::size_t>(n / 4);
        hopCounter %= n / 2;
        bool rebuild = false;
        if (!magnitudeValid) {
            sampleMagnitudes();
            rebuild = true;
        }
        if (!phaseValid) {
            samplePhases();
            rebuild = true;
        }
        magnitudeValid = phaseValid = true;
        if (takeOffset(kit::phaseCyclesAt(*this, offsetIn, position)))
            rebuild = true;
        if (rebuild)
            spectral::buildHopKernel(std::span(magnitudeVector.data(), quarter + 1),
                                     std::span(phaseVector.data(), quarter + 1), offsetPhasor,
                                     kernelSpectrum, static_cast<unsigned>(n));
        spectral::filterHop(std::span(history.data(), static_cast<std::size_t>(n)), kernelSpectrum,
                            window, hopCounter == 0 ? blockB : blockA, static_cast<unsigned>(n));
        std::copy(history.begin() + static_cast<std::ptrdiff_t>(quarter), history.begin() + n,
                  history.begin());
    }

    // A non-finite offset reads as none (phaseCyclesAt), so it can never reach the phasor or stick.
    bool takeOffset(float cycles) {
        if (cycles == offsetCycles)
            return false;
        offsetCycles = cycles;
        offsetPhasor = spectral::phasorFromCycles(spectral::wrapCycles(cycles));
        return true;
    }

    float axisTop() const { return spectral::curveAxisTop(topFrequency, querySampleRate()); }

    // With an invalid curve the vectors keep what they held.
    void sampleMagnitudes() {
        const auto points = static_cast<std::size_t>(n / 4 + 1);
        if (magnitudePoints.count == 0)
            return;
        spectral::sampleFilterGains(magnitudePoints, magnitudeMode, axisTop(), gain, levelScale,
                                    std::span(sweep.data(), points));
        spectral::centreAndTaperGains(std::span(sweep.data(), points),
                                      std::span(magnitudeVector.data(), points));
    }

    void samplePhases() {
        const auto points = static_cast<std::size_t>(n / 4 + 1);
        if (phasePoints.count == 0)
            return;
        spectral::fillFrequencySweep(phasePoints, phaseMode, axisTop(),
                                     spectral::FrequencyAxis::Logarithmic,
                                     std::span(sweep.data(), points));
        spectral::curveValuesToPhasors(std::span(sweep.data(), points),
                                       std::span(phaseVector.data(), points));
    }

    int n = 256;
    std::array<float, kMaxLength / 2> window{};
    std::array<float, kMaxLength> history{};
    std::array<float, kMaxLength + 2> blockA{};
    std::array<float, kMaxLength + 2> blockB{};
    spectral::CurvePoints magnitudePoints;
    spectral::CurvePoints phasePoints;
    spectral::CurveInterpolation magnitudeMode = spectral::CurveInterpolation::Linear;
    spectral::CurveInterpolation phaseMode = spectral::CurveInterpolation::Linear;
    bool levelScale = true;
    std::array<float, kMaxLength / 4 + 1> sweep{};
    std::array<float, kMaxLength / 4 + 1> magnitudeVector{};
    std::array<spectral::ComplexBin, kMaxLength / 4 + 1> phaseVector{};
    std::array<float, kMaxLength + 2> kernelSpectrum{};
    float offsetCycles = 0.0f;
    spectral::ComplexBin offsetPhasor{1.0f, 0.0f};
    bool magnitudeValid = false;
    bool phaseValid = false;
    int hopCounter = 0;
    int stopCountdown = -1;
    bool stopped = false;
    Outputs held;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_NMFiltSplit", &createPart<KWZ_NMFiltSplit>},
});

} // namespace
